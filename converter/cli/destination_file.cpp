#include "destination_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "interruptions.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

namespace boxlift {
namespace {

constexpr size_t kBufferSize = 64 * 1024;
// A long destination name is cut in the temporary file's name, which must
// still fit in one path component.
constexpr size_t kNameKeptInTemporary = 100;

// The one destination that the out-of-memory stop finishes.
DestinationFile* openDestination = nullptr;

// The temporary file's name without its unique ending: hidden, beside the
// target, telling whose output it is.
std::string temporaryPrefix(const std::string& target) {
#ifdef _WIN32
  const size_t cut = target.find_last_of("\\/:");
#else
  const size_t cut = target.rfind('/');
#endif
  const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? target : target.substr(cut + 1);
  if (base.size() > kNameKeptInTemporary) base.resize(kNameKeptInTemporary);
  return folder + "." + base + ".boxlift-";
}

// Plain descriptors for the copies made at the end of a run: they allocate
// nothing, so the out-of-memory stop may make them too.
#ifdef _WIN32
int openForCopy(const std::string& name) {
  return ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int openToRead(const std::string& name) { return ::_open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
long long readSome(int fd, char* to, size_t n) { return ::_read(fd, to, static_cast<unsigned>(n)); }
long long writeSome(int fd, const char* from, size_t n) { return ::_write(fd, from, static_cast<unsigned>(n)); }
bool rewindDescriptor(int fd) { return ::_lseeki64(fd, 0, SEEK_SET) == 0; }
bool cutAt(int fd, uint64_t size) { return ::_chsize_s(fd, static_cast<__int64>(size)) == 0; }
int closeDescriptor(int fd) { return ::_close(fd); }
int descriptorOf(std::FILE* f) { return ::_fileno(f); }
#else
int openForCopy(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
}
int openToRead(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); }
long long readSome(int fd, char* to, size_t n) { return ::read(fd, to, n); }
long long writeSome(int fd, const char* from, size_t n) { return ::write(fd, from, n); }
bool rewindDescriptor(int fd) { return ::lseek(fd, 0, SEEK_SET) == 0; }
bool cutAt(int fd, uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }
int closeDescriptor(int fd) { return ::close(fd); }
int descriptorOf(std::FILE* f) { return ::fileno(f); }
#endif

bool writeAll(int fd, const char* data, size_t count) {
  while (count > 0) {
    const long long n = writeSome(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

DestinationFile::~DestinationFile() {
  if (mode_ != Mode::kClosed) drop();
  if (openDestination == this) openDestination = nullptr;
}

bool DestinationFile::fail(int error) {
  error_ = error != 0 ? error : EIO;
  return false;
}

std::string DestinationFile::reason() const {
  if (error_ == 0) return {};
  std::string text = std::strerror(error_);
  if (inPlaceError_ != 0) {
    text += "; writing in place: ";
    text += std::strerror(inPlaceError_);
  }
  return text;
}

bool DestinationFile::openStandardOutput(bool closed) {
  prepare();
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  file_ = stdout;
  // Our own buffer is the only one, so a failed write is seen at once.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  mode_ = Mode::kStream;
  // What stands in for a closed standard output only swallows the HTML.
  if (closed) {
    failed_ = true;
    fail(EBADF);
  }
  return true;
}

bool DestinationFile::openInPlace(const std::string& name) {
  file_ = std::fopen(name.c_str(), "wb");
  if (file_ == nullptr) return fail(errno);
  std::setvbuf(file_, nullptr, _IONBF, 0);
  mode_ = Mode::kInPlace;
  return true;
}

bool DestinationFile::openHeldAside(const std::string& name) {
  // Held in memory when even an unnamed temporary file cannot be had.
  file_ = unnamedTemporaryFile();
  if (file_ != nullptr) std::setvbuf(file_, nullptr, _IONBF, 0);
  targetName_ = name;
  mode_ = Mode::kHeldAside;
  return true;
}

void DestinationFile::prepare() {
  // Everything the output needs is had before any file is made, so an
  // out-of-memory stop finds nothing half made.
  buffer_.reserve(kBufferSize);
  openDestination = this;
  error_ = 0;
  inPlaceError_ = 0;
}

#ifdef _WIN32

namespace {

int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

bool DestinationFile::open(const std::string& name, bool temporaryAllowed) {
  prepare();
  if (name.empty()) return fail(ENOENT);
  bool exists = false;
  HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    exists = true;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0 &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    CloseHandle(h);
    // Devices and folders as before; a link is written through, in place.
    if (!regular) return openInPlace(name);
    HANDLE probe = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return fail(errnoOf(GetLastError()));
    CloseHandle(probe);
  }
  if (temporaryAllowed && openTemporary(name, exists, 0, 0, 0)) return true;
  if (!exists && temporaryAllowed) return false;
  return openHeldAside(name);
}

bool DestinationFile::openTemporary(const std::string& target, bool exists, uint32_t, uint32_t, uint32_t) {
  const std::string prefix = temporaryPrefix(target);
  targetName_ = target;
  EndingSignalsHeld held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount() + attempt);
    // Delete sharing lets a console Ctrl-C remove the file while it is open.
    HANDLE h = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return fail(errnoOf(GetLastError()));
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileA(candidate.c_str());
      return fail(EIO);
    }
    file_ = _fdopen(fd, "wb");
    if (file_ == nullptr) {
      _close(fd);
      DeleteFileA(candidate.c_str());
      return fail(EIO);
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    temporaryName_ = std::move(candidate);
    replacesExisting_ = exists;
    setFileToRemoveOnSignal(temporaryName_.c_str());
    mode_ = Mode::kReplace;
    return true;
  }
  return fail(EEXIST);
}

namespace {

int putInPlace(const std::string& temporary, const std::string& target, bool replacesExisting) {
  // Another process may hold the destination open for a moment (a second
  // run replacing it, a virus scanner), which makes replacing it fail with
  // a sharing violation: try again for a while.
  constexpr int kAttempts = 100;
  constexpr DWORD kPauseMs = 20;
  DWORD error = ERROR_ACCESS_DENIED;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // ReplaceFile keeps the replaced file's attributes and security; a
    // plain move serves a new destination, or one ReplaceFile cannot handle.
    if (replacesExisting && ReplaceFileA(target.c_str(), temporary.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
      return 0;
    }
    if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return 0;
    error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) break;
    Sleep(kPauseMs);
  }
  return errnoOf(error);
}

void removeFile(const std::string& name) { DeleteFileA(name.c_str()); }

}  // namespace

#else

namespace {

// Where a chain of symbolic links ends, whether or not a file is there, so
// that a dangling link gets its target created only when the output is kept.
bool finalName(const std::string& name, std::string& target, int& error) {
  constexpr int kMostLinks = 40;  // as the kernel follows them
  std::string current = name;
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = current;
      return true;
    }
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    link.resize(static_cast<size_t>(n));
    const size_t cut = current.rfind('/');
    current = link.starts_with('/') || cut == std::string::npos ? link : current.substr(0, cut + 1) + link;
  }
  error = ELOOP;
  return false;
}

#ifdef __linux__
// Extended attributes, POSIX ACLs among them, go with the output. Those the
// process may not set (security and trusted ones, without privilege) are
// left behind, as a copy made by hand would leave them.
void copyExtendedAttributes(const std::string& from, int to) {
  ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  size = ::listxattr(from.c_str(), names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(size); at += std::strlen(names.data() + at) + 1) {
    const char* key = names.data() + at;
    const ssize_t length = ::getxattr(from.c_str(), key, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length));
    const ssize_t got = ::getxattr(from.c_str(), key, value.data(), value.size());
    if (got < 0) continue;
    (void)::fsetxattr(to, key, value.data(), static_cast<size_t>(got), 0);
  }
}
#endif

}  // namespace

