/*
 * Shared set-up of the fuzz targets: LoadLibrariesOnce loads the media libraries and quiets the
 * engine log once per process, and ScratchPath with WriteScratch give each target a file in a
 * per-process folder, which holds one input's bytes before the code under test opens it.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "media/engine_log.h"
#include "media/library_loader.h"

namespace zelvo::fuzz {

void LoadLibrariesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string error;
    if (!LoadMediaLibraries("", kPlayerLibraries, error)) {
      std::fprintf(stderr, "cannot load the media libraries: %s\n", error.c_str());
      std::abort();
    }
    // Nothing is shown; the library messages are still formatted and
    // filtered, as in the program.
    EngineLog& log = EngineLog::Logger();
    log.SetTriggerEventInMainThread(false);
    log.SetLogLevel(LogLevel::llQuiet);
  });
}

std::string ScratchPath(const std::string& name) {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps fuzzing processes that run at the same time from writing to the same
    // files.
    const fs::path d = base / ("zelvo-fuzz-" + std::to_string(::getpid()));
    // Errors are ignored here; a folder that could not be made shows up later as WriteScratch
    // returning false.
    fs::create_directories(d, ec);
    return d.string();
  }();
  return dir + "/" + name;
}

bool WriteScratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace zelvo::fuzz
