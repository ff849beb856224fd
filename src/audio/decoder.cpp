#include "audio/decoder.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/ffmpeg_on_demand.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace orvalin::audio {
namespace {

// Demuxer names as FFmpeg spells them ("mov" covers m4a).
constexpr const char* kFormatWhitelist = "mp3,flac,wav,mov";
constexpr const char* kCodecWhitelist =
    "mp3float,mp3,flac,aac,aac_fixed,alac,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_u8,pcm_alaw,"
    "pcm_mulaw";
constexpr AVCodecID kAllowedCodecs[] = {AV_CODEC_ID_MP3,       AV_CODEC_ID_FLAC,      AV_CODEC_ID_AAC,
                                        AV_CODEC_ID_ALAC,      AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE,
                                        AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F64LE,
                                        AV_CODEC_ID_PCM_U8,    AV_CODEC_ID_PCM_ALAW,  AV_CODEC_ID_PCM_MULAW};
// A wrong guess shows itself within a few packets; a real file decodes at once.
constexpr int kPrimePacketLimit = 64;
// Beyond these no real audio file goes; a header that claims more is damaged,
// and believing it makes the resampler allocate gigabytes.
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 32;
constexpr int kMaxBlockAlign = 1 << 20;

bool plausible(int sample_rate, int channels) {
  return sample_rate > 0 && sample_rate <= kMaxSampleRate && channels > 0 && channels <= kMaxChannels;
}

// A header as the demuxer read it: what it does not know yet is zero, and
// only what it claims beyond any real file counts against it.
bool implausible(const AVCodecParameters& p) {
  return p.sample_rate > kMaxSampleRate || p.sample_rate < 0 || p.ch_layout.nb_channels > kMaxChannels ||
         p.block_align < 0 || p.block_align > kMaxBlockAlign;
}

std::string av_error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* bytes = static_cast<ByteSource*>(opaque);
  std::int64_t n = bytes->read(buf, static_cast<std::size_t>(size));
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

std::int64_t seek_bytes(void* opaque, std::int64_t offset, int whence) {
  auto* bytes = static_cast<ByteSource*>(opaque);
  if (whence & AVSEEK_SIZE) return bytes->size().value_or(-1);
  return bytes->seek(offset, whence & ~AVSEEK_FORCE);
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct IoCloser {
  void operator()(AVIOContext* io) const {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

class FfmpegDecoder final : public Source {
 public:
  bool open(std::unique_ptr<ByteSource> bytes, std::string& why);

  std::size_t read(float* out, std::size_t frames) override;
  bool seek(Millis to) override;
  Millis position() const override {
    {
      std::lock_guard lock(seek_mutex_);
      if (seek_to_) return *seek_to_;
    }
    return Millis{frames_played_.load() * 1000 / kOutputRate};
  }
  ~FfmpegDecoder() override { av_channel_layout_uninit(&in_layout_); }
  std::optional<Millis> total_duration() const override { return total_; }

 private:
  // Decodes the next frame into pending_; false at the end of data or on a hard error.
  bool decode_more();
  // False when the frame's format cannot be converted (the track ends there).
  bool convert(const AVFrame* frame);
  // A resampler from this input format to the output format; false when none can be made.
  bool configure_resampler(int rate, AVSampleFormat format, const AVChannelLayout& layout);
  void apply_pending_seek();

  std::mutex mutex_;  // the demuxer and decoder state
  std::unique_ptr<ByteSource> bytes_;
  std::unique_ptr<AVIOContext, IoCloser> io_;
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  std::unique_ptr<AVFrame, FrameCloser> frame_;
  int stream_index_ = -1;
  AVRational time_base_{1, 1};
  std::optional<Millis> total_;
  bool input_done_ = false;  // demuxer reached the end; the codec is being drained
  bool finished_ = false;
  std::int64_t skip_until_pts_ = AV_NOPTS_VALUE;  // drops audio before a seek target

  // The resampler's input format: frames that differ (a stream that changes
  // rate or layout midway) get a new resampler.
  int in_rate_ = 0;
  AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout in_layout_{};

  // A seek waits here for the output thread, which alone touches the demuxer:
  // a read may be waiting for the network, and the caller must not wait with it.
  mutable std::mutex seek_mutex_;
  std::optional<Millis> seek_to_;

  std::vector<float> pending_;   // converted frames not yet handed out
  std::size_t pending_pos_ = 0;  // in samples
  std::atomic<std::int64_t> frames_played_{0};
};

bool FfmpegDecoder::open(std::unique_ptr<ByteSource> bytes, std::string& why) {
  bytes_ = std::move(bytes);
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferSize));
  if (!buffer) return why = "out of memory", false;
  io_.reset(avio_alloc_context(buffer, static_cast<int>(kReadBufferSize), 0, bytes_.get(), read_packet,
                               nullptr, seek_bytes));
  if (!io_) {
    av_free(buffer);
    return why = "out of memory", false;
  }

  AVFormatContext* fmt = avformat_alloc_context();
  if (!fmt) return why = "out of memory", false;
  fmt->pb = io_.get();
  fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "format_whitelist", kFormatWhitelist, 0);
  av_dict_set(&opts, "codec_whitelist", kCodecWhitelist, 0);
  int err = avformat_open_input(&fmt, nullptr, nullptr, &opts);
  av_dict_free(&opts);
  if (err < 0) return why = "open: " + av_error_text(err), false;  // fmt is freed on failure
  format_.reset(fmt);

  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
        implausible(*fmt->streams[i]->codecpar))
      return why = "implausible audio format", false;
  if ((err = avformat_find_stream_info(fmt, nullptr)) < 0)
    return why = "stream info: " + av_error_text(err), false;
  const AVCodec* codec = nullptr;
  stream_index_ = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream_index_ < 0 || !codec) return why = "no audio stream", false;
  AVStream* stream = fmt->streams[stream_index_];
  if (std::find(std::begin(kAllowedCodecs), std::end(kAllowedCodecs), stream->codecpar->codec_id) ==
      std::end(kAllowedCodecs))
    return why = std::string("codec not supported: ") + codec->name, false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (static_cast<int>(i) != stream_index_) fmt->streams[i]->discard = AVDISCARD_ALL;

  codec_.reset(avcodec_alloc_context3(codec));
  if (!codec_) return why = "out of memory", false;
  if ((err = avcodec_parameters_to_context(codec_.get(), stream->codecpar)) < 0)
    return why = "codec parameters: " + av_error_text(err), false;
  codec_->pkt_timebase = stream->time_base;
  if ((err = avcodec_open2(codec_.get(), codec, nullptr)) < 0)
    return why = "codec: " + av_error_text(err), false;
  if (!plausible(codec_->sample_rate, codec_->ch_layout.nb_channels)) return why = "no sample format", false;
  time_base_ = stream->time_base;
  if (!configure_resampler(codec_->sample_rate, codec_->sample_fmt, codec_->ch_layout))
    return why = "resampler", false;

  // A length guessed from the bit rate counts only the bytes that have arrived
  // (the demuxer sees the partial body as the whole file): over the final
  // length it is right again.
  const auto arriving = bytes_->arriving_size();
  if (arriving && fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE && fmt->bit_rate > 0) {
    total_ = Millis{av_rescale(*arriving, 8 * 1000, fmt->bit_rate)};
  } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
    total_ = Millis{fmt->duration / (AV_TIME_BASE / 1000)};
  } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    total_ = Millis{av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000})};
  }

  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!packet_ || !frame_) return why = "out of memory", false;

  // Decode the first audio now: content that merely resembles a supported
  // format fails here instead of reaching the speakers.
  if (!decode_more() || pending_.empty()) return why = "no decodable audio", false;
  return true;
}

