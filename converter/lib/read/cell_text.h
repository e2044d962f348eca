// The text inside a cell's borders, gathered from the source line by line
// and, when asked, trimmed of its blank margins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rect.h"
#include "source_text.h"

namespace boxlift {

// Reads the interior of one cell at a time. Without trimming every line of
// the interior comes out with all its columns; with trimming the blank lines
// above and below the text are left out and every line loses its leading
// and trailing spaces, while blank lines between text lines stay (empty).
//
// A line holds the characters of its columns in order, each followed by the
// characters without a column of its own that come after it in the source;
// a wide character counts from its first column and is taken whole.
class CellTextReader {
 public:
  CellTextReader(SourceText& source, bool trim) : source_(source), trim_(trim) {}

  // One line of the interior of the cell whose border is `border`: appends
  // what nextLine() would give for it (trimmed when trimming, nothing for a
  // blank line then) and tells whether it holds anything but spaces. Lets a
  // caller read several cells in one sweep down their lines. It ends the
  // reading of any cell start() began.
  bool readLineOf(const Rect& border, uint32_t line, std::u32string& text);
  // Columns `column` to `column` + `width` - 1 of `line`, one code unit
  // each as SourceText::span gives them (spaces past the line's end), taken
  // from the whole line readLineOf() decoded last; false when that was
  // another line.
  bool preparedColumns(uint32_t line, uint32_t column, uint32_t width, std::u32string& out) const;
  // Decodes `line` as readLineOf() does and gives its columns (`width` of
  // them) when what readLineOf() gives for a cell in it is the cell's
  // interior columns themselves, from the column after its left border to
  // the one before its right border (spaces past the line's end), trimmed
  // of spaces when trimming: the line holds one character per column and
  // nothing between them, and no border stands elsewhere than drawn. Null
  // otherwise. Valid until the next line is read.
  const char32_t* plainLine(uint32_t line, uint32_t& width);
  // The columns of that whole line (`width` of them) when readLineOf()
  // decoded `line` last; null otherwise.
  const char32_t* preparedLine(uint32_t line, uint32_t& width) const {
    if (line != preparedLine_) return nullptr;
    width = source_.index().lines[line].width;
    return lineColumns_.data();
  }
  // The line index of the source read.
  const LineIndex& index() const { return source_.index(); }
  SourceText& source() const { return source_; }
  bool trims() const { return trim_; }
  // Called now and then, with the line index, while readLineOf() reads new
  // lines: a tall row takes long to read, and its progress can show.
  void setLineHook(std::function<void(uint32_t line)> hook) { lineHook_ = std::move(hook); }

  // Starts on the interior of the cell whose border is `border` (source
  // coordinates).
  void start(const Rect& border);
  // The next line of text; false when the cell has no more.
  bool nextLine(std::u32string& text) {
    text.clear();
    return appendNextLine(text);
  }
  // The same, appended to `text`.
  bool appendNextLine(std::u32string& text);
  // True when no position of the interior holds anything but a space. Known
  // after start() when trimming, after the last line otherwise.
  bool blank() const { return blank_; }
  // The source line index of the line nextLine() gives next.
  uint32_t nextLineIndex() const { return nextLine_; }

 private:
  // Decodes `line` whole when it is of ordinary width, unless read last.
  void prepare(uint32_t line);
  // Columns of `line` from `column` on, `width` of them, into cells_.
  void readColumns(uint32_t line);
  // Positions of the first and last column holding other than a space.
  bool textSpan(uint32_t& first, uint32_t& last) const;
  void appendText(uint32_t line, uint32_t first, uint32_t last, std::u32string& text);

  SourceText& source_;
  bool trim_;
  uint32_t left_ = 0;   // the cell's border columns, as the rules draw them
  uint32_t right_ = 0;
  uint32_t column_ = 0;  // the interior on the line read last
  uint32_t width_ = 0;
  uint32_t nextLine_ = 0;
  uint32_t endLine_ = 0;
  bool blank_ = true;
  std::vector<char32_t> columns_;
  // The interior's columns on the line read last: in the line decoded whole
  // when it holds them all, else in columns_.
  const char32_t* cells_ = nullptr;
  std::vector<ZeroWidthCharacter> zeroWidth_;
  // The line readLineOf() decoded last, whole.
  uint32_t preparedLine_ = UINT32_MAX;
  // That line has no zero-width characters and no wide ones.
  bool preparedPlain_ = false;
  uint32_t lastLine_ = UINT32_MAX;  // the line readLineOf() read last
  uint32_t linesRead_ = 0;
  std::function<void(uint32_t line)> lineHook_;
  std::vector<char32_t> lineColumns_;
  std::vector<ZeroWidthCharacter> lineZeroWidth_;
};

}  // namespace boxlift
