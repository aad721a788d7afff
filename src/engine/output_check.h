// What a run wrote, measured per output stream, and the check of it against
// what the run was asked for: every stream kind (video, audio) received data
// and the outputs cover the kept range (the recording-time limit, else the
// rest of the input after its start).
//
// Threads: filled by the running thread at the end of the run; read after
// the terminate notification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/option_state.h"

namespace zelvo {

constexpr std::int64_t kUnknownTime = INT64_MIN;

// One output stream, with what its source stream gave.
struct WrittenStream {
  MediaKind kind = kVideo;
  bool encoded = false;               // re-encoded; false: copied
  std::int64_t packets = 0;           // packets handed to the muxer
  std::int64_t start = kUnknownTime;  // microseconds: earliest packet start written
  std::int64_t end = kUnknownTime;    // microseconds: latest packet end written
  std::int64_t sourcePackets = 0;     // packets read from the source stream
  std::int64_t sourceFrames = 0;      // frames decoded from them (encoded streams)
  std::int64_t decodeErrors = 0;      // source packets the decoder refused
};

struct WrittenOutput {
  std::string fileName;     // the final name
  std::string formatName;   // the muxer's short name
  std::int64_t bytes = -1;  // size of the closed file; -1 when no file is written (a protocol)
  std::vector<WrittenStream> streams;
};

struct WrittenReport {
  bool measured = false;          // a run reached its end and filled this
  std::vector<WrittenOutput> outputs;
  std::int64_t keptRange = -1;    // microseconds the outputs should cover; -1 unknown
};

// Why what was written falls short of what was asked, or empty when it does
// not: "no video: the source's video could not be decoded", "3.9 s of 8.0 s:
// the source ends early", "no output file written: ...". Several findings are
// joined by "; ".
std::string IncompleteReasonOf(const WrittenReport& report);

}  // namespace zelvo
