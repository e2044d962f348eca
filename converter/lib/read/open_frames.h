// Pass 2's reader of open frames: tables drawn without an outer edge, their
// columns parted by bars and their header under- or over-lined by a rule
// with junctions, as database clients and table libraries print them:
//
//    id │ name          id | name        | id | name |
//   ────┼──────        ----+------       |----|------|
//    1  │ Ann           1 | Ann          | 1  | Ann  |
//
// The cells it yields are those a closed frame around the same columns
// would give, so the passes after it need not know how a table was drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_finder.h"
#include "source_text.h"

namespace boxlift {

// Appends the cells of the open frames of `text` to `cells`. A frame is a
// rule line (rule characters with one or more junctions between them) with
// one or more lines above it (the header) whose bars stand in the columns of
// the junctions, and the lines below it that do the same (the body), where
// further rules of the same junctions part the body's rows. Each frame's
// cells get a frame number of their own, from `nextFrame` on, so they are
// never taken into a neighbouring table. Lines inside a closed table are
// left to it; closed cells found inside an open frame (a Markdown table
// with rules between its rows closes those rows) are replaced by the
// frame's. A line that does not fit the frame (a bar lost or moved) is
// the frame's where the frame goes on past it or the line keeps some bars
// in place; it is added to `misfits`. Keeps `cells` ordered by top line,
// then left column.
void findOpenFrames(SourceText& text, CellTable& cells, uint32_t& nextFrame, std::vector<MisfitLine>& misfits);

}  // namespace boxlift
