// Test helper loaded with LD_PRELOAD: memory requests are counted, and from
// the N-th one on (FAILING_MALLOC_FROM=N) every request fails, as when the
// machine runs out of memory at that point of a run. With
// FAILING_MALLOC_COUNT=PATH the number of requests made is written to PATH
// when the process ends normally, so a test can choose N within a run.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

unsigned long long requests = 0;
unsigned long long failFrom = 0;  // 0: never
bool configured = false;

// getenv and strtoull allocate nothing, so they may run inside malloc.
bool refuse() {
  if (!configured) {
    configured = true;
    if (const char* from = std::getenv("FAILING_MALLOC_FROM")) failFrom = std::strtoull(from, nullptr, 10);
  }
  ++requests;
  if (failFrom != 0 && requests >= failFrom) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

__attribute__((destructor)) void reportRequests() {
  const char* path = std::getenv("FAILING_MALLOC_COUNT");
  if (path == nullptr) return;
  char text[24];
  int n = 0;
  unsigned long long value = requests;
  char digits[24];
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  (void)!::write(fd, text, static_cast<size_t>(n));
  ::close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return refuse() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return refuse() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* block, size_t size) { return refuse() ? nullptr : __libc_realloc(block, size); }
void free(void* block) { __libc_free(block); }
void* memalign(size_t alignment, size_t size) { return refuse() ? nullptr : __libc_memalign(alignment, size); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** result, size_t alignment, size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *result = block;
  return 0;
}

}
