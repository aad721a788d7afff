// The picture rate of a source as it is shown, apart from the rate its
// container declares, and whether an output container keeps a time for
// every picture.
//
// Threads: plain functions; they read only what they are given.
#pragma once

#include <string>

extern "C" {
struct AVStream;
struct AVInputFormat;
struct AVOutputFormat;
}

namespace zelvo {

struct ShownRate {
  int num = 0, den = 0;          // pictures per second; 0/0 when the stream tells none
  // A stream whose pictures last unequally: the finest step of its picture
  // times (its nominal rate); 0/0 for a constant rate.
  int tickNum = 0, tickDen = 0;
  bool Variable() const { return tickNum > 0 && tickDen > 0; }
};

// The rate a conversion "as source" runs at. The nominal rate stands where
// it agrees with the average; where it is a time base (ASF declares 1/1000)
// or far above the average, the average stands; between the two the stream
// is taken as variable-rate, with its nominal rate as the tick. average
// (pictures per second, 0 when unknown) stands in for a stream that states
// none.
ShownRate ShownRateOf(const AVStream* st, double average);

// The average picture rate of video stream `index` of a file, measured over
// its first pictures by a demuxer of its own (the run's demuxer does not
// move); 0 when it cannot be told. For streams that state no average.
double MeasureAverageRate(const std::string& libraryName, const AVInputFormat* format, int index);

// Whether a muxer stores a time for each picture, so that pictures of
// unequal lengths keep them (Matroska, MP4 and the other ISO media files,
// FLV, MPEG-TS).
bool CarriesPictureTimes(const AVOutputFormat* format);

// Whether a muxer stores each picture's sound inside the picture's frame
// (DV): its sound must start with its pictures, there is no time to shift.
bool SoundInsidePictures(const AVOutputFormat* format);

}  // namespace zelvo
