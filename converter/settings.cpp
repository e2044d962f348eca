/*
 * Parses an ini-style settings file into ConverterSettings, where each line is empty, a comment
 * starting with ";", or "Name=value". The name picks an entry in kKeys, and that entry's kind
 * picks how the value is read. Flags, code pages and numbers go straight into the key's field.
 * Texts are appended to the settings' string pool, and the field receives the pool offset where
 * they start. readSettings runs a Reader over the stream line by line, stops at the first rejected
 * setting with its line number, and then rejects the file if any key was never given. text and
 * listEntry read pool strings back, and settingsMessage turns an error into its user text.
 */
#include "settings.h"

#include <cstring>
#include <string>

namespace boxlift {
namespace {

// How the value after "=" is read: Y or N, one digit 0 to 3, a decimal number, one braced text, or
// a list of braced texts.
enum class Kind { kFlag, kCodePage, kNumber, kText, kTextList };

struct KeyInfo {
  const char* name;
  Kind kind;
  // The uint32_t field that receives the value itself or, for the two text kinds, the pool offset
  // of the stored text.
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

// Lines end with CR; wherever a CR is seen, the byte after it is consumed without being looked at.
constexpr uint8_t kCR = 13;

using Error = SettingsError::Kind;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// All text kinds append through store, so the order in which settings are read fixes the layout of
// the pool.
class Reader {
 public:
  Reader(ByteStream& in, ConverterSettings& s) : in_(in), s_(s) {}

  // Digits accumulate modulo 2^32; the byte that ends the run is read again
  // by whoever comes next.
  uint32_t readNumber() {
    // With input "42x", value goes 0, 4, 42 and "x" stays unread; input with no leading digit
    // yields 0 and consumes nothing.
    uint32_t value = 0;
    int c;
    while (isDigit(c = in_.get())) value = value * 10u + static_cast<uint32_t>(c - '0');
    in_.unget();
    return value;
  }

  // Once PoolUsed reaches kStringPoolSize, every further byte fails with kPoolFull and nothing is
  // written.
  Error store(uint8_t byte) {
    if (s_.PoolUsed >= kStringPoolSize) return SettingsError::kPoolFull;
    s_.StringPool[s_.PoolUsed++] = byte;
    return SettingsError::kNone;
  }

  // A text is "{...}" on one line: its bytes are stored followed by a 0 terminator. The first "}"
  // ends it, so braces cannot nest. A CR or end of input before it gives kUnexpectedEnd.
  Error readText() {
    if (in_.get() != '{') return SettingsError::kIncorrectValue;
    for (;;) {
      int c = in_.get();
      if (c == '}') return store(0);
      if (c == kCR || c == kEndOfFile) return SettingsError::kUnexpectedEnd;
      if (Error e = store(static_cast<uint8_t>(c)); e != SettingsError::kNone) return e;
    }
  }

  // A list is stored as a count byte followed by that many zero-terminated texts. A lone "{...}"
  // is a list of one. Otherwise a count from 1 to 255 comes first and each text follows exactly
  // one space, so "2 {a} {b}" stores 2, 'a', 0, 'b', 0.
  Error readTextList() {
    int c = in_.get();
    // Only a peek: the byte is put back so readText or readNumber sees it again.
    in_.unget();
    if (c == '{') {
      if (Error e = store(1); e != SettingsError::kNone) return e;
      return readText();
    }
    if (!isDigit(c)) return SettingsError::kIncorrectValue;
    uint32_t count = readNumber();
    if (count < 1 || count > 255) return SettingsError::kIncorrectValue;
    if (Error e = store(static_cast<uint8_t>(count)); e != SettingsError::kNone) return e;
    for (uint32_t i = 0; i < count; ++i) {
      if (in_.get() != ' ') return SettingsError::kIncorrectValue;
      if (Error e = readText(); e != SettingsError::kNone) return e;
    }
    return SettingsError::kNone;
  }

  Error readValue(const KeyInfo& key) {
    // Text kinds record PoolUsed before reading, so the field points at the first stored byte,
    // which for a list is its count byte.
    uint32_t& field = s_.*(key.field);
    switch (key.kind) {
      case Kind::kFlag: {
        int c = in_.get();
        if (c == 'Y') field = 1;
        else if (c == 'N') field = 0;
        else return SettingsError::kIncorrectValue;
        return SettingsError::kNone;
      }
      case Kind::kCodePage: {
        int c = in_.get();
        // Only the first byte counts: "10" stores 1, and the "0" is discarded with the rest of the
        // line by skipLine.
        if (c < '0' || c > '3') return SettingsError::kIncorrectValue;
        field = static_cast<uint32_t>(c - '0');
        return SettingsError::kNone;
      }
      case Kind::kNumber:
        // Cannot fail here: a value with no digits stores 0.
        field = readNumber();
        return SettingsError::kNone;
      case Kind::kText:
        field = s_.PoolUsed;
        return readText();
      case Kind::kTextList:
        field = s_.PoolUsed;
        return readTextList();
    }
    // Reached only for a kind value outside the enumerators.
    return SettingsError::kIncorrectValue;
  }

