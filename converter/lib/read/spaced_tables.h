// Pass 2's reader of tables drawn with spaces: no bar anywhere, the columns
// shown only by the gaps of a rule under (and sometimes above and below)
// the header, as database clients, document formats and table libraries
// print them:
//
//    id name       =====  =====    ------------------     name    city
//    -- -----      A      B         Name   City            ──────────────
//     1 Ann        =====  =====    ------ -----------      Ann     Rome
//    (1 row)       1      0         Ann    Rome
//                  =====  =====    ------------------
//
// The runs of a rule set the columns; a rule of one unbroken run (rich)
// has its columns in the gaps of two or more spaces that every line of the
// table shares. The cells it yields are those a closed frame around the
// same columns would give, so the passes after it need not know how a
// table was drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "cell_finder.h"
#include "source_text.h"

namespace boxlift {

// Appends the cells of the tables drawn with spaces in `text` to `cells`.
// Lines that cells found before take (closed and open frames) are left to
// them. Each table's cells get a frame number of their own, from
// `nextFrame` on. The cells above a header rule are flagged
// headerRuleBelow. A word that starts in one column and crosses a gap
// stays in its column: the line's borders are moved for it (a column map
// of `text`), as is the left edge of a table drawn from the first column.
// Keeps `cells` ordered by top line, then left column.
void findSpacedTables(SourceText& text, CellTable& cells, uint32_t& nextFrame, std::vector<MisfitLine>& misfits);

}  // namespace boxlift
