// The converter's settings file: twenty "Key=value" lines read once before
// pass 1 into ConverterSettings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_access.h"
#include "capacities.h"
#include "result.h"

namespace boxlift {

// A key field that no line has given a value yet (all bits set).
inline constexpr uint32_t kNotSet = 0xFFFFFFFFu;

// Output code page of cell and caption text.
// Output encoding of cell and caption text: 0 keeps the source's.
enum Recoding : uint32_t { kRecodeNone = 0, kRecodeWin = 1, kRecodeKoi = 2, kRecodeUtf8 = 3 };

// Every setting, one field per key named as the key. Texts and text lists
// live in StringPool; their fields hold the pool offset. A text is its bytes
// and a zero byte; a list is a count byte N followed by N texts.
struct ConverterSettings {
  std::array<uint8_t, kStringPoolSize + 1> StringPool{};  // one spare zero byte
  uint32_t PoolUsed = 0;

  uint32_t AttributesTable = kNotSet;
  uint32_t UseCaption = kNotSet;
  uint32_t AttributesCaption = kNotSet;
  uint32_t FirstTagsInCaption = kNotSet;
  uint32_t LastTagsInCaption = kNotSet;
  uint32_t TextCaption = kNotSet;
  uint32_t FirstCaptionNum = kNotSet;
  uint32_t AttributesTR = kNotSet;
  uint32_t UpTH = kNotSet;
  uint32_t LeftTH = kNotSet;
  uint32_t AttributesTH = kNotSet;
  uint32_t FirstTagsInTH = kNotSet;
  uint32_t LastTagsInTH = kNotSet;
  uint32_t AttributesTD = kNotSet;
  uint32_t FirstTagsInTD = kNotSet;
  uint32_t LastTagsInTD = kNotSet;
  uint32_t DelSpaceInCells = kNotSet;
  uint32_t UseNbspInSpaceCells = kNotSet;
  uint32_t Recode = kNotSet;
  uint32_t UseLRaquo = kNotSet;

  // The zero-terminated text at a pool offset.
  std::string_view text(uint32_t offset) const;
  // Entry `index` modulo N of the list at a pool offset.
  std::string_view listEntry(uint32_t offset, uint32_t index) const;
};

// Why a settings file was rejected, and on which line (counted from 1).
struct SettingsError {
  enum Kind { kNone, kUnknownName, kUnexpectedEnd, kIncorrectValue, kPoolFull, kMissingKeys, kNulByte };
  Kind kind = kNone;
  uint32_t line = 0;
  // kMissingKeys: the keys never given, in the order of the key table,
  // joined by ", ".
  std::string missingKeys;
};

// Reads the whole settings file from its start into `settings`. A UTF-8
// byte-order mark before the first line is skipped. Fails with
// kSettingsRejected and the reason in `error`; `settings` is then of no use.
// When the file could not be read to its end it fails with kReadFailed
// instead: what was read is no reason to blame a line.
Result readSettings(ByteSource& file, ConverterSettings& settings, SettingsError& error);

// The settings of "utf-8.ini" as shipped, for UTF-8 and plain ASCII sources
// converted without a settings file named: plain data, no caption, no
// guillemets, no row colours, UTF-8 out. A run uses these when the file is
// found in none of its places.
std::string_view plainDataSettings();

// The message for a rejected settings file, without the key prompt.
std::string settingsMessage(const SettingsError& error);

}  // namespace boxlift
