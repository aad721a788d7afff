// Adding files to the batch list: the skip rules, probing each file through
// the conversion component, the destination shown for the row, the record's
// starting values; and what a dropped folder contributes.
//
// Threads: main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "component/converter.h"
#include "settings/global_object.h"
#include "settings/output_naming.h"
#include "ui/main/window_texts.h"

namespace zelvo::ui {

class BatchListModel;

struct AddOutcome {
  int added = 0;
  int skipped = 0;     // folders, rows already there, files the component cannot open
  bool cancelled = false;
  // The files the component could not open, with its reason.
  std::vector<RefusedFile> refused;
};

// Called after each file with (done, total); false stops adding.
using AddProgress = std::function<bool(int done, int total)>;

// Adds the paths in order: a folder or a file already in the list (by its
// canonical path) is skipped, as is a file the component cannot open (listed
// in refused); each new row is checked and carries the file name Start
// would write now (DestinationOf) and the format's zoom.
AddOutcome AddFilesToList(BatchListModel& model, Converter& converter, const GlobalObject& global,
                          const std::vector<std::string>& paths, const FolderWarning& warn,
                          const AddProgress& progress = {});

// The destination Start names for source in the stored output folder and
// format: the naming rule with "." + the format's extension.
std::string DestinationOf(const GlobalObject& global, const std::string& source, const FolderWarning& warn);
// Every row's Destination File again, after the format or the output folder
// changed. Not during a run.
void RefreshDestinations(BatchListModel& model, const GlobalObject& global, const FolderWarning& warn);

// Dropped paths to add: files as they are; folders contribute the media files
// inside them, recursively, by the add filter's extensions, in name order.
std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& paths);

}  // namespace zelvo::ui
