// The settings store on any bytes, as both INI files: the keys the program
// reads at start-up, for the format list and for every format's panel, then a
// choice written back and read again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "settings/app_settings.h"
#include "settings/format_catalogue.h"
#include "settings/ini_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string settingsPath = zelvo::fuzz::ScratchPath("settings.ini");
  static const std::string formatPath = zelvo::fuzz::ScratchPath("format.ini");
  if (!zelvo::fuzz::WriteScratch(settingsPath, data, size) || !zelvo::fuzz::WriteScratch(formatPath, data, size)) return 0;
  zelvo::IniFile settings(settingsPath);
  const zelvo::IniFile formats(formatPath);
  const zelvo::AppSettings app = zelvo::ReadAppSettings(settings);
  zelvo::NameTable names;
  const std::vector<zelvo::FormatListRow> rows = zelvo::BuildFormatList(settings, names);
  // The formats the bytes name, and one of each category.
  std::vector<int> codes = {app.FormatCode};
  for (int category = 0; category < 25; ++category) codes.push_back(zelvo::FormatCodeOf(category, 0));
  for (int code : codes) {
    zelvo::FormatPanel panel = zelvo::LoadFormatPanel(formats, settings, code);
    (void)zelvo::ReadCatalogueFormat(formats, code);
    (void)panel;
  }
  zelvo::SaveListState(settings, rows);
  zelvo::WriteChosenFormat(settings, app.FormatCode, app.FormatName);
  zelvo::WriteZoomChoice(settings, app.FormatCode, 1);
  const zelvo::IniFile again(settingsPath);
  (void)zelvo::ReadAppSettings(again);
  return 0;
}
