#include "file_access.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#endif

namespace boxlift {
namespace {

constexpr size_t kStreamChunk = 64 * 1024;

}  // namespace

#ifndef _WIN32
namespace {

// Files smaller than this are read with copies: a map would save little.
constexpr uint64_t kMapAtLeast = 256 * 1024;
// A mapped page the program has read counts as its memory until it is let
// go: once reads have reached this much of the map, counted by the pieces
// of kMappedPiece the system may map at once, its pages are let go, and
// read in again from the page cache when wanted.
constexpr uint64_t kTouchedBeforeRelease = 8 * 1024 * 1024;
constexpr uint64_t kMappedPiece = 2 * 1024 * 1024;
// A file up to this size keeps its pages while the run lasts, as a copy of
// it in memory would: each pass reads it again, and pages let go as it was
// read were read in again by every pass.
constexpr uint64_t kKeptMapped = 16 * 1024 * 1024;

// The one mapped file a bus error may come from: a file cut short under
// its mapping raises SIGBUS where a page lies wholly past the new end.
std::atomic<uintptr_t> mappedStart{0};
std::atomic<uintptr_t> mappedEnd{0};
std::atomic<bool> mappedFileCut{false};
uintptr_t pageSize = 4096;
struct sigaction earlierBusAction {};

// Puts a page of zeros where the cut page was, so the read goes on, and
// notes the cut for readFailed(). Any other bus error takes its course.
void onBusError(int signal, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0 && at >= mappedStart.load() && at < mappedEnd.load()) {
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      mappedFileCut.store(true);
      return;
    }
  }
  ::sigaction(SIGBUS, &earlierBusAction, nullptr);
  if (earlierBusAction.sa_flags & SA_SIGINFO) {
    if (earlierBusAction.sa_sigaction != nullptr) earlierBusAction.sa_sigaction(signal, info, context);
    return;
  }
  // A fault happens again on return; a signal sent is sent again.
  if (info->si_code <= 0) ::raise(signal);
}

bool busErrorsHandled() {
  static const bool handled = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) pageSize = static_cast<uintptr_t>(page);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &earlierBusAction) == 0;
  }();
  return handled;
}

}  // namespace

#endif

#ifdef _WIN32

namespace {

int seekTo(std::FILE* file, uint64_t offset) { return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET); }

bool identifyHandle(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool FileSource::open(const std::string& path) {
  close();
  failed_ = false;
  error_ = 0;
  extent_ = 0;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    error_ = errno != 0 ? errno : ENOENT;
    return false;
  }
  // Device names (CON, NUL, COM1...) open as character devices and pipes as
  // pipes: only a file on a disk is a source text.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    std::fclose(file_);
    file_ = nullptr;
    error_ = kNotRegular;
    return false;
  }
  return true;
}

bool FileSource::identify(FileIdentity& identity) const {
  if (file_ == nullptr) return false;
  return identifyHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))), identity);
}

bool identifyStandardOutput(FileIdentity& identity) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_DISK &&
         identifyHandle(out, identity);
}

bool identifyStandardInput(FileIdentity& identity) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  return in != nullptr && in != INVALID_HANDLE_VALUE && GetFileType(in) == FILE_TYPE_DISK &&
         identifyHandle(in, identity);
}

bool identifyPath(const std::string& name, FileIdentity& identity) {
  HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = identifyHandle(h, identity);
  CloseHandle(h);
  return ok;
}

#else

bool FileSource::open(const std::string& path) {
  close();
  failed_ = false;
  error_ = 0;
  extent_ = 0;
  auto refuse = [this](int fd, int error) {
    if (fd >= 0) ::close(fd);
    error_ = error;
    return false;
  };
  // Opened without blocking, so a FIFO with no writer does not hold the run;
  // only a regular file is read at all. A folder, a FIFO, a socket or a
  // device could block a read, never end, or change under the line index.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return refuse(-1, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse(fd, errno);
  if (S_ISDIR(info.st_mode)) return refuse(fd, EISDIR);
  if (!S_ISREG(info.st_mode)) return refuse(fd, kNotRegular);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(fd, errno);
  file_ = ::fdopen(fd, "rb");
  if (file_ == nullptr) return refuse(fd, errno);
  mapWhole(fd, static_cast<uint64_t>(info.st_size));
  return true;
}

