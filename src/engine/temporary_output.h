// Temporary output names. An output file is written under a temporary name
// in its folder and renamed to its final name once it is closed properly, so
// that a final name never holds a half-written file. A writer that dies (a
// kill, a crash, a power loss) leaves only the temporary file, whose name
// tells the final name and the writing process:
//
//   <folder>/.<final file name>.<process id>.zelvo-part
//
// Threads: free functions without shared state; any thread.
#pragma once

#include <string>
#include <sys/types.h>

namespace zelvo {

// The temporary name of finalName written by process writer.
std::string TemporaryOutputName(const std::string& finalName, pid_t writer);

// Whether fileName (a name without folder) is a temporary output name; then
// finalFileName (without folder) and writer are set.
bool ParseTemporaryOutputName(const std::string& fileName, std::string& finalFileName, pid_t& writer);

// Whether any process's temporary file for finalName exists in its folder.
bool TemporaryOutputExists(const std::string& finalName);

// Whether process pid is gone (no such process). A process of another user
// counts as alive.
bool WriterIsGone(pid_t pid);

}  // namespace zelvo
