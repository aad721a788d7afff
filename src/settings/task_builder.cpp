/*
 * Turns one batch row into one converter task, or into an error text with TaskIndex left at -1.
 * The probe opens the source first, and a guard closes it on every return. The catalogue extension
 * and the stored settings then name the destination. BuildConversionOptions fills both option
 * records, and only then is the task added and its output attached. A failure at any step returns
 * at once with that step's message, and only an option failure sets OptionsFailed.
 */
#include "settings/task_builder.h"

#include "media/media_probe.h"
#include "settings/format_catalogue.h"
#include "settings/row_effects_of.h"

namespace zelvo {

namespace {

// Closes the probe's file however the row's steps end.
class ProbeFileCloser {
 public:
  // Holds the probe by reference and closes its file in the destructor; copying is deleted so one
  // guard gives exactly one close.
  explicit ProbeFileCloser(MediaProbe& probe) : probe_(probe) {}
  ~ProbeFileCloser() { probe_.CloseFile(); }
  ProbeFileCloser(const ProbeFileCloser&) = delete;
  ProbeFileCloser& operator=(const ProbeFileCloser&) = delete;

 private:
  MediaProbe& probe_;
};

}  // namespace

RowTask AddRowTask(Converter& converter, const IniStore& formatIni, IniStore& settingsIni, LvFilesRecord& row,
                   int formatCode, YesNoQuestion& question, const FolderWarning& warn) {
  RowTask result;
  InputOptions input;
  InitInputOptions(input);
  input.FileName = row.SourceFile;

  MediaProbe& probe = converter.Probe();
  // Declared before ProbeFile, so the early return after a failed probe and any exception other
  // than ConvertError still close the file.
  const ProbeFileCloser closer(probe);
  if (!probe.ProbeFile(row.SourceFile)) {
    result.Error = probe.LastErrMsg();
    return result;
  }
  input.ForceFormat = probe.ForceFormat();
  // A negative TrimStart means no start was chosen, and the InitInputOptions default start stays.
  if (row.TrimStart >= 0) input.StartTime = row.TrimStart;

  // With a catalogue extension of "mp4" the suffix is ".mp4", and DestinationName builds the
  // output name from the probed file name plus that suffix.
  const std::string suffix = "." + ReadCatalogueFormat(formatIni, formatCode).FileExt;
  result.Destination = DestinationName(settingsIni, probe.GetFileName(), suffix, warn);
  row.Zoom = RowZoomOf(settingsIni, formatCode);

  OutputOptions output;
  InitOutputOptions(output);
  output.FileName = result.Destination;
  try {
    BuildConversionOptions(formatIni, settingsIni, row, formatCode, output, SourceVideoOf(probe), input, question);
  } catch (const ConvertError& e) {
    result.Error = e.what();
    result.OptionsFailed = true;
    return result;
  }

  // The converter signals failure with a negative index, and its message is read from LastErrMsg.
  const int task = converter.AddTask(row.SourceFile, &input);
  if (task < 0) {
    result.Error = converter.LastErrMsg();
    return result;
  }
  output.CustomHook = RowHasEffects(row);
  if (row.TrimLength > 0) output.RecordingTime = row.TrimLength;
  if (!converter.SetOutputFile(task, result.Destination, &output)) {
    // A task without its output would only fail when the run reaches it.
    result.Error = converter.LastErrMsg();
    converter.RemoveTask(task);
    return result;
  }
  result.TaskIndex = task;
  return result;
}

}  // namespace zelvo
