// The notification ring: collapsing of repeated kinds, loss of the oldest.
#include <gtest/gtest.h>

#include <string>

#include "player/notification_ring.h"

namespace zelvo::player {
namespace {

// Entries as text: "s1" a state 1, "p500" a position 500, "q" quit.
Notification Parse(const std::string& e) {
  if (e[0] == 's') return {kNotifyState, std::stoi(e.substr(1)), 0};
  if (e[0] == 'p') return {kNotifyPosition, 0, std::stoll(e.substr(1))};
  return {kNotifyQuit, 0, 0};
}

std::string Text(const Notification& n) {
  if (n.Kind == kNotifyState) return "s" + std::to_string(n.State);
  if (n.Kind == kNotifyPosition) return "p" + std::to_string(n.Position);
  return "q";
}

TEST(NotificationRingTest, CollapsesRunsOfOneKindAndDropsTheOldestWhenFull) {
  const struct {
    std::vector<std::string> pushed;
    std::vector<std::string> popped;
  } cases[] = {
      {{}, {}},
      {{"s1"}, {"s1"}},
      {{"s1", "s2"}, {"s2"}},  // pause then resume: the resume alone
      {{"p1", "p2", "p3"}, {"p3"}},
      {{"s0", "p1", "p2", "s5"}, {"s0", "p2", "s5"}},
      {{"p1", "s1", "p2", "s2", "p3", "s4", "q"}, {"p1", "s1", "p2", "s2", "p3", "s4", "q"}},
      // Nine entries fit; a tenth pushes the oldest out.
      {{"p1", "s1", "p2", "s2", "p3", "s3", "p4", "s4", "p5", "s5"},
       {"s1", "p2", "s2", "p3", "s3", "p4", "s4", "p5", "s5"}},
      {{"p1", "s1", "p2", "s2", "p3", "s3", "p4", "s4", "p5", "s5", "p6", "s0"},
       {"s2", "p3", "s3", "p4", "s4", "p5", "s5", "p6", "s0"}},
  };
  for (const auto& c : cases) {
    NotificationRing ring;
    std::string trace;
    for (const auto& e : c.pushed) ring.Push(Parse(e)), trace += e + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> popped;
    Notification n;
    while (ring.Pop(n)) popped.push_back(Text(n));
    EXPECT_EQ(popped, c.popped);
    EXPECT_TRUE(ring.Empty());
  }
}

TEST(NotificationRingTest, CollapsingStartsAfreshOnceTheRingWasEmptied) {
  NotificationRing ring;
  Notification n;
  ring.Push({kNotifyState, 1, 0});
  ASSERT_TRUE(ring.Pop(n));
  ring.Push({kNotifyState, 2, 0});
  ring.Push({kNotifyState, 5, 0});
  ASSERT_TRUE(ring.Pop(n));
  EXPECT_EQ(n.State, 5);
  EXPECT_FALSE(ring.Pop(n));
}

}  // namespace
}  // namespace zelvo::player
