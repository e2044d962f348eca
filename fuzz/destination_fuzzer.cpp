// Drives the destination file with arbitrary bytes: whether a destination
// exists, whether it is named through a symbolic link (dangling when there
// is no destination yet), whether the output goes to a temporary file
// beside it or is held aside, then writes of chosen sizes, then how the run
// ends (kept, dropped, or neither). Afterwards the folder must hold exactly
// the destination the ending calls for, byte for byte, the link unchanged,
// and no temporary file.
//
// Byte 0: bit 0 an earlier destination exists; bits 1-2 the ending (0 kept,
// 1 dropped, 2 or 3 neither); bit 3 the output is held aside; bit 4 the
// destination is named through a link; bit 5 the earlier destination is
// longer than any output, so a copy into it must cut it. Then pairs of
// bytes: a write of (b0 * 256 + b1) * 2 bytes (up to twice the writer's
// 64 KiB buffer) of the running pattern.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "destination_file.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the run, removed when the fuzzer ends.
struct Folder {
  Folder() : path(fs::temp_directory_path() / ("boxlift-destination-fuzz-" + std::to_string(::getpid()))) {
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

const fs::path& folder() {
  static const Folder dir;
  return dir.path;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 33) return 0;
  const fs::path out = folder() / "out.html";
  const fs::path link = folder() / "link.html";
  for (const auto& entry : fs::directory_iterator(folder())) fs::remove(entry.path());
  const bool existing = (data[0] & 1) != 0;
  const int ending = (data[0] >> 1) & 3;
  const bool heldAside = (data[0] & 8) != 0;
  const bool linked = (data[0] & 16) != 0;
  const std::string earlier = (data[0] & 32) != 0 ? std::string(300000, 'e') : "earlier output";
  if (existing) std::ofstream(out, std::ios::binary) << earlier;
  if (linked) fs::create_symlink("out.html", link);

  std::string written;
  {
    boxlift::DestinationFile destination;
    if (!destination.open((linked ? link : out).string(), !heldAside)) __builtin_trap();
    for (size_t i = 1; i + 1 < size; i += 2) {
      const size_t count = (size_t{data[i]} * 256 + data[i + 1]) * 2;
      std::string chunk(count, '\0');
      for (size_t k = 0; k < count; ++k) chunk[k] = static_cast<char>('a' + (written.size() + k) % 23);
      if (!destination.write(chunk.data(), chunk.size())) __builtin_trap();
      written += chunk;
    }
    if (ending == 0 && !destination.keep()) __builtin_trap();
    if (ending == 1) destination.drop();
  }

  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder())) {
    (void)entry;
    ++files;
  }
  if (linked) {
    if (!fs::is_symlink(link) || fs::read_symlink(link) != "out.html") __builtin_trap();
    --files;
  }
  if (ending == 0) {
    if (files != 1 || contents(out) != written) __builtin_trap();
  } else if (existing) {
    if (files != 1 || contents(out) != earlier) __builtin_trap();
  } else if (files != 0) {
    __builtin_trap();
  }
  return 0;
}
