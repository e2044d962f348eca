// Helpers shared by the converter's unit tests.
#pragma once

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "capacities.h"
#include "cell_finder.h"
#include "console.h"
#include "file_access.h"
#include "line_index.h"
#include "source_text.h"
#include "settings.h"

namespace boxlift::test {

// Recodes with the C library's converter, so the tests never depend on a
// table of our own.
inline std::string recode(const std::string& text, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  out.resize(out.size() - outLeft);
  return out;
}

inline std::string cp866(const std::string& utf8) { return recode(utf8, "UTF-8", "CP866"); }

// Adds the arms (up 1, down 2, left 4, right 8) of the rectangle with
// corners (l, t) and (r, b) to `arms`, the lattice of a drawing `width`
// columns wide: where rectangles meet, their arms make the junctions.
inline void addRectangleArms(std::vector<int>& arms, uint32_t width, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
  for (uint32_t x = l; x < r; ++x) {
    arms[t * width + x] |= 8, arms[t * width + x + 1] |= 4;
    arms[b * width + x] |= 8, arms[b * width + x + 1] |= 4;
  }
  for (uint32_t y = t; y < b; ++y) {
    arms[y * width + l] |= 2, arms[(y + 1) * width + l] |= 1;
    arms[y * width + r] |= 2, arms[(y + 1) * width + r] |= 1;
  }
}

// Joins lines with CR LF after each, in CP866.
inline std::string document(const std::vector<std::string>& utf8Lines) {
  std::string text;
  for (const std::string& line : utf8Lines) text += cp866(line) + "\r\n";
  return text;
}

// A source indexed by pass 1 with its SourceText, ready for the later passes.
struct IndexedSource {
  explicit IndexedSource(std::string bytes, Encoding encoding = Encoding::kCp866) : source(std::move(bytes)) {
    result = indexLines(source, encoding, console, index);
  }
  MemorySource source;
  StringConsole console;
  LineIndex index;
  Result result = Result::kOk;
};

// All twenty keys; `overrides` lines replace or add keys (a later line wins).
inline std::string settingsText(const std::string& overrides = "") {
  return "AttributesTable={}\r\nUseCaption=N\r\nAttributesCaption={}\r\nFirstTagsInCaption={}\r\n"
         "LastTagsInCaption={}\r\nTextCaption={}\r\nFirstCaptionNum=1\r\nAttributesTR={}\r\n"
         "UpTH=0\r\nLeftTH=0\r\nAttributesTH={}\r\nFirstTagsInTH={}\r\nLastTagsInTH={}\r\n"
         "AttributesTD={}\r\nFirstTagsInTD={}\r\nLastTagsInTD={}\r\nDelSpaceInCells=N\r\n"
         "UseNbspInSpaceCells=N\r\nRecode=0\r\nUseLRaquo=N\r\n" +
         overrides;
}

inline ConverterSettings parseSettings(const std::string& text) {
  MemorySource file(text);
  ConverterSettings s;
  SettingsError error;
  if (readSettings(file, s, error) != Result::kOk) throw std::runtime_error(settingsMessage(error));
  return s;
}

}  // namespace boxlift::test
