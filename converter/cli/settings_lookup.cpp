#include "settings_lookup.h"

#include <cstdlib>
#include <sys/stat.h>

#include "capacities.h"

namespace boxlift {
namespace {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The folder of `path` with its closing separator, or empty when the path
// has no separator: nothing before the start of the path is looked at.
std::string folderOf(const std::string& path) {
  const size_t cut = path.rfind(kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

#ifndef _WIN32
// "/a/b/" and "/a/b" alike become "/a/b"; the root becomes "", so that a
// "/" appended after it does not double.
std::string withoutTrailingSeparators(std::string folder) {
  while (!folder.empty() && folder.back() == kPathSeparator) folder.pop_back();
  return folder;
}
#endif

}  // namespace

bool isBracketedSettingsName(const std::string& name) {
  return name.size() >= 3 && name.front() == '[' && name.back() == ']';
}

std::vector<std::string> settingsCandidates(const std::string& name, const SettingsPlaces& places) {
  std::vector<std::string> candidates;
  if (!isBracketedSettingsName(name)) return candidates;
  const std::string inner = name.substr(1, name.size() - 2);
  auto add = [&](const std::string& path) {
    if (path.size() <= kMaxPathLength) candidates.push_back(path);
  };
  // An executable path that is itself too long rules out its folder, even
  // when a shorter folder could be cut from it.
  const bool folderKnown = places.executablePath.size() <= kMaxPathLength &&
                           !folderOf(places.executablePath).empty();
  const std::string folder = folderKnown ? folderOf(places.executablePath) : std::string();
  if (folderKnown) add(folder + inner);
#ifndef _WIN32
  if (!places.configHome.empty()) {
    std::string user = withoutTrailingSeparators(places.configHome);
    user.append("/boxlift/").append(inner);
    add(user);
  }
  if (folderKnown) {
    // "<prefix>/bin/../share/boxlift", written without the "..": the
    // executable's path comes canonical from the system, so its folder's
    // parent is the real parent.
    std::string shared = folderOf(folder.substr(0, folder.size() - 1));
    if (shared.empty()) shared.assign(1, kPathSeparator);
    shared.append("share/boxlift/").append(inner);
    add(shared);
  }
#endif
  return candidates;
}

bool resolveSettingsName(const std::string& name, const SettingsPlaces& places, std::string& resolved) {
  resolved = name;
  if (!isBracketedSettingsName(name)) return true;
  for (const std::string& candidate : settingsCandidates(name, places)) {
    if (exists(candidate)) {
      resolved = candidate;
      return true;
    }
  }
  return false;
}

std::string userConfigHome() {
#ifdef _WIN32
  return {};
#else
  auto absolute = [](const char* value) { return value != nullptr && value[0] == '/'; };
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (absolute(configHome)) return configHome;
  const char* home = std::getenv("HOME");
  if (absolute(home)) return withoutTrailingSeparators(home) + "/.config";
  return {};
#endif
}

}  // namespace boxlift
