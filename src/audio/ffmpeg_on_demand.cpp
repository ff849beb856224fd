/*
 * Opens four FFmpeg libraries at run time and defines local functions with FFmpeg's own names that
 * pass each call on to them. A call to one of these functions goes through resolve(), which takes
 * the handle from libraries() and looks the symbol up; the pointer then stays in a static of that
 * function, so later calls cost only an indirect jump. The handles and the first opening error are
 * shared by all of them and set once. ffmpeg_ready() has to return true before any forwarded call,
 * because a lookup that fails ends the process.
 */
#include "audio/ffmpeg_on_demand.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

// Hidden: the program is linked with --export-dynamic (GTK's modules want it), and the
// definitions below, exported, would stand in for FFmpeg's own functions in the calls
// FFmpeg's libraries make to one another.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace orvalin::audio {
namespace {

// Passing the number through AV_STRINGIFY expands the version macro before it is quoted. With a
// major of 59, "avutil" gives the adjacent literals "lib" "avutil" ".so." "59", joined into
// libavutil.so.59.
#define ORVALIN_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

// In dependency order: each one's own dependencies are open before it.
enum Lib { kAvutil, kSwresample, kAvcodec, kAvformat, kLibCount };
// Indexed by Lib, so the entries must stay in the order of the enum. The major comes from the
// headers compiled against: a library of another major could lay out its structs differently, and
// the program reads their fields directly.
constexpr const char* kSonames[kLibCount] = {
    ORVALIN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    ORVALIN_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    ORVALIN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    ORVALIN_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

// The result of the single attempt to open everything. The handles are never closed, which keeps
// the function pointers cached by the forwarders valid until the process ends.
struct Libraries {
  // Null for the library that failed and for those after it, which are not tried.
  void* handles[kLibCount] = {};
  std::string error;  // empty when every library is open
};

// The static's initialiser runs once, on the first call, and threads arriving meanwhile wait for
// it to finish. A failure is kept as well: later calls report the same error without trying again,
// so libraries installed while the program runs are noticed only after a restart.
const Libraries& libraries() {
  static const Libraries libs = [] {
    Libraries l;
    // Stops at the first failure, so the error names the root cause. If swresample (1) cannot be
    // opened, avutil (0) stays open and entries 1 to 3 stay null.
    for (int i = 0; i < kLibCount && l.error.empty(); ++i) {
      // RTLD_NOW binds every function at once, so an unresolved symbol shows up here as an error
      // and not in the middle of decoding. RTLD_LOCAL keeps the libraries' symbols out of the
      // global scope.
      l.handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
      // Inside the one-time initialisation of `libs`: no other thread calls dlerror here.
      if (!l.handles[i]) l.error = dlerror();  // NOLINT(concurrency-mt-unsafe)
    }
    return l;
  }();
  return libs;
}

// Callers reach FFmpeg only after ffmpeg_ready() said yes; a symbol missing from the
// very version the program was built against is a broken installation.
template <class Fn>
Fn resolve(Lib lib, const char* name) {
  // Also opens the libraries if nothing has done so yet.
  const Libraries& l = libraries();
  // Searching through the handle covers that library and its dependencies, not the program itself,
  // so the forwarder of the same name cannot be found and end up calling itself.
  void* sym = l.handles[lib] ? dlsym(l.handles[lib], name) : nullptr;
  if (!sym) {
    // Tells the two failures apart: a library that did not open, with the loader's message, or an
    // open one without this symbol.
    std::fprintf(stderr, "FFmpeg: %s missing from %s: %s\n", name, kSonames[lib],
                 l.error.empty() ? "no such symbol" : l.error.c_str());
    // The forwarded functions have no common way to report this; some return void, others a
    // pointer or a count.
    std::abort();
  }
  // dlsym returns an object pointer; POSIX lets it be converted to a function pointer. Fn is the
  // type of the header's declaration, so the call matches it.
  return reinterpret_cast<Fn>(sym);
}

}  // namespace

// The first call does the opening and takes the time for it; later ones only read the stored
// result. `why` is left untouched on success and may be null.
bool ffmpeg_ready(std::string* why) {
  const Libraries& l = libraries();
  if (!l.error.empty() && why) *why = "FFmpeg unavailable: " + l.error;
  return l.error.empty();
}

}  // namespace orvalin::audio

// Each definition has the signature of FFmpeg's declaration above (the compiler holds
// them to it) and forwards to the real function, looked up on its first call.
#define ORVALIN_FORWARD(lib, ret, name, params, args)                                                \
  extern "C" ret name params {                                                                       \
    static const auto real = orvalin::audio::resolve<decltype(&::name)>(orvalin::audio::lib, #name); \
    return real args;                                                                                \
  }

// libavutil
ORVALIN_FORWARD(kAvutil, int, av_channel_layout_compare, (const AVChannelLayout* a, const AVChannelLayout* b),
                (a, b))
ORVALIN_FORWARD(kAvutil, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src),
                (dst, src))
