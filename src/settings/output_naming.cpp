/*
 * Finds where a conversion's output goes and gives it a name that does not collide.
 * StoredOutputFolder reads the folder from the settings INI, treating an empty value like a
 * missing one. DestinationName makes sure that folder exists, otherwise warns, switches to the
 * default folder and writes it back to the settings. It then tries candidate names in order until
 * one is free.
 */
#include "settings/output_naming.h"

#include <filesystem>

#include "component/temporary_outputs.h"
#include "settings/app_settings.h"
#include "settings/settings_keys.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

// Errors land in ec instead of throwing. The result is true only if the folder exists afterwards,
// whether it was already there or just created.
bool EnsureFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

}  // namespace

std::string StoredOutputFolder(const IniStore& settings) {
  const std::string folder = ReadString(settings, keys::kSettingsSection, keys::kOutputDir, DefaultOutputFolder());
  return folder.empty() ? DefaultOutputFolder() : folder;
}

std::string DestinationName(IniStore& settings, const std::string& sourcePath, const std::string& suffix,
                            const FolderWarning& warn) {
  std::string folder = StoredOutputFolder(settings);
  if (!EnsureFolder(folder)) {
    const std::string fallback = DefaultOutputFolder();
    if (warn) warn("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!");
    EnsureFolder(fallback);
    WriteString(settings, keys::kSettingsSection, keys::kOutputDir, fallback);
    folder = fallback;
  }
  // The slash lets the source stem join as a child, so "/out" and "clip" give "/out/clip".
  if (folder.back() != '/') folder += '/';
  const std::string base = folder + fs::path(sourcePath).stem().string();
  std::error_code ec;
  std::string candidate = base + "_(new)" + suffix;
  // A name whose temporary output exists is being written (or was, by a
  // program that ended abruptly): it is taken as well.
  auto taken = [&ec](const std::string& name) { return fs::exists(name, ec) || TemporaryOutputExistsFor(name); };
  // For source "/in/clip.avi" and suffix ".mp4", this tries clip_(new).mp4, then clip_(new_1).mp4,
  // clip_(new_2).mp4 and so on.
  for (int n = 1; taken(candidate); ++n) candidate = base + "_(new_" + std::to_string(n) + ")" + suffix;
  return candidate;
}

}  // namespace zelvo
