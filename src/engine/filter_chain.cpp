/*
 * Builds a video filter graph from a shape: a buffer source, then optional crop, scale and setsar
 * stages, then the user's filter description, then an optional fitting scale, then a buffer sink
 * that accepts the encoder's pixel format. Every library failure becomes an EngineException
 * through Fail. The graph is configured only after all of its filters are linked. ScaleCropBand
 * rescales a crop band when the picture size changes.
 */
#include "engine/filter_chain.h"

#include "engine/engine_exception.h"
#include "media/utils.h"

namespace zelvo {

namespace {

// If the library gives no text for the code, the message is the plain one with no detail.
[[noreturn]] void Fail(int ret) {
  char text[256] = "";
  if (ret < 0) lib::avutil.av_strerror(ret, text, sizeof text);
  throw EngineException(text[0] ? std::string("Error opening filters: ") + text : std::string("Error opening filters!"));
}

// Adds a filter after `last` and returns it.
AVFilterContext* Append(AVFilterGraph* graph, AVFilterContext* last, const char* filter, const std::string& args,
                        const char* name) {
  AVFilterContext* f = nullptr;
  // Links output pad 0 of last to input pad 0 of the new filter, so the new filter becomes the
  // tail of the chain.
  int r = lib::avfilter.avfilter_graph_create_filter(&f, lib::avfilter.avfilter_get_by_name(filter), name, args.c_str(),
                                                     nullptr, graph);
  if (r < 0) Fail(r);
  r = lib::avfilter.avfilter_link(last, 0, f, 0);
  if (r < 0) Fail(r);
  return f;
}

// Joins `from` to `to` through the user's filter description.
void ParseUserFilters(AVFilterGraph* graph, const std::string& filters, AVFilterContext* from, AVFilterContext* to) {
  AVFilterInOut* outputs = lib::avfilter.avfilter_inout_alloc();
  AVFilterInOut* inputs = lib::avfilter.avfilter_inout_alloc();
  // If either allocation fails, both lists are freed (freeing a null list is allowed) and the
  // failure is reported as out of memory.
  if (!outputs || !inputs) {
    lib::avfilter.avfilter_inout_free(&outputs);
    lib::avfilter.avfilter_inout_free(&inputs);
    Fail(AVERROR(ENOMEM));
  }
  // In the description, the "in" label reads from pad 0 of from and the "out" label writes to pad
  // 0 of to.
  outputs->name = lib::avutil.av_strdup("in");
  outputs->filter_ctx = from;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = lib::avutil.av_strdup("out");
  inputs->filter_ctx = to;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  // An empty description becomes the pass-through "null" filter, so from and to are still joined.
  // The parser may take over parts of the lists, so what remains is freed before the result is
  // checked.
  const int ret = lib::avfilter.avfilter_graph_parse_ptr(graph, filters.empty() ? "null" : filters.c_str(), &inputs,
                                                         &outputs, nullptr);
  lib::avfilter.avfilter_inout_free(&outputs);
  lib::avfilter.avfilter_inout_free(&inputs);
  if (ret < 0) Fail(ret);
}

}  // namespace

FilterChain BuildFilterChain(const FilterChainShape& shape) {
  FilterChain chain;
  chain.graph.reset(lib::avfilter.avfilter_graph_alloc());
  AVFilterGraph* graph = chain.graph.get();
  // A null graph from the allocator is reported as out of memory.
  if (!graph) Fail(AVERROR(ENOMEM));
  // Named arguments: the buffer source needs a time base, and the crop
  // filter's positional order is width, height, x, y.
  const std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", shape.width,
                                     shape.height, shape.format, shape.sar.num, shape.sar.den);
  // The source's time base is 1/1000000, so the timestamps fed into it are in microseconds.
  int ret = lib::avfilter.avfilter_graph_create_filter(&chain.source, lib::avfilter.avfilter_get_by_name("buffer"), "src",
                                                       srcArgs.c_str(), nullptr, graph);
  if (ret < 0) Fail(ret);
  ret = lib::avfilter.avfilter_graph_create_filter(&chain.sink, lib::avfilter.avfilter_get_by_name("buffersink"), "out",
                                                   nullptr, nullptr, graph);
  if (ret < 0) Fail(ret);
  // The sink is given the single format outFormat, so the graph converts pictures into it.
  const int formats[] = {shape.outFormat, AV_PIX_FMT_NONE};
  ret = lib::avutil.av_opt_set_bin(chain.sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                                   sizeof(formats[0]), AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) Fail(ret);
  AVFilterContext* last = chain.source;
  // Example: a 1920x1080 input with cropLeft 8 and cropRight 8 gives croppedW 1904. If scaleWidth
  // is 1904 and the heights match, no scale stage is added.
  const int croppedW = shape.width - shape.cropLeft - shape.cropRight, croppedH = shape.height - shape.cropTop - shape.cropBottom;
  if (shape.cropTop || shape.cropBottom || shape.cropLeft || shape.cropRight)
    last = Append(graph, last, "crop", Format("w=%d:h=%d:x=%d:y=%d", croppedW, croppedH, shape.cropLeft, shape.cropTop), "crop");
  const std::string scaleArgs = Format("sws_flags=%d:threads=%d", shape.swsFlags, shape.threads);
  // A scale stage is added only when the cropped size differs from the frame size; its arguments
  // are width:height, followed by the flags and threads.
  if (croppedW != shape.scaleWidth || croppedH != shape.scaleHeight)
    last = Append(graph, last, "scale", Format("%d:%d:", shape.scaleWidth, shape.scaleHeight) + scaleArgs, "scale");
  // The picture at the frame size has the pixel aspect the options give it
  // (frame size and aspect); the chain's own filters carry it on from there.
  if (shape.encoderSar.num > 0 && shape.encoderSar.den > 0)
    last = Append(graph, last, "setsar", Format("sar=%d/%d", shape.encoderSar.num, shape.encoderSar.den), "aspect");
  // Scalers the chain adds on its own get the same slice threads.
  graph->scale_sws_opts =
      lib::avutil.av_strdup(Format("flags=0x%X:threads=%d", static_cast<unsigned>(shape.swsFlags), shape.threads).c_str());
  // When an output size is set, a fit scale sits in front of the sink. The user's filters then end
  // at fit, and the output is outWidth x outHeight whatever size they produce.
  AVFilterContext* end = chain.sink;
  if (shape.outWidth > 0 && shape.outHeight > 0) {
    AVFilterContext* fit = nullptr;
    ret = lib::avfilter.avfilter_graph_create_filter(&fit, lib::avfilter.avfilter_get_by_name("scale"), "fit",
                                                     (Format("%d:%d:", shape.outWidth, shape.outHeight) + scaleArgs).c_str(),
                                                     nullptr, graph);
    if (ret < 0) Fail(ret);
    ret = lib::avfilter.avfilter_link(fit, 0, chain.sink, 0);
    if (ret < 0) Fail(ret);
    end = fit;
  }
  ParseUserFilters(graph, shape.userFilters, last, end);
  // Configuring negotiates formats and sizes over all links, so it must come after every filter is
  // linked; any scalers it inserts use scale_sws_opts.
  ret = lib::avfilter.avfilter_graph_config(graph, nullptr);
  if (ret < 0) Fail(ret);
  return chain;
}

// Example: a band of 10 at previous height 480, now 720, gives 720*10/480 = 15, and & ~1 makes it
// 14. When previous is 0 or less, the band is returned unchanged.
int ScaleCropBand(int size, int band, int previous) { return previous > 0 ? (size * band / previous) & ~1 : band; }

}  // namespace zelvo