ORVALIN_FORWARD(kAvutil, void, av_channel_layout_uninit, (AVChannelLayout * l), (l))
ORVALIN_FORWARD(kAvutil, void, av_dict_free, (AVDictionary * *m), (m))
ORVALIN_FORWARD(kAvutil, int, av_dict_set,
                (AVDictionary * *pm, const char* key, const char* value, int flags), (pm, key, value, flags))
ORVALIN_FORWARD(kAvutil, AVFrame*, av_frame_alloc, (void), ())
ORVALIN_FORWARD(kAvutil, void, av_frame_free, (AVFrame * *frame), (frame))
ORVALIN_FORWARD(kAvutil, void, av_frame_unref, (AVFrame * frame), (frame))
ORVALIN_FORWARD(kAvutil, void, av_free, (void* ptr), (ptr))
ORVALIN_FORWARD(kAvutil, void, av_freep, (void* ptr), (ptr))
ORVALIN_FORWARD(kAvutil, void, av_log_set_level, (int level), (level))
ORVALIN_FORWARD(kAvutil, void*, av_malloc, (size_t size), (size))
ORVALIN_FORWARD(kAvutil, int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))
ORVALIN_FORWARD(kAvutil, int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))
ORVALIN_FORWARD(kAvutil, int, av_strerror, (int errnum, char* errbuf, size_t errbuf_size),
                (errnum, errbuf, errbuf_size))

// libswresample
ORVALIN_FORWARD(kSwresample, int, swr_alloc_set_opts2,
                (SwrContext * *ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
                 int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                 int in_sample_rate, int log_offset, void* log_ctx),
                (ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
                 in_sample_rate, log_offset, log_ctx))
ORVALIN_FORWARD(kSwresample, int, swr_convert,
                (SwrContext * s, uint8_t** out, int out_count, const uint8_t** in, int in_count),
                (s, out, out_count, in, in_count))
ORVALIN_FORWARD(kSwresample, void, swr_free, (SwrContext * *s), (s))
ORVALIN_FORWARD(kSwresample, int, swr_get_out_samples, (SwrContext * s, int in_samples), (s, in_samples))
ORVALIN_FORWARD(kSwresample, int, swr_init, (SwrContext * s), (s))

// libavcodec
ORVALIN_FORWARD(kAvcodec, AVPacket*, av_packet_alloc, (void), ())
ORVALIN_FORWARD(kAvcodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
ORVALIN_FORWARD(kAvcodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
ORVALIN_FORWARD(kAvcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ORVALIN_FORWARD(kAvcodec, void, avcodec_flush_buffers, (AVCodecContext * avctx), (avctx))
ORVALIN_FORWARD(kAvcodec, void, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
ORVALIN_FORWARD(kAvcodec, int, avcodec_open2,
                (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options),
                (avctx, codec, options))
ORVALIN_FORWARD(kAvcodec, int, avcodec_parameters_to_context,
                (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
ORVALIN_FORWARD(kAvcodec, int, avcodec_receive_frame, (AVCodecContext * avctx, AVFrame* frame),
                (avctx, frame))
ORVALIN_FORWARD(kAvcodec, int, avcodec_send_packet, (AVCodecContext * avctx, const AVPacket* avpkt),
                (avctx, avpkt))

// libavformat
ORVALIN_FORWARD(kAvformat, int, av_find_best_stream,
                (AVFormatContext * ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
                 const AVCodec** decoder_ret, int flags),
                (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
ORVALIN_FORWARD(kAvformat, int, av_read_frame, (AVFormatContext * s, AVPacket* pkt), (s, pkt))
ORVALIN_FORWARD(kAvformat, int, av_seek_frame,
                (AVFormatContext * s, int stream_index, int64_t timestamp, int flags),
                (s, stream_index, timestamp, flags))
ORVALIN_FORWARD(kAvformat, AVFormatContext*, avformat_alloc_context, (void), ())
ORVALIN_FORWARD(kAvformat, void, avformat_close_input, (AVFormatContext * *s), (s))
ORVALIN_FORWARD(kAvformat, int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary** options),
                (ic, options))
ORVALIN_FORWARD(kAvformat, int, avformat_open_input,
                (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
                (ps, url, fmt, options))
ORVALIN_FORWARD(kAvformat, AVIOContext*, avio_alloc_context,
                (unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                 int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                 int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                 int64_t (*seek)(void* opaque, int64_t offset, int whence)),
                (buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek))
ORVALIN_FORWARD(kAvformat, void, avio_context_free, (AVIOContext * *s), (s))

#pragma GCC visibility pop
