// Outputs left unfinished by a program that ended abruptly. Conversions
// write into a temporary file in the output folder (see
// engine/temporary_output.h for its name) and rename it when the output is
// closed; a kill, crash or power loss leaves the temporary file behind.
//
// Threads: any thread; the file system is the only shared state.
#pragma once

#include <string>
#include <vector>

namespace zelvo {

// Removes the temporary outputs in folder whose writing process is gone
// (files of a running instance, this one included, stay). Returns the full
// paths of the files removed; a folder that cannot be read gives none.
std::vector<std::string> RemoveStaleTemporaryOutputs(const std::string& folder);

// Whether a temporary output of any process is being (or was) written for
// finalName: the name is taken.
bool TemporaryOutputExistsFor(const std::string& finalName);

}  // namespace zelvo
