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

namespace zelvo::ui {

class BatchListModel;

struct AddOutcome {
  int added = 0;
  int skipped = 0;     // folders, rows already there, files the component cannot open
  bool cancelled = false;
};

// Called after each file with (done, total); false stops adding.
using AddProgress = std::function<bool(int done, int total)>;

// Adds the paths in order: a folder or a path already in the list is skipped,
// as is a file the component cannot open; each new row is checked and
// carries the destination naming's file name ("_ipod." + the format's
// extension) and the format's zoom.
AddOutcome AddFilesToList(BatchListModel& model, Converter& converter, const GlobalObject& global,
                          const std::vector<std::string>& paths, const FolderWarning& warn,
                          const AddProgress& progress = {});

// Dropped paths to add: files as they are; folders contribute the media files
// inside them, recursively, by the add filter's extensions, in name order.
std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& paths);

}  // namespace zelvo::ui
