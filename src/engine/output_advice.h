// What a user can do about an output the libraries refused: which stream
// could not be used and why, appended to the engine's message for the
// refusal.
//
// Threads: plain functions, called from the engine thread; they only read
// the contexts given.
#pragma once

#include <string>
#include <vector>

extern "C" {
struct AVFormatContext;
}

namespace zelvo {

// After the muxer refused to write the header of oc: the streams whose
// codec the format cannot hold, else the parameters it was given.
std::string RefusedHeaderAdvice(const AVFormatContext* oc);

// After the options left an output without any stream: what the inputs
// hold, which the output's settings (its format's streams, or video or
// audio turned off) left out.
std::string NoStreamAdvice(const AVFormatContext* oc, const std::vector<const AVFormatContext*>& inputs);

}  // namespace zelvo