bool FfmpegDecoder::configure_resampler(int rate, AVSampleFormat format, const AVChannelLayout& layout) {
  if (!plausible(rate, layout.nb_channels) || format == AV_SAMPLE_FMT_NONE) return false;
  AVChannelLayout out_layout = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* swr = nullptr;
  // FFmpeg 5 takes the layouts by non-const pointer but only reads them.
  if (swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, kOutputRate,
                          const_cast<AVChannelLayout*>(&layout), format, rate, 0, nullptr) < 0 ||
      swr_init(swr) < 0) {
    swr_free(&swr);
    return false;
  }
  swr_.reset(swr);
  in_rate_ = rate;
  in_format_ = format;
  av_channel_layout_uninit(&in_layout_);
  return av_channel_layout_copy(&in_layout_, &layout) == 0;
}

bool FfmpegDecoder::decode_more() {
  int bad_packets = 0;
  while (!finished_) {
    int err = avcodec_receive_frame(codec_.get(), frame_.get());
    if (err == 0) {
      if (skip_until_pts_ != AV_NOPTS_VALUE && frame_->pts != AV_NOPTS_VALUE) {
        std::int64_t end =
            frame_->pts + av_rescale_q(frame_->nb_samples, AVRational{1, frame_->sample_rate}, time_base_);
        if (end <= skip_until_pts_) {
          av_frame_unref(frame_.get());
          continue;
        }
      }
      std::size_t skip_frames = 0;
      if (skip_until_pts_ != AV_NOPTS_VALUE && frame_->pts != AV_NOPTS_VALUE &&
          frame_->pts < skip_until_pts_) {
        // The seek landed inside this frame: drop the part before the target.
        std::int64_t skip_ms = av_rescale_q(skip_until_pts_ - frame_->pts, time_base_, AVRational{1, 1000});
        skip_frames = static_cast<std::size_t>(skip_ms * kOutputRate / 1000);
      }
      skip_until_pts_ = AV_NOPTS_VALUE;
      std::size_t before = pending_pos_ < pending_.size() ? pending_.size() : 0;
      if (!convert(frame_.get())) {
        av_frame_unref(frame_.get());
        finished_ = true;
        break;
      }
      if (skip_frames > 0) {
        std::size_t start = std::max(before, pending_pos_);
        std::size_t drop = std::min(skip_frames * kOutputChannels, pending_.size() - start);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(start),
                       pending_.begin() + static_cast<std::ptrdiff_t>(start + drop));
      }
      av_frame_unref(frame_.get());
      if (pending_.size() > pending_pos_) return true;
      continue;
    }
    if (err == AVERROR_EOF) {
      finished_ = true;
      break;
    }
    if (err != AVERROR(EAGAIN)) {
      // A damaged frame: skip it, but give up on content that never decodes.
      if (++bad_packets > kPrimePacketLimit) finished_ = true;
      continue;
    }
    if (input_done_) {
      finished_ = true;
      break;
    }
    err = av_read_frame(format_.get(), packet_.get());
    if (err < 0) {
      input_done_ = true;
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == stream_index_) {
      if (avcodec_send_packet(codec_.get(), packet_.get()) < 0 && ++bad_packets > kPrimePacketLimit)
        finished_ = true;
    }
    av_packet_unref(packet_.get());
  }
  return false;
}

