// The destination file. The output goes to a temporary file beside the
// destination and takes the destination's name only when the run decides to
// keep it, so a run that stops early, is killed, or races another run never
// leaves a half-written or emptied file under that name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "file_access.h"

namespace boxlift {

class DestinationFile final : public ByteSink {
 public:
  enum class Mode {
    kClosed,
    // A temporary file that replaces the destination when kept.
    kReplace,
    // The destination itself, emptied when opened: for a device, a FIFO, a
    // name that is not a regular file, or a folder that cannot take a
    // temporary file.
    kInPlace,
    // A stream that is already open (standard output): written, flushed,
    // never closed.
    kStream,
  };

  DestinationFile() = default;
  // An output neither kept nor dropped is dropped.
  ~DestinationFile() override;
  DestinationFile(const DestinationFile&) = delete;
  DestinationFile& operator=(const DestinationFile&) = delete;

  // Prepares `name` for writing. An existing regular destination must be
  // writable, as if it were opened for writing, but keeps its bytes for now;
  // a symbolic link is followed, so its target is what gets replaced.
  // False when the output can go nowhere.
  bool open(const std::string& name);
  // Writes to standard output, in binary mode; it stays open.
  bool openStandardOutput();

  bool write(const void* data, size_t count) override;

  // Writes what is buffered, closes the file and puts the output under the
  // destination's name, keeping an existing destination's permissions and
  // owner where it may. Returns false when a write, the close or the rename
  // failed; what could be written is kept all the same, unless the rename
  // failed, which leaves the destination as it was.
  bool keep();
  // Drops the output: the temporary file is removed and the destination
  // keeps its bytes, or is not created. A destination written in place or a
  // stream keeps what was written to it.
  void drop();

  // The out-of-memory stop: keeps the output once something has been
  // written, else drops it, so a shortage before the output began leaves an
  // existing destination as it was. Allocates nothing. Does nothing when no
  // destination is open.
  static void finishWithoutMemory();

  Mode mode() const { return mode_; }

 private:
  void prepare();
  bool openInPlace(const std::string& name);
  bool openTemporary(const std::string& target, bool exists, uint32_t mode, uint32_t owner, uint32_t group);
  bool flushBuffer();
  bool closeFile();

  Mode mode_ = Mode::kClosed;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool written_ = false;
  bool replacesExisting_ = false;
  std::string temporaryName_;  // kReplace: the file being written
  std::string targetName_;     // kReplace: the name it takes when kept
  std::vector<char> buffer_;
};

}  // namespace boxlift