bool FileSource::identify(FileIdentity& identity) const {
  struct stat info {};
  if (file_ == nullptr || ::fstat(::fileno(file_), &info) != 0) return false;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool identifyStandardOutput(FileIdentity& identity) {
  struct stat info {};
  if (::fstat(STDOUT_FILENO, &info) != 0) return false;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool identifyStandardInput(FileIdentity& identity) {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return true;
}

bool identifyPath(const std::string& name, FileIdentity& identity) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return false;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return true;
}

#endif

bool namesStandardOutput(const std::string& name) {
  FileIdentity named, output;
  return identifyPath(name, named) && identifyStandardOutput(output) && named == output;
}

std::FILE* unnamedTemporaryFile() {
#ifdef _WIN32
  // The C library's tmpfile() puts its file in the root of the drive, where
  // a user often may not write; "D" deletes the file when it is closed.
  char directory[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof directory, directory);
  if (n == 0 || n > MAX_PATH || GetTempFileNameA(directory, "blf", 0, name) == 0) return nullptr;
  return std::fopen(name, "w+bD");
#else
  return std::tmpfile();
#endif
}

bool FileSource::openStandardInput() {
  close();
  failed_ = false;
  error_ = 0;
  extent_ = 0;
  file_ = unnamedTemporaryFile();
  if (file_ == nullptr) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  std::vector<char> buffer(kStreamChunk);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    if (std::fwrite(buffer.data(), 1, n, file_) != n) {
      error_ = errno;
      close();
      return false;
    }
  }
  // A failed read of standard input is no end of it: the source read from
  // the copy would be short, so the run stops as for any read error.
  if (std::ferror(stdin)) {
    failed_ = true;
    error_ = errno;
  }
  if (std::fflush(file_) != 0) return false;
#ifndef _WIN32
  struct stat info {};
  if (::fstat(::fileno(file_), &info) == 0) mapWhole(::fileno(file_), static_cast<uint64_t>(info.st_size));
#endif
  return true;
}

bool FileSource::close() {
  nearStart_ = 0;
  nearFilled_ = 0;
#ifndef _WIN32
  if (mapped_ != nullptr) {
    mappedEnd.store(0);
    mappedStart.store(0);
    ::munmap(const_cast<uint8_t*>(mapped_), static_cast<size_t>(mappedLength_));
    mapped_ = nullptr;
    mappedLength_ = 0;
  }
#endif
  if (file_ == nullptr) return true;
  int result = std::fclose(file_);
  file_ = nullptr;
  return result == 0;
}

FileSource::~FileSource() { close(); }

uint64_t FileSource::size() {
  if (file_ == nullptr) return 0;
#ifdef _WIN32
  __int64 end = _fseeki64(file_, 0, SEEK_END) == 0 ? _ftelli64(file_) : -1;
#else
  off_t end = fseeko(file_, 0, SEEK_END) == 0 ? ftello(file_) : -1;
#endif
  if (end < 0) {
    failed_ = true;
    error_ = errno;
    return 0;
  }
  const uint64_t length = static_cast<uint64_t>(end);
  if (length < extent_) {
    failed_ = true;
    error_ = kShortened;
  }
  extent_ = std::max(extent_, length);
  return length;
}

bool FileSource::stillWhole() {
  if (file_ != nullptr && !failed_) (void)size();
  return !failed_;
}

std::string FileSource::failure() const {
  switch (error_) {
    case 0:
      return {};
    case kNotRegular:
      return "Not a regular file";
    case kShortened:
      return "The file got shorter while it was read";
    default:
      return std::strerror(error_);
  }
}

#ifdef _WIN32

bool FileSource::readFailed() const { return failed_; }

const uint8_t* FileSource::view(uint64_t, size_t) { return nullptr; }

size_t FileSource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  if (seekTo(file_, offset) != 0) {
    failed_ = true;
    error_ = errno;
    return 0;
  }
  size_t n = std::fread(buffer, 1, count, file_);
  if (std::ferror(file_)) {
    failed_ = true;
    error_ = errno;
  } else if (n < count && offset + n < extent_) {
    failed_ = true;
    error_ = kShortened;
  }
  std::clearerr(file_);
  extent_ = std::max(extent_, offset + n);
  return n;
}

#else

void FileSource::mapWhole(int fd, uint64_t length) {
  // One mapping at a time, so a bus error is told to its file.
  if (length < kMapAtLeast || length > SIZE_MAX - kViewSlack || mappedEnd.load() != 0 || !busErrorsHandled()) return;
  void* at = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return;  // no room for it, say: the file is read with copies
  mapped_ = static_cast<const uint8_t*>(at);
  mappedLength_ = length;
  touchedBytes_ = 0;
  lastPiece_ = UINT64_MAX;
  mappedFileCut.store(false);
  mappedStart.store(reinterpret_cast<uintptr_t>(at));
  mappedEnd.store(reinterpret_cast<uintptr_t>(at) + length);
}

