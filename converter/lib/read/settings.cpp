#include "settings.h"

#include <cstring>
#include <string>

namespace boxlift {
namespace {

enum class Kind { kFlag, kCodePage, kNumber, kText, kTextList };

struct KeyInfo {
  const char* name;
  Kind kind;
  uint32_t ConverterSettings::*field;
};

// Compared in this order; the first match wins.
constexpr KeyInfo kKeys[] = {
    {"AttributesTable", Kind::kText, &ConverterSettings::AttributesTable},
    {"UseCaption", Kind::kFlag, &ConverterSettings::UseCaption},
    {"AttributesCaption", Kind::kText, &ConverterSettings::AttributesCaption},
    {"FirstTagsInCaption", Kind::kText, &ConverterSettings::FirstTagsInCaption},
    {"LastTagsInCaption", Kind::kText, &ConverterSettings::LastTagsInCaption},
    {"TextCaption", Kind::kText, &ConverterSettings::TextCaption},
    {"FirstCaptionNum", Kind::kNumber, &ConverterSettings::FirstCaptionNum},
    {"AttributesTR", Kind::kTextList, &ConverterSettings::AttributesTR},
    {"UpTH", Kind::kNumber, &ConverterSettings::UpTH},
    {"LeftTH", Kind::kNumber, &ConverterSettings::LeftTH},
    {"AttributesTH", Kind::kTextList, &ConverterSettings::AttributesTH},
    {"FirstTagsInTH", Kind::kTextList, &ConverterSettings::FirstTagsInTH},
    {"LastTagsInTH", Kind::kTextList, &ConverterSettings::LastTagsInTH},
    {"AttributesTD", Kind::kTextList, &ConverterSettings::AttributesTD},
    {"FirstTagsInTD", Kind::kTextList, &ConverterSettings::FirstTagsInTD},
    {"LastTagsInTD", Kind::kTextList, &ConverterSettings::LastTagsInTD},
    {"DelSpaceInCells", Kind::kFlag, &ConverterSettings::DelSpaceInCells},
    {"UseNbspInSpaceCells", Kind::kFlag, &ConverterSettings::UseNbspInSpaceCells},
    {"Recode", Kind::kCodePage, &ConverterSettings::Recode},
    {"UseLRaquo", Kind::kFlag, &ConverterSettings::UseLRaquo},
};

constexpr uint8_t kCR = 13;
// Files written on Linux end their lines with LF alone: outside a text it
// ends a line as CR LF does.
constexpr uint8_t kLF = 10;

using Error = SettingsError::Kind;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  Reader(ByteStream& in, ConverterSettings& s) : in_(in), s_(s) {}

  // The byte that ends the digits is read again by whoever comes next. A
  // number beyond 32 bits, or the one value that means "not set", is no
  // value at all: taken modulo 2^32 it would pass for another number, or
  // for a key never given.
  Error readNumber(uint32_t& value) {
    uint64_t wide = 0;
    bool tooLarge = false;
    int c;
    while (isDigit(c = get())) {
      wide = wide * 10u + static_cast<uint64_t>(c - '0');
      if (wide >= kNotSet) {
        tooLarge = true;
        wide = kNotSet;
      }
    }
    in_.unget();
    value = static_cast<uint32_t>(wide);
    return tooLarge ? SettingsError::kIncorrectValue : SettingsError::kNone;
  }

  // Every byte of the file passes here, so a NUL byte is noticed wherever
  // it stands: in a text it would end the text early and shift the entries
  // of its list.
  int get() {
    const int c = in_.get();
    if (c == 0) sawNul_ = true;
    return c;
  }
  bool sawNul() const { return sawNul_; }

  Error store(uint8_t byte) {
    if (s_.PoolUsed >= kStringPoolSize) return SettingsError::kPoolFull;
    s_.StringPool[s_.PoolUsed++] = byte;
    return SettingsError::kNone;
  }

  Error readText() {
    if (get() != '{') return SettingsError::kIncorrectValue;
    for (;;) {
      int c = get();
      if (c == '}') return store(0);
      if (c == kCR || c == kEndOfFile) return SettingsError::kUnexpectedEnd;
      if (Error e = store(static_cast<uint8_t>(c)); e != SettingsError::kNone) return e;
    }
  }

  Error readTextList() {
    int c = get();
    in_.unget();
    if (c == '{') {
      if (Error e = store(1); e != SettingsError::kNone) return e;
      return readText();
    }
    if (!isDigit(c)) return SettingsError::kIncorrectValue;
    uint32_t count = 0;
    if (readNumber(count) != SettingsError::kNone || count < 1 || count > 255) return SettingsError::kIncorrectValue;
    if (Error e = store(static_cast<uint8_t>(count)); e != SettingsError::kNone) return e;
    for (uint32_t i = 0; i < count; ++i) {
      if (get() != ' ') return SettingsError::kIncorrectValue;
      if (Error e = readText(); e != SettingsError::kNone) return e;
    }
    return SettingsError::kNone;
  }

  Error readValue(const KeyInfo& key) {
    uint32_t& field = s_.*(key.field);
    switch (key.kind) {
      case Kind::kFlag: {
        int c = get();
        if (c == 'Y') field = 1;
        else if (c == 'N') field = 0;
        else return SettingsError::kIncorrectValue;
        return SettingsError::kNone;
      }
      case Kind::kCodePage: {
        int c = get();
        if (c < '0' || c > '3') return SettingsError::kIncorrectValue;
        field = static_cast<uint32_t>(c - '0');
        return SettingsError::kNone;
      }
      case Kind::kNumber:
        return readNumber(field);
      case Kind::kText:
        field = s_.PoolUsed;
        return readText();
      case Kind::kTextList:
        field = s_.PoolUsed;
        return readTextList();
    }
    return SettingsError::kIncorrectValue;
  }

