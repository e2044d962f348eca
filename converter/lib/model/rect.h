// The rectangle every cell and filler cell is described by.
#pragma once

#include <cstdint>

namespace boxlift {

// For a found cell in source coordinates: the columns and line indices of
// its border characters, both ends inclusive. In grid coordinates: grid
// columns left to right - 1 and grid rows top to bottom - 1.
struct Rect {
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t right = 0;
  uint32_t bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace boxlift
