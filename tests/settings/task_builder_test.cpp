// Start's steps for one row on a real clip: what the component's task gets,
// and the three ways a row gives no task.
#include "settings/task_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "test_media.h"

using namespace zelvo;
using zelvo::test::TempFolder;
using zelvo::test::WriteFileBytes;

namespace {

// The format code used for the row, and the code in the formatInfo1900 sections that SetUp writes.
constexpr int kCode = 1900;

class TaskBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadMediaLibrariesForTests();
    // The catalogue gives this code the avi container and extension, which is why destinations end
    // in .avi.
    WriteFileBytes(folder_.File("f.ini"), "[formatInfo1900]\nFormat=avi\nFileExt=avi\n");
    // The default settings hold a numeric volume. RowsThatGiveNoTask rewrites it as a word so that
    // option building fails.
    WriteSettings("paraVolume=256\n");
  }
  void WriteSettings(const std::string& formatKeys) {
    WriteFileBytes(folder_.File("s.ini"), "[settings]\nOutPutDir=" + folder_.File("out") + "\n[formatInfo1900]\n" +
                                              "paraVideoEncoder=mpeg4\nparaVideoSize=320x240\nparaAudioEncoder=mp2\n" +
                                              "paraZoom=pan\n" + formatKeys);
  }
  // Each call reopens both ini files, so a WriteSettings made between calls takes effect. A
  // FixedAnswer built with false is passed as the builder's answer argument.
  RowTask Add(LvFilesRecord& row) {
    IniFile formatIni(folder_.File("f.ini")), settingsIni(folder_.File("s.ini"));
    FixedAnswer no(false);
    return AddRowTask(converter_, formatIni, settingsIni, row, kCode, no);
  }

  TempFolder folder_;
  Converter converter_;
};

TEST_F(TaskBuilderTest, TrimmedRowWithEffectsBecomesItsTask) {
  LvFilesRecord row;
  row.SourceFile = test::VideoAudioMp4();
  row.TrimStart = 500000;
  row.TrimLength = 1000000;
  row.Exposure = 10;
  // TrimStart should become the input's StartTime and TrimLength the output's RecordingTime. The
  // non-zero Exposure should switch CustomHook on.
  const RowTask t = Add(row);
  ASSERT_EQ(t.TaskIndex, 0) << t.Error;
  EXPECT_TRUE(t.Error.empty());
  EXPECT_FALSE(t.OptionsFailed);
  const std::string stem = std::filesystem::path(row.SourceFile).stem().string();
  EXPECT_EQ(t.Destination, folder_.File("out") + "/" + stem + "_(new).avi");
  EXPECT_EQ(row.Zoom, "pan");  // the format's stored zoom

  TranscodeTask* task = converter_.Task(0);
  ASSERT_NE(task, nullptr);
  ASSERT_TRUE(task->Inputs[0].has_value());
  EXPECT_EQ(task->Inputs[0]->StartTime, 500000);
  ASSERT_TRUE(task->Outputs[0].has_value());
  EXPECT_EQ(task->Outputs[0]->FileName, t.Destination);
  EXPECT_EQ(task->Outputs[0]->RecordingTime, 1000000);
  EXPECT_TRUE(task->Outputs[0]->CustomHook);
  EXPECT_EQ(task->Outputs[0]->VideoCodec, "mpeg4");

  // An untrimmed row without effects: no recording limit, no hook.
  LvFilesRecord plain;
  plain.SourceFile = test::VideoAudioMp4();
  // The converter still holds the first task, so this row is expected at index 1.
  const RowTask second = Add(plain);
  ASSERT_EQ(second.TaskIndex, 1) << second.Error;
  EXPECT_EQ(converter_.Task(1)->Outputs[0]->RecordingTime, kNoValue);
  EXPECT_FALSE(converter_.Task(1)->Outputs[0]->CustomHook);
}

TEST_F(TaskBuilderTest, RowsThatGiveNoTask) {
  LvFilesRecord unreadable;
  // A file of random bytes fails before any options are built. TaskIndex is -1 with an error, but
  // OptionsFailed stays false.
  unreadable.SourceFile = test::RandomBytesFile();
  const RowTask a = Add(unreadable);
  EXPECT_EQ(a.TaskIndex, -1);
  EXPECT_FALSE(a.Error.empty());
  EXPECT_FALSE(a.OptionsFailed);

  WriteSettings("paraVolume=loud\n");
  LvFilesRecord row;
  row.SourceFile = test::VideoAudioMp4();
  const RowTask b = Add(row);
  EXPECT_EQ(b.TaskIndex, -1);
  EXPECT_TRUE(b.OptionsFailed);
  EXPECT_FALSE(b.Error.empty());
  // Neither failing row may leave a task behind in the converter.
  EXPECT_EQ(converter_.TaskCount(), 0);
}

}  // namespace
