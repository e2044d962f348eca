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
  // many were copied; fewer than asked means the end of the data (or a read
  // error, which the converter treats the same way).
  virtual size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

// A ByteSource over bytes held in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() override { return bytes_.size(); }
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

 private:
  std::string bytes_;
};

// A ByteSource over a file opened in binary mode. Positions are 64-bit.
class FileSource final : public ByteSource {
 public:
  // Opens `path` for reading. Returns false when it cannot be opened or is
  // not a regular readable file (a directory, for instance).
  bool open(const std::string& path);
  // Copies all of standard input into an unnamed temporary file, which the
  // passes then read like any source (they read lines more than once).
  // Returns false when no temporary file can be made.
  bool openStandardInput();
  // Closes the file; false when the platform reports a failure.
  bool close();
  ~FileSource() override;

  uint64_t size() override;
  size_t readAt(uint64_t offset, uint8_t* buffer, size_t count) override;

 private:
  std::FILE* file_ = nullptr;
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

// A file opened with mode "wb", buffered by us so that a failure to write a
// buffer of bytes is reported by the write call that filled it.
class FileSink final : public ByteSink {
 public:
  bool open(const std::string& path);
  // Writes to standard output, in binary mode.
  bool openStandardOutput();
  bool write(const void* data, size_t count) override;
  // Writes what is buffered and closes; false when either fails.
  bool close();
  // Writes what is buffered, ignoring failure; used on the way out of an
  // error stop so the destination keeps what was produced.
  void flushQuietly();
  ~FileSink() override;

 private:
  bool flushBuffer();

  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::vector<char> buffer_;
};

// True when both names exist and name one file (same device and inode, or
// on Windows the same volume and file index).
bool sameExistingFile(const std::string& a, const std::string& b);

}  // namespace boxlift