bool DestinationFile::open(const std::string& name, bool temporaryAllowed) {
  prepare();
  // No file has an empty name; the folder it would stand for is no file.
  if (name.empty()) return fail(ENOENT);
  struct stat info {};
  const bool exists = ::stat(name.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && !S_ISREG(info.st_mode)) return openInPlace(name);
  std::string target = name;
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (exists) {
      char* real = ::realpath(name.c_str(), nullptr);
      if (real == nullptr) return fail(errno);
      target = real;
      std::free(real);
    } else if (int error = 0; !finalName(name, target, error)) {
      return fail(error);
    }
  }
  if (exists) {
    // Refused as an open for writing would be: a read-only destination
    // stays a reason to stop, even though its folder could take a new file.
    int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return fail(errno);
    ::close(probe);
  }
  if (temporaryAllowed && openTemporary(target, exists, info.st_mode & 07777, info.st_uid, info.st_gid)) {
    return true;
  }
  // A new file cannot go where a temporary one could not.
  if (!exists && temporaryAllowed) return false;
  return openHeldAside(target);
}

bool DestinationFile::openTemporary(const std::string& target, bool exists, uint32_t mode, uint32_t owner,
                                    uint32_t group) {
  targetName_ = target;
  temporaryName_ = temporaryPrefix(target) + "XXXXXX";
  EndingSignalsHeld held;
  int fd = ::mkostemp(temporaryName_.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno);
  replacesExisting_ = exists;
  setFileToRemoveOnSignal(temporaryName_.c_str());
  if (exists) {
    if (owner != ::geteuid() || group != ::getegid()) (void)::fchown(fd, owner, group);
  } else {
    // What creating the file by name would have given it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // After the owner: a change of owner clears the set-id bits.
  (void)::fchmod(fd, static_cast<mode_t>(mode));
#ifdef __linux__
  // After the mode: an access ACL sets the group bits from its mask.
  if (exists) copyExtendedAttributes(target, fd);
#endif
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporaryName_.c_str());
    setFileToRemoveOnSignal(nullptr);
    return fail(error);
  }
  std::setvbuf(file_, nullptr, _IONBF, 0);
  mode_ = Mode::kReplace;
  return true;
}

