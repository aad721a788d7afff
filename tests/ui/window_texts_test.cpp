// The windows' arithmetic and texts, as tables without a window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_media.h"
#include "ui/main/batch_files.h"
#include "ui/main/window_texts.h"

using namespace zelvo;
using namespace zelvo::ui;

// Checks the pure functions behind the windows' numbers and texts through tables of cases, so no
// window is created. Each table pairs inputs with the exact expected output and streams the inputs
// into the failure message, so a failure shows which case broke. Only the dropped-folder test
// touches the disk, where it builds a small tree under a test folder. The clock cases replay pause
// and resume events on a new WorkClock for each case, and a worked run then feeds WorkMs into
// RateText.
TEST(WindowTexts, ProgressPercent) {
  struct Case {
    std::int64_t current, total;
    int percent;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {0, 10, 0}, {1, 3, 33}, {2, 3, 66}, {10, 10, 100},
               // 64-bit arithmetic: hours of microseconds do not overflow.
               {7'200'000'000LL, 14'400'000'000LL, 50}};
  // A zero total gives 0 instead of dividing, and percentages truncate, so 2/3 gives 66, not 67.
  for (const Case& c : cases) EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent) << c.current << "/" << c.total;
}

TEST(WindowTexts, RunPathShortening) {
  const std::string path60 = "/home/user/videos/holiday/2024/summer/day-one/beach-clip.avi";
  // Pins the sample at 60 characters so it is clearly past the 50-character limit.
  ASSERT_EQ(path60.size(), 60u);
  // Past the limit, the first 44 characters are kept, followed by "..." and the extension.
  EXPECT_EQ(ShortenedRunPath(path60), path60.substr(0, 44) + "...avi");
  const std::string path50(46, 'a');
  EXPECT_EQ(ShortenedRunPath(path50 + ".mp4"), path50 + ".mp4");  // 50 characters stay
  const std::string path51 = std::string(47, 'b') + ".mp4";
  // At 51 characters, one over the limit, the result is 44 'b's then "...mp4".
  EXPECT_EQ(ShortenedRunPath(path51), std::string(44, 'b') + "...mp4");
  // Characters, not bytes: 50 letters outside ASCII are not shortened.
  std::string wide;
  // Each letter takes two UTF-8 bytes, so the name is 96 bytes but only 50 characters long.
  for (int i = 0; i < 46; ++i) wide += "\xC3\xA9";  // é
  EXPECT_EQ(ShortenedRunPath(wide + ".mkv"), wide + ".mkv");
}

TEST(WindowTexts, InfoPathShortening) {
  const std::string p45 = std::string(41, 'x') + ".flv";
  EXPECT_EQ(ShortenedInfoPath(p45), p45);
  const std::string p46 = std::string(42, 'x') + ".flv";
  // ShortenedInfoPath keeps up to 45 characters; at 46 it keeps 40, then adds "...", the extension
  // and two spaces.
  EXPECT_EQ(ShortenedInfoPath(p46), std::string(40, 'x') + "...flv  ");
}

TEST(WindowTexts, PictureFitting) {
  struct Case {
    int bw, bh, pw, ph;
    FitRect fit;
  } cases[] = {
      {320, 240, 372, 210, {46, 0, 280, 210}},   // taller: full height, margins (372 - 280) / 2
      {640, 360, 372, 210, {0, 0, 372, 210}},    // (210 - 209.25) / 2 = 0.375 rounds to 0
      {1920, 800, 372, 210, {0, 28, 372, 154}},  // (210 - 155) / 2 = 27.5 rounds to even 28
      {372, 210, 372, 210, {0, 0, 372, 210}},
      {0, 240, 372, 210, {}},
  };
  // The fitted size is the box minus both rounded margins, so 1920x800 gives 210 - 2*28 = 154, not
  // 155; a zero source width gives an empty FitRect.
  for (const Case& c : cases) EXPECT_EQ(FitPicture(c.bw, c.bh, c.pw, c.ph), c.fit) << c.bw << "x" << c.bh;
}

// Items 0 to 3 map in order to idle, normal, lower and lowest; any other index, negative included,
// gives nullopt.
TEST(WindowTexts, PriorityItems) {
  EXPECT_EQ(PriorityOfItem(0), ThreadPriority::tpIdle);
  EXPECT_EQ(PriorityOfItem(1), ThreadPriority::tpNormal);
  EXPECT_EQ(PriorityOfItem(2), ThreadPriority::tpLower);
  EXPECT_EQ(PriorityOfItem(3), ThreadPriority::tpLowest);
  EXPECT_EQ(PriorityOfItem(4), std::nullopt);
  EXPECT_EQ(PriorityOfItem(-1), std::nullopt);
}

