// Whether the loaded media libraries can write a catalogue format: the muxer a
// conversion of it uses, and at least one encoder of each of its encoder
// lists. The format list greys a format that cannot be written, so that a user
// never starts a batch that can only fail.
//
// Main thread (reads the bound library tables, which the loader fills before
// any window is shown). When the libraries are not loaded nothing can be told:
// every format and item then counts as available.
#pragma once

#include <string>
#include <string_view>

#include "settings/format_catalogue.h"
#include "settings/ini_store.h"

namespace zelvo {

// Empty when the format can be written (or the libraries are not loaded);
// otherwise why not, as one sentence for a tooltip.
std::string FormatUnavailableReason(const CatalogueFormat& format);
std::string FormatUnavailableReason(const IniStore& formatIni, int code);

// Whether choosing the item (a display name of the video or audio encoder
// list) gives an encoder the libraries have; true for other lists.
bool EncoderItemAvailable(const CatalogueFormat& format, FormatParameter list, std::string_view item);

}  // namespace zelvo