  // Consumes through the CR and the byte after it, or up to end of input, discarding whatever
  // follows a value on its line.
  void skipLine() {
    int c;
    do {
      c = in_.get();
    } while (c != kCR && c != kEndOfFile);
    if (c == kCR) in_.get();
  }

  // Reads one setting whose first byte is `first`.
  Error readSetting(int first) {
    std::string name(1, static_cast<char>(first));
    // The first byte belongs to the name even when it is "=".
    for (;;) {
      // The name runs to the first "=" even across CRs, ending only at the length limit or end of
      // input.
      int c = in_.get();
      if (c == kEndOfFile) return SettingsError::kUnexpectedEnd;
      if (c == '=') break;
      // Too long a name is rejected at once, before its "=" is reached.
      if (name.size() >= kMaxKeyNameLength) return SettingsError::kUnknownName;
      name.push_back(static_cast<char>(c));
    }
    // A whole, case-sensitive match is needed, so a prefix of a key name is unknown.
    for (const KeyInfo& key : kKeys) {
      if (name == key.name) return readValue(key);
    }
    return SettingsError::kUnknownName;
  }

 private:
  ByteStream& in_;
  ConverterSettings& s_;
};

}  // namespace

// Returns the zero-terminated string starting at offset, or an empty view for an offset past the
// pool.
std::string_view ConverterSettings::text(uint32_t offset) const {
  if (offset >= StringPool.size()) return {};
  const char* start = reinterpret_cast<const char*>(StringPool.data()) + offset;
  return std::string_view(start, std::strlen(start));
}

// offset is a list's count byte, and index wraps modulo the count: with 3 entries, index 4 gives
// entry 1. A count of 0 gives an empty view.
std::string_view ConverterSettings::listEntry(uint32_t offset, uint32_t index) const {
  if (offset >= kStringPoolSize) return {};
  uint32_t count = StringPool[offset];
  if (count == 0) return {};
  uint32_t entry = index % count;
  uint32_t at = offset + 1;
  // Entries are found by counting zero bytes after the count byte.
  for (uint32_t k = 0; k < entry && at < kStringPoolSize; ++k) {
    while (at < kStringPoolSize && StringPool[at] != 0) ++at;
    // Steps over the terminator onto the next entry's first byte.
    ++at;
  }
  return text(at);
}

// Both outputs are reset first, so whatever they hold on return comes from this run alone.
Result readSettings(ByteSource& file, ConverterSettings& settings, SettingsError& error) {
  settings = ConverterSettings{};
  error = SettingsError{};
  ByteStream in(file);
  // A byte-order mark, as editors put before UTF-8 text, is no key name.
  if (in.get() != 0xEF || in.get() != 0xBB || in.get() != 0xBF) in.rewind();
  Reader reader(in, settings);
  uint32_t line = 1;
  for (;;) {
    int c = in.get();
    if (c == kEndOfFile) break;
    if (c == kCR) {
      // Skips the byte after the CR and counts the empty line.
      in.get();
      ++line;
      continue;
    }
    if (c == ';') {
      reader.skipLine();
      ++line;
      continue;
    }
    Error kind = reader.readSetting(c);
    if (kind != SettingsError::kNone) {
      // A read failure can surface as a bad setting, so it is reported first.
      if (file.readFailed()) return Result::kReadFailed;
      error = {kind, line};
      return Result::kSettingsRejected;
    }
    // Anything after a value on its line is ignored.
    reader.skipLine();
    ++line;
  }
  if (file.readFailed()) return Result::kReadFailed;
  for (const KeyInfo& key : kKeys) {
    // A field still holding kNotSet after the loop means its key never appeared; the error carries
    // the last line counted, not the key.
    if (settings.*(key.field) == kNotSet) {
      error = {SettingsError::kMissingKeys, line};
      return Result::kSettingsRejected;
    }
  }
  return Result::kOk;
}

std::string settingsMessage(const SettingsError& error) {
  const char* start = "";
  const char* end = " of ini-file!";
  switch (error.kind) {
    case SettingsError::kNone:
      return {};
    case SettingsError::kMissingKeys:
      return "Error: parameter(s) not defined in ini-file!";
    case SettingsError::kUnknownName:
      start = "Error: unknown variable name in line ";
      break;
    case SettingsError::kUnexpectedEnd:
      start = "Error: unexpected end in line ";
      break;
    case SettingsError::kIncorrectValue:
      start = "Error: incorrect value in line ";
      break;
    case SettingsError::kPoolFull:
      start = "Error: no memory for strings (line ";
      end = " of ini-file)!";
      break;
  }
  // kPoolFull has swapped in a suffix that closes its parenthesis.
  return start + std::to_string(error.line) + end;
}

}  // namespace boxlift
