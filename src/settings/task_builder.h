// Start's steps for one batch row, shared by the window and zelvo-cli: open
// the row's file with the component's probe, name the destination, build the
// option records from the chosen format and the row, and add the task with
// its output. The trim start becomes the input's start time, the trimmed
// length the output's recording time, and the custom hook is on when the row
// has effects.
//
// Main thread, with the component idle (between runs).
#pragma once

#include <string>

#include "component/converter.h"
#include "settings/files_record.h"
#include "settings/ini_store.h"
#include "settings/option_builder.h"
#include "settings/output_naming.h"

namespace zelvo {

// What one row gave.
struct RowTask {
  int TaskIndex = -1;        // the component's task; -1 when the row gave none
  std::string Destination;   // the output file chosen (empty when the file could not be read)
  std::string Error;         // why there is no task: the probe's, option builder's or component's text
  // The option builder raised ConvertError (a stored value it cannot use);
  // the window abandons its whole Start, the headless front end only the row.
  bool OptionsFailed = false;
};

// Adds row's task to converter, in the format formatCode of the catalogue
// (formatIni) with the user's stored choices (settingsIni, which the naming
// may update with a fallback output folder). Sets row.Zoom to the format's
// stored zoom. question answers the builder's Yes/No questions, warn is told
// when the output folder falls back. The probe's file is closed on return.
RowTask AddRowTask(Converter& converter, const IniStore& formatIni, IniStore& settingsIni, LvFilesRecord& row,
                   int formatCode, YesNoQuestion& question, const FolderWarning& warn = {});

}  // namespace zelvo
