// The destination file. The output goes to a temporary file beside the
// destination and takes the destination's name only when the run decides to
// keep it, so a run that stops early, is killed, fails to write, or races
// another run never leaves a half-written or emptied file under that name.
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
    // An existing file whose folder takes no temporary file (read-only, or
    // out of inodes): the output is held aside (an unnamed temporary file,
    // else memory) and copied over the destination only when kept.
    kHeldAside,
    // The destination itself, written as the output comes: a device or a
    // FIFO, where nothing can be held back.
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
  // a symbolic link is followed, dangling or not, so its target is what
  // gets replaced or created. With `temporaryAllowed` false the output is
  // held aside as when the folder refuses a temporary file. False when the
  // output can go nowhere; reason() then tells why.
  bool open(const std::string& name, bool temporaryAllowed = true);
  // Writes to standard output, in binary mode; it stays open. When it was
  // closed before the process began (`closed`), every write fails.
  bool openStandardOutput(bool closed = false);

  bool write(const void* data, size_t count) override;

  // Writes what is buffered, closes the file and puts the output under the
  // destination's name, keeping an existing destination's permissions,
  // owner where it may, and extended attributes (ACLs among them). When a
  // write or the close failed, the output is dropped instead and the
  // destination stays as it was. A folder that refuses the rename (a
  // sticky folder, another user's file) gets the output copied into the
  // destination. Returns false when the output could not be put in place.
  bool keep();
  // Drops the output: the temporary file is removed and the destination
  // keeps its bytes, or is not created. A destination written in place or a
  // stream keeps what was written to it.
  void drop();

  // Why the last open, write or keep failed, in the system's words
  // ("No space left on device"); empty when nothing failed. Built when
  // asked for.
  std::string reason() const;

  // The out-of-memory stop: keeps the output once something has been
  // written, else drops it, so a shortage before the output began leaves an
  // existing destination as it was. Allocates nothing. Does nothing when no
  // destination is open.
  static void finishWithoutMemory();

  Mode mode() const { return mode_; }

 private:
  void prepare();
  bool fail(int error);
  bool openInPlace(const std::string& name);
  bool openHeldAside(const std::string& name);
  bool openTemporary(const std::string& target, bool exists, uint32_t mode, uint32_t owner, uint32_t group);
  bool flushBuffer();
  bool closeFile();
  bool copyInto(const std::string& target, int from);
  void removeTemporary();

  Mode mode_ = Mode::kClosed;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  bool written_ = false;
  bool replacesExisting_ = false;
  std::string temporaryName_;  // kReplace: the file being written
  std::string targetName_;     // kReplace, kHeldAside: the name it takes when kept
  std::vector<char> buffer_;
  std::string heldInMemory_;   // kHeldAside without an unnamed temporary file
  // Kept as numbers, so a failure costs no allocation.
  int error_ = 0;
  int inPlaceError_ = 0;  // the copy tried when the rename was refused
};

}  // namespace boxlift
