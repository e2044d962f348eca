// Where a bracketed settings name "[name]" is looked for: beside the
// converter's executable, in the user's configuration folder, and in the
// installation's shared data folder, in that order.
#pragma once

#include <string>
#include <vector>

namespace boxlift {

struct SettingsPlaces {
  // Full path of the running executable; empty when it cannot be had. Then
  // neither the executable's folder nor the shared folder beside it is
  // searched, and the current folder never stands in for them.
  std::string executablePath;
  // The user's configuration folder ($XDG_CONFIG_HOME or ~/.config); empty
  // when there is none.
  std::string configHome;
};

// True when `name` has the "[name]" form: at least 3 characters, the first
// "[" and the last "]".
bool isBracketedSettingsName(const std::string& name);

// The files a bracketed name stands for, in the order they are tried. A
// place whose path would exceed 255 characters is left out.
std::vector<std::string> settingsCandidates(const std::string& name, const SettingsPlaces& places);

// The settings file to open for `name`: a plain name unchanged, a bracketed
// one as the first of its candidates that exists. Returns false, leaving
// `resolved` equal to `name`, when a bracketed name is found nowhere.
bool resolveSettingsName(const std::string& name, const SettingsPlaces& places, std::string& resolved);

// The user's configuration folder from the environment: $XDG_CONFIG_HOME,
// else $HOME/.config; relative values count as unset. Empty on Windows,
// where a bracketed name is only looked for beside the executable.
std::string userConfigHome();

}  // namespace boxlift