  void skipLine() {
    int c;
    do {
      c = get();
    } while (c != kCR && c != kLF && c != kEndOfFile);
    if (c == kCR) get();
  }

  // Reads one setting whose first byte is `first`.
  Error readSetting(int first) {
    std::string name(1, static_cast<char>(first));
    // The first byte belongs to the name even when it is "=".
    for (;;) {
      int c = get();
      if (c == kEndOfFile) return SettingsError::kUnexpectedEnd;
      if (c == '=') break;
      // A line without "=" that ends at a lone LF is no setting; after a
      // CR the name runs on into the next line, as it always has.
      if (c == kLF && name.back() != static_cast<char>(kCR)) return SettingsError::kUnknownName;
      if (name.size() >= kMaxKeyNameLength) return SettingsError::kUnknownName;
      name.push_back(static_cast<char>(c));
    }
    for (const KeyInfo& key : kKeys) {
      if (name == key.name) return readValue(key);
    }
    return SettingsError::kUnknownName;
  }

 private:
  ByteStream& in_;
  ConverterSettings& s_;
  bool sawNul_ = false;
};

}  // namespace

std::string_view ConverterSettings::text(uint32_t offset) const {
  if (offset >= StringPool.size()) return {};
  const char* start = reinterpret_cast<const char*>(StringPool.data()) + offset;
  return std::string_view(start, std::strlen(start));
}

std::string_view ConverterSettings::listEntry(uint32_t offset, uint32_t index) const {
  if (offset >= kStringPoolSize) return {};
  uint32_t count = StringPool[offset];
  if (count == 0) return {};
  uint32_t entry = index % count;
  uint32_t at = offset + 1;
  // Entries are found by counting zero bytes after the count byte.
  for (uint32_t k = 0; k < entry && at < kStringPoolSize; ++k) {
    while (at < kStringPoolSize && StringPool[at] != 0) ++at;
    ++at;
  }
  return text(at);
}

Result readSettings(ByteSource& file, ConverterSettings& settings, SettingsError& error) {
  settings = ConverterSettings{};
  error = SettingsError{};
  ByteStream in(file);
  // A byte-order mark, as editors put before UTF-8 text, is no key name.
  if (in.get() != 0xEF || in.get() != 0xBB || in.get() != 0xBF) in.rewind();
  Reader reader(in, settings);
  uint32_t line = 1;
  auto rejected = [&](Error kind) {
    if (file.readFailed()) return Result::kReadFailed;
    error = {reader.sawNul() ? SettingsError::kNulByte : kind, line, {}};
    return Result::kSettingsRejected;
  };
  for (;;) {
    int c = reader.get();
    if (c == kEndOfFile) break;
    if (c == kCR) {
      reader.get();
    } else if (c == kLF) {
      // An empty line of a file with LF line ends.
    } else if (c == ';') {
      reader.skipLine();
    } else {
      Error kind = reader.readSetting(c);
      if (kind != SettingsError::kNone) return rejected(kind);
      reader.skipLine();
    }
    if (reader.sawNul()) return rejected(SettingsError::kNulByte);
    ++line;
  }
  if (file.readFailed()) return Result::kReadFailed;
  for (const KeyInfo& key : kKeys) {
    if (settings.*(key.field) == kNotSet) {
      if (error.kind == SettingsError::kNone) error = {SettingsError::kMissingKeys, line, {}};
      if (!error.missingKeys.empty()) error.missingKeys += ", ";
      error.missingKeys += key.name;
    }
  }
  if (error.kind != SettingsError::kNone) return Result::kSettingsRejected;
  return Result::kOk;
}

std::string_view plainDataSettings() {
  return "UpTH=1\r\n"
         "LeftTH=0\r\n"
         "AttributesTable={border=\"1\"}\r\n"
         "AttributesTR=1 {}\r\n"
         "AttributesTH={}\r\n"
         "FirstTagsInTH={}\r\n"
         "LastTagsInTH={}\r\n"
         "AttributesTD={}\r\n"
         "FirstTagsInTD={}\r\n"
         "LastTagsInTD={}\r\n"
         "UseCaption=N\r\n"
         "FirstCaptionNum=1\r\n"
         "TextCaption={}\r\n"
         "AttributesCaption={}\r\n"
         "FirstTagsInCaption={}\r\n"
         "LastTagsInCaption={}\r\n"
         "DelSpaceInCells=Y\r\n"
         "UseNbspInSpaceCells=N\r\n"
         "UseLRaquo=N\r\n"
         "Recode=3\r\n";
}

std::string settingsMessage(const SettingsError& error) {
  const char* start = "";
  const char* end = " of ini-file!";
  switch (error.kind) {
    case SettingsError::kNone:
      return {};
    case SettingsError::kMissingKeys:
      return "Error: parameter(s) not defined in ini-file!\nNot defined: " + error.missingKeys;
    case SettingsError::kUnknownName:
      start = "Error: unknown variable name in line ";
      break;
    case SettingsError::kUnexpectedEnd:
      start = "Error: unexpected end in line ";
      break;
    case SettingsError::kIncorrectValue:
      start = "Error: incorrect value in line ";
      break;
    case SettingsError::kNulByte:
      start = "Error: incorrect value in line ";
      end = " of ini-file!\n(a NUL byte)";
      break;
    case SettingsError::kPoolFull:
      start = "Error: no memory for strings (line ";
      end = " of ini-file)!";
      break;
  }
  return start + std::to_string(error.line) + end;
}

}  // namespace boxlift
