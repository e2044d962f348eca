// The byte sources and sinks that live in memory, and the buffered reader
// over any source: no file code, so the library can read and write strings.
#include <algorithm>
#include <cstring>

#include "file_access.h"

namespace boxlift {
namespace {

constexpr size_t kStreamChunk = 64 * 1024;

}  // namespace

const uint8_t* MemorySource::view(uint64_t offset, size_t count) {
  const uint64_t size = bytes_.size();
  if (offset > size || size - offset < uint64_t{count} + kViewSlack || offset + count > failAt_) return nullptr;
  return reinterpret_cast<const uint8_t*>(bytes_.data()) + offset;
}

size_t MemorySource::readAt(uint64_t offset, uint8_t* buffer, size_t count) {
  if (offset >= bytes_.size()) return 0;
  size_t available = static_cast<size_t>(bytes_.size() - offset);
  size_t n = std::min(count, available);
  if (failAt_ < offset + n) {
    failed_ = true;
    n = failAt_ > offset ? static_cast<size_t>(failAt_ - offset) : 0;
  }
  // An empty read may be handed an empty buffer's null: memcpy may not.
  if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
  return n;
}

int ByteStream::get() {
  if (position_ < bufferStart_ || position_ >= bufferStart_ + buffer_.size()) {
    // Settings files are small: start with a small buffer and grow it.
    buffer_.resize(std::min(kStreamChunk, std::max<size_t>(4096, buffer_.capacity() * 2)));
    size_t n = source_.readAt(position_, buffer_.data(), buffer_.size());
    buffer_.resize(n);
    bufferStart_ = position_;
    if (n == 0) return kEndOfFile;
  }
  return buffer_[static_cast<size_t>(position_++ - bufferStart_)];
}

void ByteStream::unget() {
  if (position_ > 0) --position_;
}

bool MemorySink::write(const void* data, size_t count) {
  if (failed_) return false;
  if (count > capacity_ - bytes_.size()) {
    failed_ = true;
    return false;
  }
  bytes_.append(static_cast<const char*>(data), count);
  return true;
}

}  // namespace boxlift
