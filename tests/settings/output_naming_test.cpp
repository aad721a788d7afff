#include "settings/output_naming.h"

#include <gtest/gtest.h>

#include <fstream>

#include "settings/settings_keys.h"
#include "temp_folder.h"

using namespace zelvo;

namespace {

TEST(OutputNaming, ANameWhoseTemporaryOutputExistsIsTaken) {
  test::TempFolder folder;
  IniFile settings(folder.File("settings.ini"));
  WriteString(settings, keys::kSettingsSection, keys::kOutputDir, folder.path().string());
  EXPECT_EQ(DestinationName(settings, "/media/clip.avi", ".mp4"), folder.File("clip_(new).mp4"));
  // Another run writes clip_(new).mp4 under its temporary name, and one that
  // was killed left the temporary file of clip_(new_1).mp4.
  std::ofstream(folder.File(".clip_(new).mp4.123.zelvo-part")) << "x";
  EXPECT_EQ(DestinationName(settings, "/media/clip.avi", ".mp4"), folder.File("clip_(new_1).mp4"));
  std::ofstream(folder.File(".clip_(new_1).mp4.456.zelvo-part")) << "x";
  EXPECT_EQ(DestinationName(settings, "/media/clip.avi", ".mp4"), folder.File("clip_(new_2).mp4"));
  // A file of another name is no temporary output of this one.
  std::ofstream(folder.File(".clip_(new_2).mp4.part")) << "x";
  EXPECT_EQ(DestinationName(settings, "/media/clip.avi", ".mp4"), folder.File("clip_(new_2).mp4"));
  EXPECT_EQ(StoredOutputFolder(settings), folder.path().string());
}

}  // namespace
