// Byte access to the converter's input and output files, behind small
// interfaces so the passes can be fed bytes, and failures injected, in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace boxlift {

inline constexpr int kEndOfFile = -1;

// Random read access to a file that is only ever read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Size in bytes at the time of the call.
  virtual uint64_t size() = 0;
  // Copies up to `count` bytes from `offset` into `buffer` and returns how
  // many were copied; fewer than asked means the end of the data, or a read
  // error when readFailed() says so.
  virtual size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
  // True once a read (or the size) could not be had for another reason than
  // the end of the data. It stays true: the bytes the passes saw are then
  // not the file's, and the run must not report success.
  virtual bool readFailed() const = 0;

  // Bytes a view leaves readable after its end, so a reader that takes
  // sixteen or sixty-four bytes a step needs no copy for a view's last step.
  static constexpr size_t kViewSlack = 64;
  // The `count` bytes from `offset` on where the source already holds them
  // in memory, to be read without a copy; at least kViewSlack more bytes of
  // the source follow them. Null when the source cannot show all of them
  // that way (near its end, say): readAt() then copies them. A view stays
  // valid as long as the source.
  virtual const uint8_t* view(uint64_t offset, size_t count) {
    (void)offset;
    (void)count;
    return nullptr;
  }
};

// A ByteSource over bytes held in memory. It can be told to fail every read
// that reaches a given offset, as a disk that cannot read a sector would.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, uint64_t failAt = UINT64_MAX)
      : bytes_(std::move(bytes)), failAt_(failAt) {}
  uint64_t size() override { return bytes_.size(); }
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;
  bool readFailed() const override { return failed_; }
  // Views stop short of the failing offset, so that a read reaching it is
  // one readAt() makes and fails.
  const uint8_t* view(uint64_t offset, size_t count) override;

 private:
  std::string bytes_;
  uint64_t failAt_;
  bool failed_ = false;
};

// What tells two open files apart: device and inode, or on Windows the
// volume serial number and the file index.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file a name leads to (symbolic links and names like
// /dev/fd/N followed); false when there is no such file.
bool identifyPath(const std::string& name, FileIdentity& identity);

// The identity of what standard output writes to; false when it has none
// (on Windows: when it is not a file on a disk).
bool identifyStandardOutput(FileIdentity& identity);

// The identity of the file standard input reads from; false unless it is a
// regular file (a disk file on Windows).
bool identifyStandardInput(FileIdentity& identity);

// True when `name` leads to the very file standard output writes to.
bool namesStandardOutput(const std::string& name);

// A file opened for reading and writing in binary mode that has no name and
// goes when it is closed or the process ends; null when none can be made.
std::FILE* unnamedTemporaryFile();

// A ByteSource over a file opened in binary mode. Positions are 64-bit.
class FileSource final : public ByteSource {
 public:
  // Opens `path` for reading. Returns false when it cannot be opened or is
  // not a regular file: a folder, a FIFO, a socket or a device is refused
  // without a byte read from it, and without waiting for a FIFO's writer.
  bool open(const std::string& path);
  // Copies all of standard input into an unnamed temporary file, which the
  // passes then read like any source (they read lines more than once).
  // Returns false when no temporary file can be made.
  bool openStandardInput();
  // Closes the file; false when the platform reports a failure.
  bool close();
  ~FileSource() override;

  // A file that grows keeps the bytes read so far; one that gets shorter
  // than any size seen, or than a read already made, fails as a read error:
  // its lines are no longer the ones indexed.
  uint64_t size() override;
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;
  // A file cut short under a view shows zeros where its bytes were gone:
  // the cut is found here, by the file's size, as a read error.
  bool readFailed() const override;
  // A large file is read through a view of it mapped into memory, where
  // the platform allows.
  const uint8_t* view(uint64_t offset, size_t count) override;
  // The identity of the open file; false when it cannot be had.
  bool identify(FileIdentity& identity) const;
  // Asks the size once more, so a file cut after its last read fails too.
  // False once any read failed.
  bool stillWhole();
  // Why open() or a read failed, in the system's words; empty when nothing
  // failed.
  std::string failure() const;

 private:
  enum : int { kNotRegular = -1, kShortened = -2 };
  // Maps a file of `length` bytes into memory for view(), unless it is
  // small or the platform refuses; reads then go without a copy.
  void mapWhole(int fd, uint64_t length);
  // Notes a read of the map, letting go of its other pages once the reads
  // since the last time reached more than a few MiB of it.
  void touchMapped(uint64_t offset, uint64_t count);
  // Reads `count` bytes at `offset` from the file itself, noting a failure
  // or a file cut short (where reads go through the C library, not used).
  size_t readFile(uint64_t offset, uint8_t* buffer, size_t count);
  // Reads of at most kNearReadMax bytes are served from one read of
  // kNearBytes held in near_ (where the platform reads at an offset).
  static constexpr size_t kNearReadMax = 4096;
  static constexpr size_t kNearBytes = 64 * 1024;
  static constexpr uint64_t kNearAlign = 4096;
  std::vector<uint8_t> near_;
  uint64_t nearStart_ = 0;
  size_t nearFilled_ = 0;
  std::FILE* file_ = nullptr;
  // The file's bytes mapped into memory, or null.
  const uint8_t* mapped_ = nullptr;
  uint64_t mappedLength_ = 0;
  // How many bytes of the map were read since its pages were last let go,
  // and the piece of it the last read ended in.
  uint64_t touchedBytes_ = 0;
  uint64_t lastPiece_ = UINT64_MAX;
  // A failure found by readFailed() stays, as one a read found does.
  mutable bool failed_ = false;
  mutable int error_ = 0;  // an errno value, or one of the above
  uint64_t extent_ = 0;    // the largest size seen or read up to
};

// Reads a ByteSource one byte at a time from its start, with the stream
// semantics the settings reader relies on: get() at the end returns
// kEndOfFile without moving, and unget() moves back one byte from wherever
// the position is, so an unget after the end makes the last byte readable
// again.
class ByteStream {
 public:
  explicit ByteStream(ByteSource& source) : source_(source) {}
  int get();
  void unget();
  // Back to the first byte.
  void rewind() { position_ = 0; }

 private:
  ByteSource& source_;
  uint64_t position_ = 0;
  uint64_t bufferStart_ = 0;
  std::vector<uint8_t> buffer_;
};

// Where the HTML goes. Once a write has failed, every later write fails too
// and writes nothing.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // True when all `count` bytes were accepted.
  virtual bool write(const void* data, size_t count) = 0;
};

// Collects output in memory; can be told to fail after a number of bytes to
// show how the writer behaves on a full disk.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(uint64_t capacity = UINT64_MAX) : capacity_(capacity) {}
  bool write(const void* data, size_t count) override;
  const std::string& bytes() const { return bytes_; }

 private:
  uint64_t capacity_;
  bool failed_ = false;
  std::string bytes_;
};

}  // namespace boxlift
