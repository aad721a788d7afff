/*
 * Builds, recognizes and looks for temporary output names of the form folder/.name.pid.zelvo-part,
 * and tells whether the process a name points to still exists. TemporaryOutputName composes a
 * name, ParseTemporaryOutputName reverses it on a bare file name, and TemporaryOutputExists parses
 * every entry of the final name's folder with it.
 */
#include "engine/temporary_output.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

constexpr char kSuffix[] = ".zelvo-part";
// sizeof counts the closing NUL, hence the minus one.
constexpr size_t kSuffixLength = sizeof kSuffix - 1;

}  // namespace

std::string TemporaryOutputName(const std::string& finalName, pid_t writer) {
  const fs::path path(finalName);
  const std::string name = "." + path.filename().string() + "." + std::to_string(writer) + kSuffix;
  return (path.parent_path() / name).string();
}

bool ParseTemporaryOutputName(const std::string& fileName, std::string& finalFileName, pid_t& writer) {
  // At least a dot, one name character, a dot and one digit before the suffix.
  if (fileName.size() <= kSuffixLength + 3 || fileName[0] != '.' ||
      fileName.compare(fileName.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
    return false;
  const std::string inner = fileName.substr(1, fileName.size() - 1 - kSuffixLength);
  // The last dot, so a final name with dots survives: ".clip.v2.mp4.4321.zelvo-part" gives
  // "clip.v2.mp4" and 4321.
  const size_t dot = inner.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= inner.size()) return false;
  const std::string digits = inner.substr(dot + 1);
  // Nine digits at most keep the value below one billion, so it fits a pid_t.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  finalFileName = inner.substr(0, dot);
  writer = static_cast<pid_t>(std::atol(digits.c_str()));
  return writer > 0;
}

bool TemporaryOutputExists(const std::string& finalName) {
  const fs::path path(finalName);
  const std::string wanted = path.filename().string();
  std::error_code ec;
  // A bare file name means the current folder.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // An unreadable folder ends the loop with false instead of throwing.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string finalFileName;
    pid_t writer = 0;
    if (ParseTemporaryOutputName(it->path().filename().string(), finalFileName, writer) && finalFileName == wanted) return true;
  }
  return false;
}

// Signal 0 only probes; EPERM, another user's process, is not ESRCH and counts as alive.
bool WriterIsGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace zelvo
