#include "destination_file.h"

#include <algorithm>
#include <cstdlib>

#include "interruptions.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

}  // namespace

DestinationFile::~DestinationFile() {
  if (mode_ != Mode::kClosed) drop();
  if (openDestination == this) openDestination = nullptr;
}

bool DestinationFile::openStandardOutput() {
  prepare();
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  file_ = stdout;
  // Our own buffer is the only one, so a failed write is seen at once.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  mode_ = Mode::kStream;
  return true;
}

bool DestinationFile::openInPlace(const std::string& name) {
  file_ = std::fopen(name.c_str(), "wb");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);
  mode_ = Mode::kInPlace;
  return true;
}

void DestinationFile::prepare() {
  // Everything the output needs is had before any file is made, so an
  // out-of-memory stop finds nothing half made.
  buffer_.reserve(kBufferSize);
  openDestination = this;
}

#ifdef _WIN32

bool DestinationFile::open(const std::string& name) {
  prepare();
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
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
  }
  if (openTemporary(name, exists, 0, 0, 0)) return true;
  return openInPlace(name);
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
      return false;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileA(candidate.c_str());
      return false;
    }
    file_ = _fdopen(fd, "wb");
    if (file_ == nullptr) {
      _close(fd);
      DeleteFileA(candidate.c_str());
      return false;
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    temporaryName_ = std::move(candidate);
    replacesExisting_ = exists;
    setFileToRemoveOnSignal(temporaryName_.c_str());
    mode_ = Mode::kReplace;
    return true;
  }
  return false;
}

namespace {

bool putInPlace(const std::string& temporary, const std::string& target, bool replacesExisting) {
  // Another process may hold the destination open for a moment (a second
  // run replacing it, a virus scanner), which makes replacing it fail with
  // a sharing violation: try again for a while.
  constexpr int kAttempts = 100;
  constexpr DWORD kPauseMs = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // ReplaceFile keeps the replaced file's attributes and security; a
    // plain move serves a new destination, or one ReplaceFile cannot handle.
    if (replacesExisting && ReplaceFileA(target.c_str(), temporary.c_str(), nullptr,
                                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0) {
      return true;
    }
    if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) break;
    Sleep(kPauseMs);
  }
  return false;
}

void removeFile(const std::string& name) { DeleteFileA(name.c_str()); }

}  // namespace

#else

bool DestinationFile::open(const std::string& name) {
  prepare();
  struct stat info {};
  const bool exists = ::stat(name.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) return openInPlace(name);
  std::string target = name;
  struct stat link {};
  if (::lstat(name.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A dangling link is written through, which creates its target.
    if (!exists) return openInPlace(name);
    char* real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) return openInPlace(name);
    target = real;
    std::free(real);
  }
  if (exists) {
    // Refused as an open for writing would be: a read-only destination
    // stays a reason to stop, even though its folder could take a new file.
    int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
  }
  if (openTemporary(target, exists, info.st_mode & 07777, info.st_uid, info.st_gid)) return true;
  return openInPlace(name);
}

bool DestinationFile::openTemporary(const std::string& target, bool exists, uint32_t mode, uint32_t owner,
                                    uint32_t group) {
  targetName_ = target;
  temporaryName_ = temporaryPrefix(target) + "XXXXXX";
  EndingSignalsHeld held;
  int fd = ::mkostemp(temporaryName_.data(), O_CLOEXEC);
  if (fd < 0) return false;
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
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    ::close(fd);
    ::unlink(temporaryName_.c_str());
    setFileToRemoveOnSignal(nullptr);
    return false;
  }
  std::setvbuf(file_, nullptr, _IONBF, 0);
  mode_ = Mode::kReplace;
  return true;
}

namespace {

bool putInPlace(const std::string& temporary, const std::string& target, bool) {
  return ::rename(temporary.c_str(), target.c_str()) == 0;
}

void removeFile(const std::string& name) { ::unlink(name.c_str()); }

}  // namespace

#endif

bool DestinationFile::flushBuffer() {
  if (failed_) return false;
  if (!buffer_.empty()) {
    size_t n = std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    if (n != buffer_.size()) failed_ = true;
    buffer_.clear();
  }
  return !failed_;
}

bool DestinationFile::write(const void* data, size_t count) {
  if (failed_ || file_ == nullptr) return false;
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
  if (mode_ == Mode::kStream) {
    ok = std::fflush(file_) == 0 && ok;
  } else {
    ok = std::fclose(file_) == 0 && ok;
  }
  file_ = nullptr;
  return ok;
}

bool DestinationFile::keep() {
  if (mode_ == Mode::kClosed) return true;
  bool ok = closeFile();
  if (mode_ == Mode::kReplace) {
    if (!putInPlace(temporaryName_, targetName_, replacesExisting_)) {
      removeFile(temporaryName_);
      ok = false;
    }
    setFileToRemoveOnSignal(nullptr);
  }
  mode_ = Mode::kClosed;
  return ok;
}

void DestinationFile::drop() {
  if (mode_ == Mode::kClosed) return;
  if (mode_ == Mode::kReplace) {
    std::fclose(file_);
    file_ = nullptr;
    removeFile(temporaryName_);
    setFileToRemoveOnSignal(nullptr);
  } else {
    (void)closeFile();
  }
  mode_ = Mode::kClosed;
}

void DestinationFile::finishWithoutMemory() {
  // Closing and renaming allocate nothing; the buffer is already there.
  DestinationFile* d = openDestination;
  if (d == nullptr) return;
  if (d->written_) {
    (void)d->keep();
  } else {
    d->drop();
  }
}

}  // namespace boxlift
