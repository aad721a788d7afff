// The seven colour themes, numbered as the Skin menu lists them (the stored
// "skinIndex"): a palette and a style sheet each, applied application-wide so
// every window and dialog takes the current one.
//
// Threads: main thread.
#pragma once

#include <array>
#include <string_view>

class QApplication;

namespace zelvo::ui {

inline constexpr int kSkinCount = 7;
inline constexpr std::array<std::string_view, kSkinCount> kSkinNames = {"Default", "Gray",  "Orange",    "Purple",
                                                                      "Red",     "Green", "Light blue"};

// Applies theme index; an index outside 0..6 applies none (false).
bool ApplySkin(QApplication& app, int index);

}  // namespace zelvo::ui
