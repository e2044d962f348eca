// What a run may ask of the system's memory, supplied by the program: the
// library keeps to standard C++, and the heap's and the pages' own calls
// are the platform's. Both are hints: a run writes the same bytes whether
// they do anything or not.
#pragma once

namespace boxlift {

class MemoryRelease {
 public:
  virtual ~MemoryRelease() = default;
  // Hands the pages the heap holds freed back to the system. The heap keeps
  // what one pass frees resident for its own reuse, and the next pass of a
  // huge grid holds arrays of another shape beside it.
  virtual void releaseFreedHeap() = 0;
  // Lets the system take back the pages wholly inside [begin, end), whose
  // contents are never read again: the owner frees the block later, and
  // until then those pages cost nothing unless written anew. What they
  // hold afterwards is unspecified.
  virtual void releasePages(const void* begin, const void* end) = 0;
  // Whether room taken from the heap and not yet written costs the run
  // nothing (the system gives it pages only where it is written), so a
  // list may take the room for the most it could ever hold at once rather
  // than grow by copies of itself.
  virtual bool unwrittenRoomIsFree() const = 0;
};

}  // namespace boxlift
