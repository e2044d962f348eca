// psql's expanded display (\x), a block of "field | value" lines under a
// header line per record:
//
//   -[ RECORD 1 ]---        +-[ RECORD 1 ]-+        ┌─[ RECORD 1 ]─┐
//   id   | 1                | id   | 1     |        │ id   │ 1     │
//   name | Anna             | name | Anna  |        ├─[ RECORD 2 ]─┤
//   -[ RECORD 2 ]---        +-[ RECORD 2 ]-+        ...
//
// read as one table with a column per field, the field names its header
// row, and a row per record. A value drawn over several lines comes back as
// written: lines ending in a newline mark (+ or ↵) part its lines, a line
// wrapped at the width (. or … at the end and at the start of the next) goes
// on without a break.
#pragma once

#include <vector>

#include "cell_finder.h"
#include "file_access.h"
#include "pipe_tables.h"
#include "source_text.h"

namespace boxlift {

// The expanded displays of `text`, as tables of given texts (their
// alignments all kNone, one per field). Header lines without bars, which
// the index keeps no entry of, are read from `source`.
std::vector<PipeTable> findExpandedRecords(SourceText& text, ByteSource& source);

}  // namespace boxlift
