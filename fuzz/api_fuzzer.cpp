// Runs the library's API on arbitrary bytes, as a program using it would:
// the C call with option words, settings and source, and the C++ call into
// a renderer of its own. Byte 0 says what the rest is: bit 0 clear, the
// options are chosen from a list by byte 1 and the rest is the source; set,
// the bytes up to the first line feed are the option words themselves.
// Bit 1 set: the bytes up to the first NUL of what follows are the settings
// file; clear, the default settings. Every code must be an exit code's, a
// stop must say why, and the renderer must get its calls in order and end
// the same way the string conversion does.
#include <boxlift/boxlift.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

const char* const kOptions[] = {
    "",  "--to=json", "--to=csv --rows=lines", "--to=markdown --rows=auto", "--rows=drawn --page",
    "--from=cp866 --no-limits", "--from=cp437 --to=csv --spans=repeat", "--from=utf-8 --borders=all",
    "--borders=ascii --controls=drop --table=2", "--to=csv --bom --csv-formulas=quote",
};

// Checks the order of the calls it gets.
class OrderedRenderer final : public boxlift::Renderer {
 public:
  bool beginTable(uint32_t number, uint32_t columns, const std::string*) override {
    if (open_ || number <= lastTable_ || columns == 0) __builtin_trap();
    open_ = true;
    lastTable_ = number;
    nextRow_ = 0;
    return true;
  }
  bool row(uint32_t index, std::span<const boxlift::Cell> cells) override {
    if (!open_ || index != nextRow_++) __builtin_trap();
    for (const boxlift::Cell& c : cells) {
      if (c.row != index || c.rowSpan == 0 || c.columnSpan == 0) __builtin_trap();
    }
    return true;
  }
  bool endTable() override {
    if (!open_) __builtin_trap();
    open_ = false;
    return true;
  }
  bool endRun() override {
    if (open_ || ended_) __builtin_trap();
    ended_ = true;
    return true;
  }

 private:
  bool open_ = false;
  bool ended_ = false;
  uint32_t lastTable_ = 0;
  uint32_t nextRow_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string options;
  if ((data[0] & 1) == 0) {
    options = kOptions[data[1] % (sizeof kOptions / sizeof kOptions[0])];
    rest.remove_prefix(1);
  } else {
    const size_t end = rest.find('\n');
    options = std::string(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // The C call reads the words as a C string does: up to a NUL.
    options.resize(options.find('\0') == std::string::npos ? options.size() : options.find('\0'));
  }
  std::optional<std::string_view> settings;
  if ((data[0] & 2) != 0) {
    const size_t end = rest.find('\0');
    settings = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }

  boxlift_result* result = boxlift_convert(rest.data(), rest.size(), settings ? settings->data() : nullptr,
                                           settings ? settings->size() : 0, options.c_str());
  if (result == nullptr) return 0;
  const int code = boxlift_result_code(result);
  const std::string messages = boxlift_result_messages(result);
  boxlift_result_free(result);
  if (code < BOXLIFT_OK || code > BOXLIFT_NOT_TEXT) __builtin_trap();
  if (code != BOXLIFT_OK && messages.find("Error") == std::string::npos) __builtin_trap();

  const std::optional<boxlift::Options> parsed = boxlift::Options::parse(options);
  if (parsed.has_value() != (code != BOXLIFT_SYNTAX)) __builtin_trap();
  if (!parsed) return 0;
  OrderedRenderer renderer;
  const boxlift::Status status = boxlift::convert(rest, *parsed, renderer, nullptr, settings);
  if (static_cast<int>(status) != code) __builtin_trap();
  return 0;
}