const uint8_t* FileSource::view(uint64_t offset, size_t count) {
  if (mapped_ == nullptr || offset > mappedLength_ || mappedLength_ - offset < uint64_t{count} + kViewSlack) {
    return nullptr;
  }
  touchMapped(offset, count + kViewSlack);
  extent_ = std::max(extent_, offset + count);
  return mapped_ + offset;
}

void FileSource::touchMapped(uint64_t offset, uint64_t count) {
  // The system maps a file's pages a piece at a time where it holds them
  // so, up to 2 MiB wherever a byte of it is read: every piece reached
  // counts whole, once while reads stay in it.
  const uint64_t first = offset / kMappedPiece;
  const uint64_t last = (offset + std::max<uint64_t>(count, 1) - 1) / kMappedPiece;
  touchedBytes_ += (last - first + (first == lastPiece_ ? 0 : 1)) * kMappedPiece;
  lastPiece_ = last;
  if (touchedBytes_ <= kTouchedBeforeRelease || mappedLength_ <= kKeptMapped) return;
  // Every page but those of the bytes asked for now is let go: pages read
  // around earlier reads go too, wherever the system put them. Views
  // handed out stay valid: a page let go is read in again.
  const uint64_t keepFrom = offset / pageSize * pageSize;
  const uint64_t keepTo = std::min(mappedLength_, (offset + count + pageSize - 1) / pageSize * pageSize);
  uint8_t* const map = const_cast<uint8_t*>(mapped_);
  if (keepFrom > 0) ::madvise(map, static_cast<size_t>(keepFrom), MADV_DONTNEED);
  if (keepTo < mappedLength_) ::madvise(map + keepTo, static_cast<size_t>(mappedLength_ - keepTo), MADV_DONTNEED);
  touchedBytes_ = 0;
}

bool FileSource::readFailed() const {
  if (!failed_ && mapped_ != nullptr) {
    struct stat info {};
    const bool cut = mappedFileCut.load() ||
                     (::fstat(::fileno(file_), &info) == 0 && static_cast<uint64_t>(info.st_size) < extent_);
    if (cut) {
      failed_ = true;
      error_ = kShortened;
    }
  }
  return failed_;
}

size_t FileSource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (file_ == nullptr || count == 0) return 0;
  if (mapped_ != nullptr && offset <= mappedLength_ && mappedLength_ - offset >= count) {
    std::memcpy(buffer, mapped_ + offset, count);
    touchMapped(offset, count);
    extent_ = std::max(extent_, offset + count);
    return count;
  }
  if (count > kNearReadMax) return readFile(offset, buffer, count);
  // The small reads (a line's first bytes, a look at the text before a
  // table) come a few per table, one table after another down the file:
  // one read of the stretch around them serves the next ones as well.
  const bool held = offset >= nearStart_ && offset + count <= nearStart_ + nearFilled_;
  if (!held) {
    near_.resize(kNearBytes);
    nearStart_ = offset / kNearAlign * kNearAlign;
    nearFilled_ = 0;  // a failed read leaves nothing held
    nearFilled_ = readFile(nearStart_, near_.data(), kNearBytes);
  }
  const uint64_t end = nearStart_ + nearFilled_;
  const size_t n = offset < end ? static_cast<size_t>(std::min<uint64_t>(count, end - offset)) : 0;
  if (n > 0) std::memcpy(buffer, near_.data() + (offset - nearStart_), n);
  if (n < count && offset + n < extent_ && !failed_) {
    failed_ = true;
    error_ = kShortened;
  }
  return n;
}

size_t FileSource::readFile(uint64_t offset, uint8_t* buffer, size_t count) {
  const int fd = ::fileno(file_);
  size_t n = 0;
  while (n < count) {
    const ssize_t got = ::pread(fd, buffer + n, count - n, static_cast<off_t>(offset + n));
    if (got > 0) {
      n += static_cast<size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failed_ = true;
      error_ = errno;
      break;
    }
  }
  if (n < count && offset + n < extent_ && !failed_) {
    failed_ = true;
    error_ = kShortened;
  }
  extent_ = std::max(extent_, offset + n);
  return n;
}

#endif

}  // namespace boxlift