// A point is added unless the last character is '.' or sorts before it; empty text stays empty.
TEST(WindowTexts, ErrorTextGetsAFinalPoint) {
  EXPECT_EQ(ErrorDisplayText("Cannot open file"), "Cannot open file.");
  EXPECT_EQ(ErrorDisplayText("Done."), "Done.");
  EXPECT_EQ(ErrorDisplayText("Why?"), "Why?.");  // '?' sorts after '.'
  EXPECT_EQ(ErrorDisplayText("(code 5)"), "(code 5)");  // ')' sorts before it
  EXPECT_EQ(ErrorDisplayText(""), "");
}

TEST(WindowTexts, DurationsAndAudioFormat) {
  // Microseconds become seconds with three decimals: 2040000 gives 2.040.
  EXPECT_EQ(DurationText(2'040'000), "2.040 Second");
  EXPECT_EQ(DurationText(0), "0.000 Second");
  // The codec text runs from after "Audio: " up to the next comma; a report with no audio stream
  // gives an empty string.
  EXPECT_EQ(AudioFormatOfReport("Stream #0.1: Audio: aac (LC), 44100 Hz, stereo\r\n"), "aac (LC)");
  EXPECT_EQ(AudioFormatOfReport("Stream #0.0: Video: mpeg4, 320x240\r\n"), "");
}

TEST(WindowTexts, RowTints) {
  EXPECT_EQ(RowBackground(0, 0), 0xFFFFFFu);
  EXPECT_EQ(RowBackground(0, 1), 0xE2E6F6u);
  EXPECT_EQ(RowBackground(6, 3), 0xE1F0F7u);
  EXPECT_EQ(RowBackground(2, 5), 0xF8F2E0u);
  EXPECT_EQ(RowBackground(7, 1), 0xEBEBEBu);
  EXPECT_EQ(RowBackground(-1, 1), 0xEBEBEBu);
}

TEST(WindowTexts, OpenDialogFilterKeepsItsOrder) {
  const std::string f = OpenDialogFilter();
  // Comparing rfind at position 0 with 0 is a prefix test, so the filter must begin with the video
  // group.
  EXPECT_EQ(f.rfind("All Supported Video Formats (*.avi *.AVI *.avm *.AVM ", 0), 0u) << f.substr(0, 80);
  EXPECT_LT(f.find("All Supported Audio Formats ("), f.find("AVI files (*.avi) (*.avi *.AVI)"));
  const size_t last = f.rfind(";;");
  // Groups are joined by ";;", and the last group is the catch-all.
  EXPECT_EQ(f.substr(last + 2), "All files (*.*) (*.*)");
  // Extension checks ignore case, and a name with no extension is refused.
  EXPECT_TRUE(IsSupportedMediaFile("/x/clip.MKV"));
  EXPECT_TRUE(IsSupportedMediaFile("song.flac"));
  EXPECT_FALSE(IsSupportedMediaFile("notes.txt"));
  EXPECT_FALSE(IsSupportedMediaFile("noextension"));
}

TEST(WindowTexts, DroppedFoldersGiveTheirMediaFilesInNameOrder) {
  namespace fs = std::filesystem;
  const std::string root = test::FreshTestFolder("ui");
  fs::create_directories(root + "/b/deeper");
  // Each file gets one byte of content so that it exists on disk.
  for (const char* name : {"b/deeper/z.mp4", "b/a.mkv", "b/readme.txt", "a.avi"}) std::ofstream(root + "/" + name) << "x";
  const std::vector<std::string> got = ExpandDroppedPaths({root + "/b", root + "/a.avi"});
  const std::vector<std::string> want = {root + "/b/a.mkv", root + "/b/deeper/z.mp4", root + "/a.avi"};
  // Folders are walked recursively in name order, so b/a.mkv comes before b/deeper/z.mp4;
  // readme.txt is dropped; dropped paths keep their order, so the folder's files come before
  // a.avi.
  EXPECT_EQ(got, want);
}

