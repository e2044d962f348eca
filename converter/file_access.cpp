/*
 * Implements positioned reads over memory and files, a byte-at-a-time stream over any source, and
 * sinks that collect output in memory or write it to a file. ByteStream serves bytes from a window
 * that it refills through readAt. FileSink keeps up to 64 KiB in its own vector and leaves the C
 * stream unbuffered, so each fwrite hands over a whole buffer, and a short count marks the sink
 * failed for good. Standard input is first copied to an unnamed temporary file, because the passes
 * read their source at arbitrary offsets more than once.
 */
#include "file_access.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace boxlift {
namespace {

// Chunk size for copying standard input, and the largest window ByteStream grows to.
constexpr size_t kStreamChunk = 64 * 1024;
// Capacity of FileSink's own buffer; write flushes only once the buffer holds exactly this many
// bytes.
constexpr size_t kSinkBuffer = 64 * 1024;

// Uses each platform's large-offset seek rather than fseek, whose long offset may be 32 bits;
// returns nonzero on failure.
int seekTo(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

}  // namespace

size_t MemorySource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  // An offset at or past the end copies nothing, which callers take as end of data; the check also
  // keeps the subtraction below from wrapping.
  if (offset >= bytes_.size()) return 0;
  size_t available = static_cast<size_t>(bytes_.size() - offset);
  // Example: with 10 bytes, offset 8 and count 5 copy 2.
  size_t n = std::min(count, available);
  std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

bool FileSource::open(const std::string& path) {
  // Reopening releases any earlier file first.
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
#ifndef _WIN32
  // fopen accepts a directory on POSIX systems; reading it then fails with
  // every call, which is no source text at all.
  struct stat info {};
  if (::fstat(::fileno(file_), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
#endif
  return true;
}

namespace {

std::FILE* unnamedTemporaryFile() {
#ifdef _WIN32
  // The C library's tmpfile() puts its file in the root of the drive, where
  // a user often may not write; "D" deletes the file when it is closed.
  char directory[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof directory, directory);
  // A zero n means failure, and n over MAX_PATH means the buffer was too small; unique number 0
  // makes GetTempFileNameA create a file under a fresh name.
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(directory, "blf", 0, name) == 0) return nullptr;
  return std::fopen(name, "w+bD");
#else
  return std::tmpfile();
#endif
}

}  // namespace

bool FileSource::openStandardInput() {
  close();
  file_ = unnamedTemporaryFile();
  if (file_ == nullptr) return false;
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  // Copies stdin in 64 KiB chunks until fread returns 0, whether at the end or on error; a short
  // fwrite closes the temporary file and fails.
  std::vector<char> buffer(kStreamChunk);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    if (std::fwrite(buffer.data(), 1, n, file_) != n) {
      close();
      return false;
    }
  }
  // The copy is left positioned at its end, which is harmless because readAt seeks before every
  // read.
  return std::fflush(file_) == 0;
}

bool FileSource::close() {
  if (file_ == nullptr) return true;
  int result = std::fclose(file_);
  file_ = nullptr;
  return result == 0;
}

FileSource::~FileSource() { close(); }

// Finds the size by seeking to the end, which moves the shared position; a failed seek or a
// negative tell reports 0.
uint64_t FileSource::size() {
  if (file_ == nullptr) return 0;
#ifdef _WIN32
  if (_fseeki64(file_, 0, SEEK_END) != 0) return 0;
  __int64 end = _ftelli64(file_);
#else
  if (fseeko(file_, 0, SEEK_END) != 0) return 0;
  off_t end = ftello(file_);
#endif
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

size_t FileSource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  if (seekTo(file_, offset) != 0) return 0;
  size_t n = std::fread(buffer, 1, count, file_);
  // Clears the end-of-file and error flags so that a short read at the end leaves nothing behind
  // for the next readAt.
  std::clearerr(file_);
  return n;
}

int ByteStream::get() {
  // Refills whenever the position is outside the window [bufferStart_, bufferStart_ + size). This
  // covers the first call with its empty buffer, and a position moved back before the window by
  // unget or rewind.
  if (position_ < bufferStart_ || position_ >= bufferStart_ + buffer_.size()) {
    // Settings files are small: start with a small buffer and grow it.
    buffer_.resize(std::min(kStreamChunk, std::max<size_t>(4096, buffer_.capacity() * 2)));
    size_t n = source_.readAt(position_, buffer_.data(), buffer_.size());
    buffer_.resize(n);
    bufferStart_ = position_;
    // At the end the window is empty and position_ does not move, so each later get also returns
    // kEndOfFile until unget or rewind.
    if (n == 0) return kEndOfFile;
  }
  // Bytes come back as 0 to 255 through uint8_t, so they never equal kEndOfFile.
  return buffer_[static_cast<size_t>(position_++ - bufferStart_)];
}

void ByteStream::unget() {
  if (position_ > 0) --position_;
}

bool MemorySink::write(const void* data, size_t count) {
  if (failed_) return false;
  // Written as count > capacity_ - size so that the default UINT64_MAX capacity cannot overflow
  // the check; a write that would overrun stores none of its bytes and latches failure.
  if (count > capacity_ - bytes_.size()) {
    failed_ = true;
    return false;
  }
  bytes_.append(static_cast<const char*>(data), count);
  return true;
}

bool FileSink::open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  // The stream is unbuffered so that flushBuffer's fwrite count reports a failure directly; the
  // buffering happens in buffer_ instead.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.reserve(kSinkBuffer);
  return true;
}

bool FileSink::openStandardOutput() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  file_ = stdout;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.reserve(kSinkBuffer);
  return true;
}

bool FileSink::flushBuffer() {
  if (failed_) return false;
  if (!buffer_.empty()) {
    size_t n = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    if (n != buffer_.size()) {
      // A failed fwrite discards the buffer and latches failed_, so every later write and flush
      // returns false.
      failed_ = true;
      buffer_.clear();
      return false;
    }
    buffer_.clear();
  }
  return true;
}

bool FileSink::write(const void* data, size_t count) {
  if (failed_ || file_ == nullptr) return false;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    // The buffer is flushed only when it is full and more bytes are coming. Example: with 65530
    // bytes buffered, writing 10 stores 6, flushes the full 65536, then stores 4.
    if (buffer_.size() == kSinkBuffer && !flushBuffer()) return false;
    size_t room = kSinkBuffer - buffer_.size();
    size_t n = std::min(room, count);
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
  }
  return true;
}

bool FileSink::close() {
  if (file_ == nullptr) return true;
  // Both steps run even when the flush fails, so the file is closed and file_ cleared either way.
  bool flushed = flushBuffer();
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

void FileSink::flushQuietly() {
  if (file_ != nullptr) flushBuffer();
}

FileSink::~FileSink() { close(); }

// Compares file identity rather than names, so two spellings or links naming one file match; a
// name that cannot be opened or stat'ed gives false.
bool sameExistingFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  auto identify = [](const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 requests no read or write rights, FILE_FLAG_BACKUP_SEMANTICS allows directories,
    // and the wide share mode lets a file held open elsewhere still be opened.
    HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!identify(a, ia) || !identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

}  // namespace boxlift
