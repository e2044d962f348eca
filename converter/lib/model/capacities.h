// Capacities of the converter. Documents in the DOS code pages are held to
// the fixed ones: reaching one is a failure result of the pass that meets
// it. UTF-8 sources, and any source with --no-limits, grow with the input
// and are bounded by memory alone.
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

inline constexpr uint32_t kUnassignedTable = UINT32_MAX;  // `table` of a cell before pass 3

// Columns of a line when no capacity holds: what still leaves room for a
// cell's right border past it in 32-bit positions.
inline constexpr uint32_t kUnboundedLineWidth = UINT32_MAX - 2 * kTabStop;

// The capacities one run is held to.
struct Capacities {
  uint32_t lines = kMaxLines;
  uint32_t cells = kMaxCells;
  uint32_t tables = kMaxTables;
  uint32_t spaceCells = kMaxSpaceCells;
  uint32_t lineWidth = kMaxLineWidth;

  static constexpr Capacities fixed() { return {}; }
  static constexpr Capacities unbounded() {
    return {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, kUnboundedLineWidth};
  }
};

}  // namespace boxlift
