// What the fuzz targets share: the media libraries loaded once, a quiet
// engine log, and a scratch file per process on a memory file system that
// holds the input of one run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelvo::fuzz {

// Loads the media libraries (once); aborts when they cannot be loaded, since
// no input could then be tried.
void LoadLibrariesOnce();
// A path in a folder of this process (on /dev/shm when there is one).
std::string ScratchPath(const std::string& name);
// Writes the bytes to the path; false when that fails.
bool WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace zelvo::fuzz