bool FfmpegDecoder::convert(const AVFrame* frame) {
  if (pending_pos_ >= pending_.size()) {
    pending_.clear();
    pending_pos_ = 0;
  }
  if (frame->sample_rate != in_rate_ || frame->format != in_format_ ||
      av_channel_layout_compare(&frame->ch_layout, &in_layout_) != 0) {
    // The old resampler would read the new frame's planes by the old layout.
    if (!configure_resampler(frame->sample_rate, static_cast<AVSampleFormat>(frame->format),
                             frame->ch_layout))
      return false;
  }
  int max_out = swr_get_out_samples(swr_.get(), frame->nb_samples);
  if (max_out <= 0) return true;
  std::size_t old = pending_.size();
  pending_.resize(old + static_cast<std::size_t>(max_out) * kOutputChannels);
  auto* dst = reinterpret_cast<std::uint8_t*>(pending_.data() + old);
  int got = swr_convert(swr_.get(), &dst, max_out, const_cast<const std::uint8_t**>(frame->extended_data),
                        frame->nb_samples);
  pending_.resize(old + static_cast<std::size_t>(std::max(got, 0)) * kOutputChannels);
  return true;
}

std::size_t FfmpegDecoder::read(float* out, std::size_t frames) {
  std::lock_guard lock(mutex_);
  apply_pending_seek();
  std::size_t done = 0;
  while (done < frames) {
    if (pending_pos_ >= pending_.size() && !decode_more()) break;
    std::size_t avail = (pending_.size() - pending_pos_) / kOutputChannels;
    std::size_t n = std::min(avail, frames - done);
    std::memcpy(out + done * kOutputChannels, pending_.data() + pending_pos_,
                n * kOutputChannels * sizeof(float));
    pending_pos_ += n * kOutputChannels;
    done += n;
  }
  frames_played_ += static_cast<std::int64_t>(done);
  return done;
}

bool FfmpegDecoder::seek(Millis to) {
  if (to.count() < 0) return false;
  std::lock_guard lock(seek_mutex_);
  seek_to_ = to;
  return true;
}

void FfmpegDecoder::apply_pending_seek() {
  std::optional<Millis> to;
  {
    std::lock_guard lock(seek_mutex_);
    to.swap(seek_to_);
  }
  if (!to) return;
  std::int64_t target = av_rescale_q(to->count(), AVRational{1, 1000}, time_base_);
  if (av_seek_frame(format_.get(), stream_index_, target, AVSEEK_FLAG_BACKWARD) < 0) return;
  avcodec_flush_buffers(codec_.get());
  swr_init(swr_.get());  // drops samples buffered for the old position
  pending_.clear();
  pending_pos_ = 0;
  input_done_ = false;
  finished_ = false;
  skip_until_pts_ = target;
  frames_played_ = to->count() * kOutputRate / 1000;
}

}  // namespace

std::unique_ptr<Source> make_decoder(std::unique_ptr<ByteSource> bytes, std::string* why) {
  if (!bytes) {
    if (why) *why = "no input";
    return nullptr;
  }
  std::string unavailable;
  if (!ffmpeg_ready(&unavailable)) {
    if (why) *why = unavailable;
    return nullptr;
  }
  // Bad input is an expected answer ("解码失败"), not something to spam the console with.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
  auto decoder = std::make_unique<FfmpegDecoder>();
  std::string reason;
  if (!decoder->open(std::move(bytes), reason)) {
    if (why) *why = reason;
    return nullptr;
  }
  return decoder;
}

}  // namespace orvalin::audio