namespace {

int putInPlace(const std::string& temporary, const std::string& target, bool) {
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void removeFile(const std::string& name) { ::unlink(name.c_str()); }

}  // namespace

#endif

bool DestinationFile::flushBuffer() {
  if (failed_) return false;
  if (!buffer_.empty()) {
    if (file_ == nullptr) {
      heldInMemory_.append(buffer_.data(), buffer_.size());
    } else if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      failed_ = true;
      fail(errno);
    }
    buffer_.clear();
  }
  return !failed_;
}

bool DestinationFile::write(const void* data, size_t count) {
  if (failed_ || mode_ == Mode::kClosed) return false;
  written_ = true;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    if (buffer_.size() == kBufferSize && !flushBuffer()) return false;
    size_t n = std::min(kBufferSize - buffer_.size(), count);
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
  }
  return true;
}

bool DestinationFile::closeFile() {
  bool ok = flushBuffer();
  if (file_ == nullptr) return ok;
  if (mode_ == Mode::kStream) {
    if (std::fflush(file_) != 0 && ok) ok = fail(errno);
  } else if (std::fclose(file_) != 0 && ok) {
    ok = fail(errno);
  }
  file_ = nullptr;
  return ok;
}

bool DestinationFile::copyInto(const std::string& target, int from) {
  // Written over the old bytes and cut to length afterwards, rather than
  // emptied first: a disk that is full then fails only an output longer
  // than the old one, and an interruption waits until the copy is whole.
  EndingSignalsHeld held;
  const int to = openForCopy(target);
  if (to < 0) return false;
  bool ok = true;
  uint64_t copied = 0;
  if (from < 0) {
    ok = writeAll(to, heldInMemory_.data(), heldInMemory_.size());
    copied = heldInMemory_.size();
  } else {
    buffer_.resize(kBufferSize);  // within the capacity reserved at the start
    ok = rewindDescriptor(from);
    while (ok) {
      const long long n = readSome(from, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      ok = writeAll(to, buffer_.data(), static_cast<size_t>(n));
      copied += static_cast<uint64_t>(n);
    }
    buffer_.clear();
  }
  if (ok) ok = cutAt(to, copied);
  const int error = errno;
  if (closeDescriptor(to) != 0 && ok) return false;
  errno = error;
  return ok;
}

void DestinationFile::removeTemporary() {
  removeFile(temporaryName_);
  setFileToRemoveOnSignal(nullptr);
}

bool DestinationFile::keep() {
  if (mode_ == Mode::kClosed) return true;
  bool ok = true;
  if (mode_ == Mode::kHeldAside) {
    ok = flushBuffer() && (file_ == nullptr || std::fflush(file_) == 0);
    if (!ok) {
      fail(errno);
    } else if (!copyInto(targetName_, file_ == nullptr ? -1 : descriptorOf(file_))) {
      ok = fail(errno);
    }
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    heldInMemory_.clear();
  } else {
    ok = closeFile();
  }
  if (mode_ == Mode::kReplace) {
    if (!ok) {
      // A failed write leaves a cut output: the destination keeps its bytes.
      removeTemporary();
    } else if (const int error = putInPlace(temporaryName_, targetName_, replacesExisting_); error != 0) {
      // A folder may refuse the rename (sticky, and the file is another
      // user's) while the file itself takes the bytes.
      ok = false;
      fail(error);
      if (replacesExisting_) {
        const int from = openToRead(temporaryName_);
        ok = from >= 0 && copyInto(targetName_, from);
        if (!ok) inPlaceError_ = errno != 0 ? errno : EIO;
        if (from >= 0) closeDescriptor(from);
        if (ok) error_ = 0;
      }
      removeTemporary();
    } else {
      setFileToRemoveOnSignal(nullptr);
    }
  }
  mode_ = Mode::kClosed;
  return ok;
}

void DestinationFile::drop() {
  if (mode_ == Mode::kClosed) return;
  if (mode_ == Mode::kReplace) {
    std::fclose(file_);
    file_ = nullptr;
    removeTemporary();
  } else if (mode_ == Mode::kHeldAside) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    heldInMemory_.clear();
    buffer_.clear();
  } else {
    (void)closeFile();
  }
  mode_ = Mode::kClosed;
}

void DestinationFile::finishWithoutMemory() {
  // Closing, renaming and copying allocate nothing; the buffer is already
  // there.
  DestinationFile* d = openDestination;
  if (d == nullptr) return;
  if (d->written_) {
    (void)d->keep();
  } else {
    d->drop();
  }
}

}  // namespace boxlift
