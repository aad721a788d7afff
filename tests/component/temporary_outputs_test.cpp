// Outputs written under temporary names: the terminate record of a task
// whose output falls short, and the removal of temporary files whose writer
// is gone.
#include "component/temporary_outputs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "component/converter.h"
#include "test_media.h"

namespace fs = std::filesystem;
using namespace zelvo;

namespace {

// The id of a process that has ended (and was reaped).
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(TemporaryOutputs, OnlyFilesOfEndedWritersAreRemoved) {
  const fs::path dir = test::FreshTestFolder("component-temporary");
  const pid_t ended = EndedProcess();
  const std::string stale = (dir / (".a.mp4." + std::to_string(ended) + ".zelvo-part")).string();
  const std::string own = (dir / (".b.mp4." + std::to_string(getpid()) + ".zelvo-part")).string();
  const std::string other = (dir / ".c.mp4.zelvo-part").string();  // no writer: not ours
  for (const std::string& f : {stale, own, other}) std::ofstream(f) << "x";
  const std::vector<std::string> removed = RemoveStaleTemporaryOutputs(dir.string());
  EXPECT_EQ(removed, std::vector<std::string>{stale});
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(TemporaryOutputExistsFor((dir / "b.mp4").string()));
  EXPECT_FALSE(TemporaryOutputExistsFor((dir / "a.mp4").string()));
  EXPECT_TRUE(RemoveStaleTemporaryOutputs((dir / "missing").string()).empty());
}

TEST(TemporaryOutputs, TheTerminateRecordSaysWhyAnOutputIsIncomplete) {
  test::LoadMediaLibrariesForTests();
  const fs::path dir = test::FreshTestFolder("component-temporary");
  // An FLV that states 4 s and holds about half of it, and a whole one.
  const std::string cut = (dir / "cut.flv").string();
  std::string error;
  ASSERT_TRUE(test::WriteCutFlv(cut, 4, 1.0 / 3, &error)) << error;
  Converter c;
  std::vector<TerminateInfo> ends;
  c.SetOnTerminate([&](Converter&, const TerminateInfo& i) { ends.push_back(i); });
  OutputOptions out;
  out.VideoCodec = "mpeg4";
  for (const std::string& source : {cut, test::VideoAudioMp4()}) {
    const int index = c.AddTask(source, nullptr);
    ASSERT_GE(index, 0) << c.LastErrMsg();
    ASSERT_TRUE(c.SetOutputFile(index, (dir / (std::to_string(index) + ".avi")).string(), &out)) << c.LastErrMsg();
  }
  c.StartTask(0);  // in this thread
  ASSERT_EQ(ends.size(), 3u);
  EXPECT_TRUE(ends[0].Finished);
  EXPECT_FALSE(ends[0].Exception) << ends[0].ExceptionMsg;
  EXPECT_TRUE(ends[0].Incomplete);
  EXPECT_NE(ends[0].IncompleteReason.find(" of 4.0 s: the source ends early"), std::string::npos) << ends[0].IncompleteReason;
  EXPECT_TRUE(fs::exists(dir / "0.avi"));
  EXPECT_TRUE(ends[1].Finished);
  EXPECT_FALSE(ends[1].Incomplete) << ends[1].IncompleteReason;
  EXPECT_TRUE(ends[1].IncompleteReason.empty());
  EXPECT_FALSE(ends[2].Incomplete);  // the end of the run
}

}  // namespace
