/*
 * Deletes the temporary outputs in a folder whose writing process has ended, and passes the check
 * for whether a final name has a temporary output on to the engine's temporary-output helpers.
 */
#include "component/temporary_outputs.h"

#include <filesystem>

#include "engine/temporary_output.h"

namespace zelvo {

namespace fs = std::filesystem;

std::vector<std::string> RemoveStaleTemporaryOutputs(const std::string& folder) {
  std::vector<std::string> removed;
  std::error_code ec;
  // Errors land in ec, so a folder that cannot be opened, or a failed step, ends the scan quietly
  // and returns what was removed so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string finalFileName;
    pid_t writer = 0;
    if (!ParseTemporaryOutputName(it->path().filename().string(), finalFileName, writer) || !WriterIsGone(writer)) continue;
    std::error_code removeError;
    if (it->is_regular_file(removeError) && fs::remove(it->path(), removeError)) removed.push_back(it->path().string());
  }
  return removed;
}

bool TemporaryOutputExistsFor(const std::string& finalName) { return TemporaryOutputExists(finalName); }

}  // namespace zelvo
