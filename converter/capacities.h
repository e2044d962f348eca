// Fixed capacities of the converter. Reaching one is a failure result of the
// pass that meets it, never a reason to grow a table.
#pragma once

#include <cstdint>

namespace boxlift {

inline constexpr uint32_t kMaxLines = 15000;         // entries of the line index
inline constexpr uint32_t kMaxCells = 15000;         // cells found in one run
inline constexpr uint32_t kMaxTables = 255;          // tables numbered in one run
inline constexpr uint32_t kMaxSpaceCells = 1000;     // filler cells of one table
inline constexpr uint32_t kStringPoolSize = 5000;    // bytes of settings texts
inline constexpr uint32_t kMaxLineWidth = 65535;     // columns of one line
inline constexpr uint32_t kMaxKeyNameLength = 30;    // bytes of a settings key name
inline constexpr uint32_t kMaxPathLength = 255;      // resolved settings path
inline constexpr uint32_t kTabStop = 8;

inline constexpr uint8_t kUnassignedTable = 255;     // `table` of a cell before pass 3

}  // namespace boxlift