// The run's working time leaves the pauses out, so the speed and the time
// left do not change across a pause.
TEST(WindowTexts, WorkClockLeavesPausesOut) {
  struct Event {
    char kind;  // 'P' pause, 'R' resume
    std::int64_t atMs;
  };
  struct Case {
    const char* name;
    // Event times are absolute milliseconds; Start(1000) makes 1000 the zero of work time.
    std::vector<Event> events;  // after Start(1000)
    std::int64_t nowMs, workMs;
  } cases[] = {
      {"running", {}, 11000, 10000},
      {"paused now", {{'P', 6000}}, 20000, 5000},
      {"paused and resumed", {{'P', 6000}, {'R', 18000}}, 23000, 10000},
      {"two pauses", {{'P', 3000}, {'R', 4000}, {'P', 8000}, {'R', 10000}}, 12000, 8000},
      {"pause twice counts from the first", {{'P', 3000}, {'P', 5000}, {'R', 7000}}, 9000, 4000},
      {"resume while running changes nothing", {{'R', 5000}}, 6000, 5000},
      {"a clock before the start", {}, 500, 0},
  };
  // Worked case "two pauses": 3000-1000, plus 8000-4000, plus 12000-10000, gives 2000 + 4000 +
  // 2000 = 8000; a second Pause is ignored, and a time before the start gives 0.
  for (const Case& c : cases) {
    WorkClock clock;
    clock.Start(1000);
    for (const Event& e : c.events) (e.kind == 'P' ? clock.Pause(e.atMs) : clock.Resume(e.atMs));
    EXPECT_EQ(clock.WorkMs(c.nowMs), c.workMs) << c.name;
  }
  // 10 s of a 40 s file in 10 s of work, then 12 s paused, then 5 s more of
  // work for 5 s more media: the time left goes down from 0:30 to 0:25.
  WorkClock clock;
  clock.Start(0);
  // Speed is media seconds over work seconds, so 10/10 gives 1.0x, and 30 s of media left at 1.0x
  // reads 0:30.
  EXPECT_EQ(RateText(10'000'000, clock.WorkMs(10000) / 1000.0, 30'000'000, -1), "Speed: 1.0x   Left: 0:30");
  clock.Pause(10000);
  clock.Resume(22000);
  // WorkMs(27000) is 27 s minus the 12 s pause, or 15 s, for 15 s of media, so the speed stays
  // 1.0x.
  EXPECT_EQ(RateText(15'000'000, clock.WorkMs(27000) / 1000.0, 25'000'000, -1), "Speed: 1.0x   Left: 0:25");
}

TEST(WindowTexts, RowStateWhenATaskEnds) {
  struct Case {
    TerminateInfo info;
    const char* progress;
    const char* tooltip;
  } cases[] = {
      {{0, true, false, "", false, ""}, "100%", ""},
      {{1, true, false, "", true, "3.9 s of 8.0 s: the source ends early"}, "Incomplete",
       "3.9 s of 8.0 s: the source ends early"},
      {{0, false, true, "Could not open encoder", false, ""}, "Failed", "Could not open encoder."},
      {{2, false, false, "", false, ""}, "Stopped", ""},
  };
  for (const Case& c : cases) {
    // A failed task's tooltip gains a final point as in ErrorDisplayText, while an incomplete
    // run's note is used unchanged.
    const RowEndState state = RowEndStateOf(c.info);
    EXPECT_EQ(state.progress, c.progress);
    EXPECT_EQ(state.tooltip, c.tooltip) << c.progress;
  }
}

TEST(WindowTexts, NotAddedMessageListsEachFileWithItsReason) {
  // No refused files give no message at all.
  EXPECT_EQ(NotAddedText({}), "");
  // Each line is the file name, ": " and the reason, and a reason that already starts with the
  // full path does not repeat it.
  EXPECT_EQ(NotAddedText({{"/v/empty.mp4", "/v/empty.mp4: Invalid data found when processing input"}}),
            "This file was not added:\n\nempty.mp4: Invalid data found when processing input");
  std::vector<RefusedFile> many;
  for (int i = 0; i < 17; ++i) many.push_back({"/v/f" + std::to_string(i) + ".avi", "no streams"});
  const std::string text = NotAddedText(many);
  // The heading counts all 17 files in the plural form.
  EXPECT_EQ(text.rfind("These 17 files were not added:\n\nf0.avi: no streams\nf1.avi: no streams\n", 0), 0u) << text;
  EXPECT_NE(text.find("f14.avi"), std::string::npos);
  EXPECT_EQ(text.find("f15.avi"), std::string::npos);
  // Only f0 to f14, 15 files, are listed; the other 2 are summed up in the closing line.
  EXPECT_TRUE(text.ends_with("\n... and 2 more")) << text;
}

TEST(WindowTexts, VideoFormatIsTheStreamsCodec) {
  const std::string report =
      "Format Name: mov,mp4,m4a,3gp,3g2,mj2\r\nStream #0, 1/12800: Video: h264 (High) (avc1 / 0x31637661), "
      "yuv420p, 640x360\r\nStream #1, 1/44100: Audio: mp3 (0x0055), 44100 Hz, stereo\r\n";
  // The video codec text runs from "Video: " to the next comma, keeping the parentheses inside; a
  // report with no video stream gives an empty string.
  EXPECT_EQ(VideoFormatOfReport(report), "h264 (High) (avc1 / 0x31637661)");
  EXPECT_EQ(AudioFormatOfReport(report), "mp3 (0x0055)");
  EXPECT_EQ(VideoFormatOfReport("Stream #0, 1/44100: Audio: aac\r\n"), "");
}
