/*
 * Builds batch-list rows from paths the user chose or dropped. AddFilesToList reads the output
 * format and zoom once. For each path it applies the skip rules and opens the file as a converter
 * task just long enough to read its duration. It then appends a row named by the output naming
 * rule. DestinationOf and RefreshDestinations recompute that name when settings change, and
 * ExpandDroppedPaths turns dropped folders into the media files beneath them.
 */
#include "ui/main/batch_files.h"

#include <algorithm>
#include <filesystem>

#include "settings/app_settings.h"
#include "settings/files_record.h"
#include "settings/format_catalogue.h"
#include "settings/ini_store.h"
#include "ui/main/batch_list_model.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

namespace fs = std::filesystem;

AddOutcome AddFilesToList(BatchListModel& model, Converter& converter, const GlobalObject& global,
                          const std::vector<std::string>& paths, const FolderWarning& warn,
                          const AddProgress& progress) {
  AddOutcome outcome;
  // Starting with no tasks means the task opened below is the only one while it is probed.
  converter.ClearTasks();
  IniFile settings(global.SettingsIniPath());
  const IniFile formatIni(global.FormatIniPath());
  // Format and zoom are read once, so every row added in one call shares them.
  const int code = ReadAppSettings(settings).FormatCode;
  const std::string suffix = "." + ReadCatalogueFormat(formatIni, code).FileExt;
  const std::string zoom = RowZoomOf(settings, code);
  const int total = static_cast<int>(paths.size());
  for (int i = 0; i < total; ++i) {
    const std::string& path = paths[static_cast<size_t>(i)];
    std::error_code ec;
    if (fs::is_directory(path, ec) || model.HasSource(path)) {
      ++outcome.skipped;
    } else {
      const std::string destination = DestinationName(settings, path, suffix, warn);
      InputOptions input;
      InitInputOptions(input);
      input.FileName = path;
      const int task = converter.AddTask(path, &input);
      if (task < 0) {
        ++outcome.skipped;
        outcome.refused.push_back({path, converter.LastErrMsg()});
      } else {
        FileStreamInfo info;
        if (MediaProbe* probe = converter.TaskProbe(task, 0)) probe->GetFileStreamInfo(info);
        // Duration is divided by 1,000,000 with the fraction dropped: 95,700,000 gives 95 seconds;
        // a zero or missing duration gives 0.
        const int seconds = info.Duration > 0 ? static_cast<int>(info.Duration / 1000000) : 0;
        BatchRow row;
        // SelIndex is the position in paths, so skipped paths still count: the third path gets 2
        // even when the first was skipped.
        row.record.SelIndex = i;
        row.record.SourceFile = path;
        row.record.OutputFile = destination;
        row.record.DurationSec = seconds;
        row.record.Zoom = zoom;
        row.lengthSec = row.trimmedSec = seconds;
        row.destination = QString::fromStdString(fs::path(destination).filename().string());
        model.Append(std::move(row));
        ++outcome.added;
        // The task served only to read the file; removing it leaves the converter empty for the
        // next path.
        converter.RemoveTask(task);
        converter.ClearTasks();
      }
    }
    // Called after skipped paths too, so done reaches total unless cancelled; on cancel the
    // current path has already been handled.
    if (progress && !progress(i + 1, total)) {
      outcome.cancelled = true;
      break;
    }
  }
  return outcome;
}

std::string DestinationOf(const GlobalObject& global, const std::string& source, const FolderWarning& warn) {
  IniFile settings(global.SettingsIniPath());
  const IniFile formatIni(global.FormatIniPath());
  const int code = ReadAppSettings(settings).FormatCode;
  return DestinationName(settings, source, "." + ReadCatalogueFormat(formatIni, code).FileExt, warn);
}

void RefreshDestinations(BatchListModel& model, const GlobalObject& global, const FolderWarning& warn) {
  for (int row = 0; row < model.Count(); ++row)
    model.SetDestination(row, DestinationOf(global, model.Row(row).record.SourceFile, warn));
}

std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      out.push_back(p);
      continue;
    }
    std::vector<std::string> found;
    // An error opening or stepping the walk ends this folder with what was found so far;
    // unreadable subfolders are skipped.
    for (fs::recursive_directory_iterator it(p, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      std::error_code fileEc;
      if (it->is_regular_file(fileEc) && IsSupportedMediaFile(it->path().string())) found.push_back(it->path().string());
    }
    // Sorting full path strings orders each folder's files by themselves, after whatever came
    // before them in paths.
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace zelvo::ui
