// The source reader over libavformat and libavcodec: the first video stream decoded to
// compact I420 samples (or I444 for a stream of full-size chroma that asks for it), the first
// audio stream to PCM (MfAudioTrack). Input comes through a custom AVIOContext, from a plain
// file (the platform's file functions) or from a byte stream (its Read and Seek; MfInput.h).
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/ImageSizeBudget.h"
#include "platform/fileio/FileIo.h"
#include "platform/mf/MfAudioTrack.h"
#include "platform/mf/MfInput.h"
#include "platform/mf/MfSamples.h"
#include "platform/mf/MfUnknown.h"
#include "platform/mf/Mfapi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zd_mf {
namespace {

constexpr int kIoBufferBytes = 32768;

// libavcodec's frame threads hand frames to each other through atomics of a library that a
// ThreadSanitizer build does not instrument, so it would take their hand-overs for races: such
// a build decodes on the reader's own thread alone (its callers' threads are still checked).
#if defined(__SANITIZE_THREAD__)
constexpr bool kFrameThreads = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kFrameThreads = false;
#else
constexpr bool kFrameThreads = true;
#endif
#else
constexpr bool kFrameThreads = true;
#endif

UINT64 Pair(std::uint32_t high, std::uint32_t low) { return static_cast<UINT64>(high) << 32 | low; }

// The decode threads of a movie's pictures: fewer for the largest, each of whose threads holds
// frames of its own.
int DecodeThreads(std::int64_t width, std::int64_t height) {
  const bool large = width * height > 3840LL * 2160;
  return kFrameThreads ? std::min(std::max(1, av_cpu_count()), large ? 2 : 4) : 1;
}

// The reference frames a stream of the codec may keep: for H.264 what its level lets a picture
// of its size keep (at most 16), for codecs without such a bound their most.
int ReferenceFrames(const AVCodecParameters& p) {
  switch (p.codec_id) {
    case AV_CODEC_ID_MJPEG:
      return 0;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
      return 2;
    case AV_CODEC_ID_VP8:
      return 3;
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
      return 8;
    case AV_CODEC_ID_H264: {
      // The largest decoded picture buffer of each level, in macroblocks.
      struct Level {
        int idc;
        std::int64_t macroblocks;
      };
      static constexpr Level kLevels[] = {{9, 396},      {10, 396},     {11, 900},     {12, 2376},    {13, 2376},
                                          {20, 2376},    {21, 4752},    {22, 8100},    {30, 8100},    {31, 18000},
                                          {32, 20480},   {40, 32768},   {41, 32768},   {42, 34816},   {50, 110400},
                                          {51, 184320},  {52, 184320},  {60, 696320},  {61, 696320},  {62, 696320}};
      const std::int64_t picture = ((std::int64_t{p.width} + 15) / 16) * ((std::int64_t{p.height} + 15) / 16);
      for (const Level& level : kLevels) {
        if (level.idc == p.level && picture > 0) return static_cast<int>(std::min<std::int64_t>(level.macroblocks / picture, 16));
      }
      return 16;
    }
    default:
      return 16;
  }
}

// A decoded frame's planes packed as compact I420 (or I444) at the first look into the buffer:
// a sample its reader's caller drops unseen (a late frame) costs no copy. It keeps a reference
// to the decoder's frame until then.
class FramePlanesBuffer final : public PoolBuffer {
 public:
  FramePlanesBuffer(std::shared_ptr<BlockPool> pool, std::size_t size, const AVFrame* frame, int width, int height,
                    bool fullChroma)
      : PoolBuffer(std::move(pool), size, false), frame_(av_frame_clone(frame)), width_(width), height_(height),
        fullChroma_(fullChroma) {}
  ~FramePlanesBuffer() override { av_frame_free(&frame_); }
  // False when the frame could not be referenced (no memory).
  bool Held() const { return frame_ != nullptr; }

 private:
  void Fill(BYTE* out) override {
    const int cw = fullChroma_ ? width_ : width_ / 2, ch = fullChroma_ ? height_ : height_ / 2;
    BYTE* u = out + static_cast<std::size_t>(width_) * height_;
    BYTE* v = u + static_cast<std::size_t>(cw) * ch;
    for (int y = 0; y < height_; ++y)
      std::memcpy(out + static_cast<std::size_t>(y) * width_, frame_->data[0] + y * frame_->linesize[0], width_);
    for (int y = 0; y < ch; ++y) {
      std::memcpy(u + static_cast<std::size_t>(y) * cw, frame_->data[1] + y * frame_->linesize[1], cw);
      std::memcpy(v + static_cast<std::size_t>(y) * cw, frame_->data[2] + y * frame_->linesize[2], cw);
    }
    av_frame_free(&frame_);
  }

  AVFrame* frame_;
  int width_, height_;
  bool fullChroma_;
};

class SourceReader final : public Unknown<IMFSourceReader>, public IZdMfLateFrames {
 public:
  ~SourceReader() {
    ClearQueues();
    delete audio_;
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
    if (io_ != nullptr) av_freep(&io_->buffer);
    avio_context_free(&io_);
    delete input_;
  }

  // The movie's picture streams within the room a movie load has (a size not known yet passes);
  // once probed, with the frame pool of their decoder.
  bool VideoSizesAllowed(bool probed) const {
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVStream* stream = format_->streams[i];
      const AVCodecParameters& p = *stream->codecpar;
      if (p.codec_type != AVMEDIA_TYPE_VIDEO || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
      if (!(probed ? ZdPlatformMovieSizeAllowed(p.width, p.height, ReferenceFrames(p), std::min(p.video_delay, 16),
                                                DecodeThreads(p.width, p.height))
                   : ZdMovieSizeAllowed(p.width, p.height))) {
        return false;
      }
    }
    return true;
  }

  HRESULT Open(Input* input) {
    input_ = input;
    ReadDeclaredEnd();
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, input_, ReadPacket, nullptr, SeekInput);
    if (io_ == nullptr) {
      av_free(buffer);
      return E_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    if (format_ == nullptr) return E_OUTOFMEMORY;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) {
      format_ = nullptr;  // freed by the failed open
      return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    }
    if (!VideoSizesAllowed(false)) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    // The probe decodes frames of streams whose sizes the container does not state: one thread,
    // and no frame beyond the picture budget is ever allocated.
    std::vector<AVDictionary*> probeOptions(format_->nb_streams, nullptr);
    for (AVDictionary*& options : probeOptions) {
      av_dict_set_int(&options, "max_pixels", kZdLargestImagePixels, 0);
      av_dict_set(&options, "threads", "1", 0);
    }
    const int probed = avformat_find_stream_info(format_, probeOptions.empty() ? nullptr : probeOptions.data());
    for (AVDictionary*& options : probeOptions) av_dict_free(&options);
    if (probed < 0 || !VideoSizesAllowed(true)) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (!WellFormedWave()) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVStream* stream = format_->streams[i];
      if (video_ < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
          (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0) {
        video_ = static_cast<int>(i);
      }
      if (audioStream_ < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audioStream_ = static_cast<int>(i);
    }
    if (audioStream_ >= 0) {
      // The MP4 family declares each track's length (its edit list), which ends the sound.
      audio_ = AudioTrack::Open(format_->streams[audioStream_], std::strstr(format_->iformat->name, "mp4") != nullptr,
                                video_ >= 0 ? format_->streams[video_] : nullptr);
      if (audio_ == nullptr) audioStream_ = -1;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) return E_OUTOFMEMORY;
    duration_ = format_->duration != AV_NOPTS_VALUE && format_->duration >= 0
                    ? av_rescale(format_->duration, 10000000, AV_TIME_BASE)
                    : -1;
    if (video_ < 0) return audioStream_ >= 0 ? S_OK : MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    AVStream* stream = format_->streams[video_];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    if (!OpenVideoDecoder(codec, 1)) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    // The planes of 4:2:0 are half the frame both ways: an odd size is cropped to even.
    width_ = stream->codecpar->width & ~1;
    height_ = stream->codecpar->height & ~1;
    if (width_ <= 0 || height_ <= 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    rate_ = stream->avg_frame_rate;
    if (rate_.num <= 0 || rate_.den <= 0) rate_ = stream->r_frame_rate;
    aspect_ = stream->sample_aspect_ratio;
    if (aspect_.num <= 0 || aspect_.den <= 0) aspect_ = AVRational{1, 1};
    start_ = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    fullRange_ = IsFullRange(static_cast<AVPixelFormat>(stream->codecpar->format), stream->codecpar->color_range);
    matrix_ = MatrixOf(stream->codecpar->color_space);
    fullChromaSource_ = HasFullChroma(static_cast<AVPixelFormat>(stream->codecpar->format));
    // A duration FFmpeg estimated from the first and last timestamps (program and transport
    // streams) can miss the last frames, whose presentation times the end of the file does not
    // carry: such a file is counted once, and its frames at the average rate are the floor.
    if (format_->duration_estimation_method == AVFMT_DURATION_FROM_PTS && rate_.num > 0 && rate_.den > 0) {
      std::int64_t frames = 0;
      while (av_read_frame(format_, packet_) >= 0) {
        if (packet_->stream_index == video_) ++frames;
        av_packet_unref(packet_);
      }
      const std::int64_t counted = av_rescale(frames * rate_.den, 10000000, rate_.num);
      if (counted > duration_) duration_ = counted;
      if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    }
    return S_OK;
  }

  ULONG AddRef() override { return Unknown<IMFSourceReader>::AddRef(); }
  ULONG Release() override { return Unknown<IMFSourceReader>::Release(); }
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (object != nullptr && ZdMfGuidEqual(id, IID_IZdMfLateFrames)) {
      AddRef();
      *object = static_cast<IZdMfLateFrames*>(this);
      return S_OK;
    }
    return Answer(id, {IID_IMFSourceReader}, object);
  }

  HRESULT SetDropBefore(LONGLONG time) override {
    dropBefore_ = time;
    return S_OK;
  }

  HRESULT GetKeyframeBefore(LONGLONG time, LONGLONG* keyTime) override {
    if (keyTime == nullptr) return E_INVALIDARG;
    *keyTime = -1;
    if (video_ < 0 || time < 0) return S_FALSE;
    AVStream* stream = format_->streams[video_];
    // The index may keep decode times, which run ahead of the presentation by up to the
    // stream's reordering delay (the most a keyframe read so far was shown after it was
    // decoded, or the decoder's delay in frames): a keyframe found that much before the time is
    // shown at or before it, and a seek to its index time and the delay lands on it (its
    // presentation lies within, the next keyframe's index time after).
    const int delay = std::max(stream->codecpar->video_delay, decoder_ != nullptr ? decoder_->has_b_frames : 0);
    const std::int64_t delayTime =
        std::max(delay > 0 && rate_.num > 0 && rate_.den > 0 ? av_rescale(delay * rate_.den, 10000000, rate_.num) : 0,
                 av_rescale_q(keyShift_, stream->time_base, AVRational{1, 10000000}));
    const std::int64_t stamp =
        av_rescale_q(std::max<std::int64_t>(0, time - delayTime), AVRational{1, 10000000}, stream->time_base) + start_;
    // Without AVSEEK_FLAG_ANY the search gives keyframes only.
    const int index = av_index_search_timestamp(stream, stamp, AVSEEK_FLAG_BACKWARD);
    const AVIndexEntry* entry = index >= 0 ? avformat_index_get_entry(stream, index) : nullptr;
    if (entry == nullptr || (entry->flags & AVINDEX_KEYFRAME) == 0) return S_FALSE;
    const std::int64_t at = av_rescale_q(entry->timestamp - start_, stream->time_base, AVRational{1, 10000000});
    *keyTime = std::clamp<std::int64_t>(at + delayTime, 0, time);
    return S_OK;
  }

  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    if (type == nullptr) return E_INVALIDARG;
    *type = nullptr;
    if (IsAudio(stream)) return AudioType(type);
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    IMFMediaType* made = nullptr;
    if (FAILED(MFCreateMediaType(&made))) return E_OUTOFMEMORY;
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    made->SetGUID(MF_MT_SUBTYPE, outputSet_ ? (fullChromaOut_ ? MFVideoFormat_I444 : MFVideoFormat_IYUV)
                                            : ZdMfFourCCSubtype(format_->streams[video_]->codecpar->codec_tag));
    made->SetUINT64(MF_MT_FRAME_SIZE, Pair(static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)));
    if (rate_.num > 0 && rate_.den > 0)
      made->SetUINT64(MF_MT_FRAME_RATE, Pair(static_cast<std::uint32_t>(rate_.num), static_cast<std::uint32_t>(rate_.den)));
    made->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO,
                    Pair(static_cast<std::uint32_t>(aspect_.num), static_cast<std::uint32_t>(aspect_.den)));
    if (outputSet_) made->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(width_));
    // The range of the frames read last (before the first, the stream's own): a frame of the
    // other range answers its read with MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED.
    made->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, fullRange_ ? MFNominalRange_0_255 : MFNominalRange_16_235);
    // Likewise the colour matrix, when the stream or its frames state one.
    if (matrix_ != 0) made->SetUINT32(MF_MT_YUV_MATRIX, matrix_);
    *type = made;
    return S_OK;
  }

  HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override {
    if (type == nullptr) return E_INVALIDARG;
    if (IsAudio(stream)) return SetAudioType(type);
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    GUID major{}, subtype{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !ZdMfGuidEqual(major, MFMediaType_Video))
      return MF_E_INVALIDMEDIATYPE;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) return MF_E_INVALIDMEDIATYPE;
    // I444 only for a stream whose chroma is full size: anything else would be made up.
    const bool fullChroma = ZdMfGuidEqual(subtype, MFVideoFormat_I444);
    if (!ZdMfGuidEqual(subtype, MFVideoFormat_IYUV) && !(fullChroma && fullChromaSource_))
      return MF_E_INVALIDMEDIATYPE;
    // Compact rows only: a stride, when given, is the width.
    UINT32 stride = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)) && stride != static_cast<UINT32>(width_))
      return MF_E_INVALIDMEDIATYPE;
    UINT64 size = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)) &&
        size != Pair(static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_)))
      return MF_E_INVALIDMEDIATYPE;
    // The pictures are wanted from now on (a reader of the sound alone never gets here): they
    // decode on libavcodec's frame threads, fewer for the largest pictures, each of whose
    // threads holds frames of its own.
    if (!outputSet_) {
      const int threads = DecodeThreads(width_, height_);
      const AVCodec* codec = avcodec_find_decoder(format_->streams[video_]->codecpar->codec_id);
      if (threads > 1 && !OpenVideoDecoder(codec, threads) && !OpenVideoDecoder(codec, 1)) return MF_E_INVALIDMEDIATYPE;
    }
    outputSet_ = true;
    fullChromaOut_ = fullChroma;
    return S_OK;
  }

  HRESULT SetCurrentPosition(REFGUID format, const PROPVARIANT& position) override {
    if (!ZdMfGuidEqual(format, GUID{}) || position.vt != VT_I8 || position.hVal < 0) return E_INVALIDARG;
    // The audio stream leads when it is the one being read.
    if (video_ < 0 || (AudioActive() && !outputSet_)) return SeekAudio(position.hVal);
    return SeekVideo(position.hVal);
  }

  HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp,
                     IMFSample** sample) override {
    if (streamFlags != nullptr) *streamFlags = 0;
    if (sample != nullptr) *sample = nullptr;
    if (IsAudio(stream)) return ReadAudioSample(actualStream, streamFlags, timestamp, sample);
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    if (sample == nullptr) return E_INVALIDARG;
    if (actualStream != nullptr) *actualStream = static_cast<DWORD>(video_);
    const int got = NextFrame();
    if (got <= 0) {
      NoteDataEnd();
      return NoSample(got, streamFlags);
    }
    const std::size_t lumaBytes = static_cast<std::size_t>(width_) * height_;
    const std::size_t bytes = fullChromaOut_ ? lumaBytes * 3 : lumaBytes * 3 / 2;
    const bool full = IsFullRange(static_cast<AVPixelFormat>(frame_->format), frame_->color_range);
    // A frame that states no matrix keeps the one before.
    const UINT32 matrix = MatrixOf(frame_->colorspace);
    if (full != fullRange_ || (matrix != 0 && matrix != matrix_)) {
      fullRange_ = full;
      if (matrix != 0) matrix_ = matrix;
      if (streamFlags != nullptr) *streamFlags |= MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED;
    }
    IMFMediaBuffer* buffer = PlanesOfFrame(bytes);
    if (buffer == nullptr) {
      av_frame_unref(frame_);
      if (streamFlags != nullptr) *streamFlags = MF_SOURCE_READERF_ERROR;
      return E_FAIL;
    }
    AVStream* video = format_->streams[video_];
    // A frame without a time (the last of an MPEG stream, whose reordered time the file does not
    // carry) follows the one before it by a frame.
    LONGLONG time;
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE)
      time = av_rescale_q(frame_->best_effort_timestamp - start_, video->time_base, AVRational{1, 10000000});
    else if (lastTime_ >= 0 && rate_.num > 0)
      time = lastTime_ + av_rescale(rate_.den, 10000000, rate_.num);
    else
      time = 0;
    lastTime_ = time;
    const LONGLONG duration =
        frame_->pkt_duration > 0 ? av_rescale_q(frame_->pkt_duration, video->time_base, AVRational{1, 10000000}) : 0;
    av_frame_unref(frame_);
    if (timestamp != nullptr) *timestamp = time;
    *sample = new Sample(buffer, time, duration);
    return S_OK;
  }

  HRESULT Flush(DWORD stream) override {
    if (IsAudio(stream)) {
      audio_->Flush();
      return S_OK;
    }
    if (!IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    avcodec_flush_buffers(decoder_);
    av_frame_unref(frame_);
    frameHeld_ = false;
    return S_OK;
  }

  HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT* value) override {
    if (value == nullptr) return E_INVALIDARG;
    // The audio stream's own length is this reader's extension (Mfapi.h).
    const bool audio = IsAudio(stream);
    if (stream != MF_SOURCE_READER_MEDIASOURCE && !audio) return MF_E_INVALIDSTREAMNUMBER;
    const std::int64_t length = audio ? audio_->DeclaredLength() : duration_;
    if (!ZdMfGuidEqual(key, MF_PD_DURATION) || length < 0) return MF_E_ATTRIBUTENOTFOUND;
    PropVariantInit(value);
    value->vt = VT_UI8;
    value->uhVal = static_cast<ULONGLONG>(length);
    return S_OK;
  }

  HRESULT GetStreamSelection(DWORD stream, BOOL* selected) override {
    if (selected == nullptr) return E_INVALIDARG;
    if (IsAudio(stream)) *selected = audioSelected_ ? TRUE : FALSE;
    else if (IsVideo(stream)) *selected = videoSelected_ ? TRUE : FALSE;
    else return MF_E_INVALIDSTREAMNUMBER;
    return S_OK;
  }

  HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
    const bool all = stream == kAllStreams;
    if (!all && !IsAudio(stream) && !IsVideo(stream)) return MF_E_INVALIDSTREAMNUMBER;
    if ((all || IsAudio(stream)) && audio_ != nullptr) audioSelected_ = selected != FALSE;
    if ((all || IsVideo(stream)) && video_ >= 0) videoSelected_ = selected != FALSE;
    return S_OK;
  }

 private:
  static constexpr DWORD kAllStreams = 0xFFFFFFFE;

  // A fresh video decoder (the old one freed) on `threads` threads; false when it cannot be made.
  bool OpenVideoDecoder(const AVCodec* codec, int threads) {
    avcodec_free_context(&decoder_);
    if (codec == nullptr) return false;
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr || avcodec_parameters_to_context(decoder_, format_->streams[video_]->codecpar) < 0)
      return false;
    decoder_->thread_count = threads;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    decoder_->max_pixels = kZdLargestImagePixels;
    frameHeld_ = false;
    draining_ = false;
    return avcodec_open2(decoder_, codec, nullptr) >= 0;
  }

  // A read that brought no sample: a failure of the stream (`got` < 0) or its end (0).
  static HRESULT NoSample(int got, DWORD* streamFlags) {
    if (streamFlags != nullptr) *streamFlags = got < 0 ? MF_SOURCE_READERF_ERROR : MF_SOURCE_READERF_ENDOFSTREAM;
    return got < 0 ? E_FAIL : S_OK;
  }

  // A WAVE file's PCM must come in blocks of one frame at a rate: the WAVE source refuses a
  // header that says otherwise, as the library's own WAVE reader does.
  bool WellFormedWave() const {
    if (std::strcmp(format_->iformat->name, "wav") != 0) return true;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
      const AVCodecParameters* p = format_->streams[i]->codecpar;
      const int bits = av_get_bits_per_sample(p->codec_id);
      if (p->codec_type != AVMEDIA_TYPE_AUDIO || bits <= 0) continue;
      if (p->sample_rate <= 0 || p->block_align != p->ch_layout.nb_channels * bits / 8) return false;
    }
    return true;
  }

  bool IsVideo(DWORD stream) const {
    return video_ >= 0 && (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM || stream == static_cast<DWORD>(video_));
  }
  bool IsAudio(DWORD stream) const {
    return audio_ != nullptr &&
           (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM || stream == static_cast<DWORD>(audioStream_));
  }
  // The streams whose packets are kept while the other is read: the video stream once its
  // output is set, the audio stream once selected or given an output type.
  bool VideoActive() const { return video_ >= 0 && videoSelected_ && outputSet_; }
  bool AudioActive() const { return audio_ != nullptr && (audioSelected_ || audioOutputSet_); }

  void ClearQueues() {
    for (std::deque<AVPacket*>* queue : {&videoQueue_, &audioQueue_}) {
      for (AVPacket* p : *queue) av_packet_free(&p);
      queue->clear();
    }
  }

  // The next packet of the stream into `out`: 1, 0 at the end of the container, -1 on failure.
  // Packets of the other stream are kept for it when it is active, else dropped.
  int NextPacket(int stream, AVPacket* out) {
    std::deque<AVPacket*>& queue = stream == video_ ? videoQueue_ : audioQueue_;
    if (!queue.empty()) {
      AVPacket* kept = queue.front();
      queue.pop_front();
      av_packet_move_ref(out, kept);
      av_packet_free(&kept);
      return 1;
    }
    for (;;) {
      const int read = av_read_frame(format_, out);
      if (read == AVERROR_EOF || (read < 0 && avio_feof(format_->pb))) return 0;
      if (read < 0) return -1;
      // A packet torn by the end of the data (a file cut short) would decode to a damaged
      // picture: the stream ends at the packet before it.
      if ((out->flags & AV_PKT_FLAG_CORRUPT) != 0 && avio_feof(format_->pb)) {
        av_packet_unref(out);
        tornAtEnd_ = true;
        return 0;
      }
      // How long a keyframe is shown after it is decoded: the index's times may be decode times.
      if (out->stream_index == video_ && (out->flags & AV_PKT_FLAG_KEY) != 0 && out->pts != AV_NOPTS_VALUE &&
          out->dts != AV_NOPTS_VALUE && out->pts - out->dts > keyShift_) {
        keyShift_ = out->pts - out->dts;
      }
      if (out->stream_index == stream) return 1;
      std::deque<AVPacket*>* other = nullptr;
      if (out->stream_index == video_ && VideoActive()) other = &videoQueue_;
      if (out->stream_index == audioStream_ && AudioActive()) other = &audioQueue_;
      if (other != nullptr) {
        AVPacket* kept = av_packet_alloc();
        if (kept == nullptr) {
          av_packet_unref(out);
          return -1;
        }
        av_packet_move_ref(kept, out);
        other->push_back(kept);
      } else {
        av_packet_unref(out);
      }
    }
  }

  PacketSource AudioPackets() {
    return [this](AVPacket* p) { return NextPacket(audioStream_, p); };
  }

  HRESULT AudioType(IMFMediaType** type) {
    IMFMediaType* made = nullptr;
    if (FAILED(MFCreateMediaType(&made))) return E_OUTOFMEMORY;
    made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (audioOutputSet_) {
      const UINT32 channels = static_cast<UINT32>(audio_->Channels());
      const UINT32 rate = static_cast<UINT32>(audio_->Rate());
      made->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
      made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
      made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
      made->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
      made->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
      made->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * 2 * rate);
    } else {
      // The coded stream, named by its codec.
      made->SetGUID(MF_MT_SUBTYPE, ZdMfFourCCSubtype(0x10000u + format_->streams[audioStream_]->codecpar->codec_id));
      made->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, static_cast<UINT32>(audio_->CodedChannels()));
      made->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, static_cast<UINT32>(audio_->CodedRate()));
    }
    *type = made;
    return S_OK;
  }

  // PCM only, 16 bits; the rate and channels are the stream's own (its first frame's).
  HRESULT SetAudioType(IMFMediaType* type) {
    GUID major{}, subtype{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || !ZdMfGuidEqual(major, MFMediaType_Audio))
      return MF_E_INVALIDMEDIATYPE;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || !ZdMfGuidEqual(subtype, MFAudioFormat_PCM))
      return MF_E_INVALIDMEDIATYPE;
    UINT32 bits = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) && bits != 16) return MF_E_INVALIDMEDIATYPE;
    audioSelected_ = true;
    if (!audio_->FixFormat(AudioPackets())) return MF_E_INVALIDMEDIATYPE;
    UINT32 value = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &value)) &&
        value != static_cast<UINT32>(audio_->Rate()))
      return MF_E_INVALIDMEDIATYPE;
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value)) &&
        value != static_cast<UINT32>(audio_->Channels()))
      return MF_E_INVALIDMEDIATYPE;
    audioOutputSet_ = true;
    return S_OK;
  }

  // The stamp that seeks to the stream's first packet: the first of its index when it has one
  // (an encoder's priming packets stamped before 0, which the decoder needs for the first
  // frame and the container trims again), else time 0 or an earlier start.
  static std::int64_t StartStamp(AVStream* stream, std::int64_t origin) {
    const std::int64_t start = std::min<std::int64_t>(origin, 0);
    if (avformat_index_get_entries_count(stream) > 0) {
      const AVIndexEntry* first = avformat_index_get_entry(stream, 0);
      if (first != nullptr && first->timestamp < start) return first->timestamp;
    }
    return start;
  }

  // Seeks so that the first block read starts at or before the position: the container's
  // seek lands on a packet near the position, and a block that starts after it sends the seek
  // further back, to the start at last.
  HRESULT SeekAudio(std::int64_t position) {
    AVStream* stream = format_->streams[audioStream_];
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    std::int64_t back = 0;
    for (int attempt = 0;; ++attempt) {
      const std::int64_t at = attempt >= 8 || position - back <= 0 ? 0 : position - back;
      const std::int64_t target = at == 0 ? StartStamp(stream, origin)
                                          : av_rescale_q(at, AVRational{1, 10000000}, stream->time_base) +
                                                std::max<std::int64_t>(origin, 0);
      if (av_seek_frame(format_, audioStream_, target, AVSEEK_FLAG_BACKWARD) < 0 &&
          av_seek_frame(format_, audioStream_, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0 &&
          (at != 0 || av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0)) {
        return E_FAIL;
      }
      ClearQueues();
      audio_->Flush();
      if (at == 0) return S_OK;
      const std::int64_t first = audio_->PeekTime(AudioPackets());
      if (first >= 0 && first <= position) return S_OK;
      back = back == 0 ? 5000000 : back * 2;
    }
  }

  // The end of the video's reads, the last sample read its last frame: when the data ran out
  // there (a packet torn by its end, or frames the index places past the input's last byte)
  // before the end its container declares, the file was cut short, and the presentation is as
  // long as the frames that are there. Only a length the container states counts; one
  // estimated from the data itself is the data's own.
  void NoteDataEnd() {
    if (lastTime_ < 0 || rate_.num <= 0 || rate_.den <= 0 ||
        format_->duration_estimation_method != AVFMT_DURATION_FROM_STREAM ||
        !(tornAtEnd_ || IndexPastData() || DeclaredEndPastData())) {
      return;
    }
    const AVStream* stream = format_->streams[video_];
    const std::int64_t declared = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
                                      ? av_rescale_q(stream->duration, stream->time_base, AVRational{1, 10000000})
                                      : duration_;
    const std::int64_t frame = av_rescale(rate_.den, 10000000, rate_.num);
    const std::int64_t real = lastTime_ + frame;
    // Half a frame short or less is the rounding of the stamps, not missing data.
    if (real + frame / 2 < declared && (duration_ < 0 || real < duration_)) duration_ = real;
  }

  // The end a RIFF file (AVI) declares in its first header, its size field and the 8 bytes
  // before the field's end; read before libavformat reads anything, the input put back at 0.
  void ReadDeclaredEnd() {
    std::uint8_t head[12] = {};
    int got = 0;
    while (got < 12) {
      const int n = input_->Read(head + got, 12 - got);
      if (n <= 0) break;
      got += n;
    }
    input_->Seek(0, SEEK_SET);
    if (got == 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
      declaredEnd_ = 8 + static_cast<std::int64_t>(head[4] | head[5] << 8 | head[6] << 16 |
                                                   static_cast<std::uint32_t>(head[7]) << 24);
    }
  }

  // Whether the input ends before the end its container declares for itself: an AVI cut exactly
  // between two chunks tears no packet, and its index (written at its end) is gone with the rest.
  bool DeclaredEndPastData() const {
    const std::int64_t size = avio_size(format_->pb);
    return declaredEnd_ > 0 && size > 0 && declaredEnd_ > size;
  }

  // Whether the container's index places a video frame's data past the input's last byte.
  bool IndexPastData() const {
    const std::int64_t size = avio_size(format_->pb);
    AVStream* stream = format_->streams[video_];
    const int entries = size > 0 ? avformat_index_get_entries_count(stream) : 0;
    for (int i = entries - 1; i >= 0; --i) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
      if (entry != nullptr && entry->pos + entry->size > size) return true;
    }
    return false;
  }

  // The reader's state after a jump in the container: no packet kept, the decoder empty, no
  // drop time.
  void AfterJump() {
    dropBefore_ = -1;
    tornAtEnd_ = false;
    ClearQueues();
    if (audio_ != nullptr) audio_->Flush();
    avcodec_flush_buffers(decoder_);
    av_frame_unref(frame_);
    frameHeld_ = false;
    draining_ = false;
    lastTime_ = -1;
  }

  // Back to the first packet: by bytes where the container reads from any byte (program and
  // transport streams, whose first keyframe is decoded before its presentation time), else by
  // the stream's first stamp.
  bool SeekVideoToStart() {
    AVStream* stream = format_->streams[video_];
    const bool bytes = (format_->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
                       format_->duration_estimation_method == AVFMT_DURATION_FROM_PTS;
    if (bytes && av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) >= 0) return true;
    const std::int64_t first = StartStamp(stream, start_);
    if (av_seek_frame(format_, video_, first, AVSEEK_FLAG_BACKWARD) >= 0 ||
        av_seek_frame(format_, video_, first, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0) {
      return true;
    }
    return av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
  }

  // Seeks so that the first frame decoded is the keyframe's at or before the position (100 ns
  // from the start): the container's seek goes by presentation or decode stamps, and in a
  // stream whose frames are decoded before they are shown it can land past the keyframe, where
  // the decoder drops every frame up to the next one. A first frame after the position sends
  // the seek further back, to the start at last. That frame is kept for the next read.
  HRESULT SeekVideo(std::int64_t position) {
    AVStream* stream = format_->streams[video_];
    std::int64_t back = 0;
    for (int attempt = 0;; ++attempt) {
      const std::int64_t at = attempt >= 8 || position - back <= 0 ? 0 : position - back;
      bool sought;
      if (at == 0) {
        sought = SeekVideoToStart();
      } else {
        const std::int64_t target = av_rescale_q(at, AVRational{1, 10000000}, stream->time_base) + start_;
        sought = av_seek_frame(format_, video_, target, AVSEEK_FLAG_BACKWARD) >= 0 ||
                 av_seek_frame(format_, video_, target, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
      }
      AfterJump();
      if (!sought) {
        if (at == 0) return E_FAIL;
        back = back == 0 ? 5000000 : back * 2;
        continue;
      }
      const int got = NextFrame();
      if (got > 0) {
        const bool timed = frame_->best_effort_timestamp != AV_NOPTS_VALUE;
        const std::int64_t first =
            timed ? av_rescale_q(frame_->best_effort_timestamp - start_, stream->time_base, AVRational{1, 10000000}) : 0;
        // From the start the first frame is whatever the stream begins with.
        if (at == 0 || first <= position) {
          frameHeld_ = true;
          return S_OK;
        }
      } else if (at == 0) {
        // Nothing decodes from the start (an empty or failing stream): the reads report it.
        AfterJump();
        SeekVideoToStart();
        return S_OK;
      }
      back = back == 0 ? 5000000 : back * 2;
    }
  }

  HRESULT ReadAudioSample(DWORD* actualStream, DWORD* streamFlags, LONGLONG* timestamp, IMFSample** sample) {
    if (sample == nullptr) return E_INVALIDARG;
    if (!audioOutputSet_) return MF_E_INVALIDREQUEST;
    if (actualStream != nullptr) *actualStream = static_cast<DWORD>(audioStream_);
    std::int64_t time = 0;
    const int got = audio_->Next(AudioPackets(), pcm_, time);
    if (got <= 0) return NoSample(got, streamFlags);
    auto* buffer = new MemoryBuffer(audioPool_, pcm_.size());
    std::memcpy(buffer->Data(), pcm_.data(), pcm_.size());
    const std::int64_t frames = static_cast<std::int64_t>(pcm_.size()) / (audio_->Channels() * 2);
    if (timestamp != nullptr) *timestamp = time;
    *sample = new Sample(buffer, time, av_rescale(frames, 10000000, audio_->Rate()));
    return S_OK;
  }

  // 1 with a frame in frame_, 0 at the end of the stream, -1 on a failure of the container.
  int NextFrame() {
    if (frameHeld_) {
      frameHeld_ = false;
      return 1;
    }
    for (;;) {
      const int received = avcodec_receive_frame(decoder_, frame_);
      if (received == 0) return 1;
      if (received == AVERROR_EOF) return 0;
      if (received != AVERROR(EAGAIN)) return -1;
      if (draining_) return 0;
      const int read = NextPacket(video_, packet_);
      if (read == 0) {
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (read < 0) return -1;
      // The frame threads take the setting with the packet each is given: a late frame that
      // nothing refers to is never decoded.
      decoder_->skip_frame = DroppedAsLate(*packet_) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      // A packet the decoder refuses is skipped, as players do with a damaged frame.
      avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
  }

  // Full-range (JPEG-style) frames: the JPEG formats, or a frame that says so.
  static bool IsFullRange(AVPixelFormat format, AVColorRange range) {
    return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
  }

  // The colour matrix a stream or frame states, as the platform names it; 0 when it states none
  // (or one the platform has no name for).
  static UINT32 MatrixOf(AVColorSpace space) {
    switch (space) {
      case AVCOL_SPC_BT709:
        return MFVideoTransferMatrix_BT709;
      case AVCOL_SPC_BT470BG:
      case AVCOL_SPC_SMPTE170M:
        return MFVideoTransferMatrix_BT601;
      case AVCOL_SPC_SMPTE240M:
        return MFVideoTransferMatrix_SMPTE240M;
      case AVCOL_SPC_BT2020_NCL:
        return MFVideoTransferMatrix_BT2020_10;
      default:
        return 0;
    }
  }

  // Planar YUV of 8 bits whose chroma is the frame's size (4:4:4).
  static bool HasFullChroma(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d != nullptr && d->nb_components >= 3 && d->log2_chroma_w == 0 && d->log2_chroma_h == 0 &&
           (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
  }

  // Whether the caller drops the packet's frame as late (its time before the drop time).
  bool DroppedAsLate(const AVPacket& packet) const {
    if (dropBefore_ < 0 || packet.pts == AV_NOPTS_VALUE) return false;
    const AVStream* video = format_->streams[video_];
    return av_rescale_q(packet.pts - start_, video->time_base, AVRational{1, 10000000}) < dropBefore_;
  }

  // The buffer of the frame in frame_ (`bytes` long), or null when it cannot be made. A frame in
  // the output's own layout is packed when the buffer is first looked into, any other converted
  // now (libswscale's context is the reader's).
  IMFMediaBuffer* PlanesOfFrame(std::size_t bytes) {
    const AVPixelFormat planar = fullChromaOut_ ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    const AVPixelFormat jpeg = fullChromaOut_ ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUVJ420P;
    if (frame_->format == planar || frame_->format == jpeg) {
      if (frame_->width < width_ || frame_->height < height_) return nullptr;
      auto* lazy = new FramePlanesBuffer(pool_, bytes, frame_, width_, height_, fullChromaOut_);
      if (lazy->Held()) return lazy;
      lazy->Release();
      return nullptr;
    }
    auto* buffer = new MemoryBuffer(pool_, bytes);
    if (PackPlanes(buffer->Data())) return buffer;
    buffer->Release();
    return nullptr;
  }

  // The frame as compact I420 (or I444) of the (even) output size, in the frame's own range
  // (the type tells which).
  bool PackPlanes(BYTE* out) {
    const AVFrame* source = frame_;
    AVFrame* converted = nullptr;
    const AVPixelFormat planar = fullChromaOut_ ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    const AVPixelFormat jpeg = fullChromaOut_ ? AV_PIX_FMT_YUVJ444P : AV_PIX_FMT_YUVJ420P;
    if (frame_->format != planar && frame_->format != jpeg) {
      scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                     frame_->width, frame_->height, planar, SWS_BICUBIC, nullptr, nullptr, nullptr);
      converted = av_frame_alloc();
      if (scaler_ == nullptr || converted == nullptr) {
        av_frame_free(&converted);
        return false;
      }
      // Only the chroma is resampled: the range stays the frame's.
      const int range = fullRange_ ? 1 : 0;
      const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
      sws_setColorspaceDetails(scaler_, coefficients, range, coefficients, range, 0, 1 << 16, 1 << 16);
      converted->format = planar;
      converted->width = frame_->width;
      converted->height = frame_->height;
      if (av_frame_get_buffer(converted, 0) < 0 ||
          sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, converted->data, converted->linesize) <
              0) {
        av_frame_free(&converted);
        return false;
      }
      source = converted;
    }
    const bool fits = source->width >= width_ && source->height >= height_;
    if (fits) {
      const int cw = fullChromaOut_ ? width_ : width_ / 2, ch = fullChromaOut_ ? height_ : height_ / 2;
      BYTE* u = out + static_cast<std::size_t>(width_) * height_;
      BYTE* v = u + static_cast<std::size_t>(cw) * ch;
      for (int y = 0; y < height_; ++y)
        std::memcpy(out + static_cast<std::size_t>(y) * width_, source->data[0] + y * source->linesize[0], width_);
      for (int y = 0; y < ch; ++y) {
        std::memcpy(u + static_cast<std::size_t>(y) * cw, source->data[1] + y * source->linesize[1], cw);
        std::memcpy(v + static_cast<std::size_t>(y) * cw, source->data[2] + y * source->linesize[2], cw);
      }
    }
    av_frame_free(&converted);
    return fits;
  }

  Input* input_ = nullptr;
  std::shared_ptr<BlockPool> pool_ = std::make_shared<BlockPool>();
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int video_ = -1;
  int width_ = 0, height_ = 0;
  AVRational rate_{0, 1}, aspect_{1, 1};
  std::int64_t start_ = 0;
  std::int64_t duration_ = -1;  // 100 ns
  LONGLONG lastTime_ = -1;      // the last sample's time
  LONGLONG dropBefore_ = -1;    // the caller's drop time (IZdMfLateFrames), -1 none
  bool fullRange_ = false;      // the range of the frames read last
  UINT32 matrix_ = 0;           // their colour matrix (an MFVideoTransferMatrix), 0 none stated
  bool outputSet_ = false;
  bool fullChromaSource_ = false;  // the stream's frames carry chroma of the frame's size
  bool fullChromaOut_ = false;     // the output is I444
  bool draining_ = false;
  bool frameHeld_ = false;  // frame_ holds the frame a seek decoded, the next read's
  bool tornAtEnd_ = false;  // the reads ended at a packet torn by the end of the data
  std::int64_t declaredEnd_ = -1;  // the end an AVI's RIFF header declares (bytes), -1 none
  std::int64_t keyShift_ = 0;      // the most a keyframe read was shown after its decode (stream time)
  // The audio half: the first audio stream's track, its kept packets and the video's.
  AudioTrack* audio_ = nullptr;
  int audioStream_ = -1;
  bool audioSelected_ = false;
  bool audioOutputSet_ = false;
  bool videoSelected_ = true;
  std::shared_ptr<BlockPool> audioPool_ = std::make_shared<BlockPool>();
  std::vector<std::uint8_t> pcm_;
  std::deque<AVPacket*> videoQueue_, audioQueue_;
};

HRESULT OpenReader(Input* input, IMFSourceReader** reader) {
  // The player reports failures through its results; FFmpeg's own lines stay off stderr.
  av_log_set_level(AV_LOG_QUIET);
  auto* made = new SourceReader();
  const HRESULT result = made->Open(input);
  if (FAILED(result)) {
    made->Release();
    return result;
  }
  *reader = made;
  return S_OK;
}

}  // namespace
}  // namespace zd_mf

HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes*, IMFSourceReader** reader) {
  if (reader == nullptr || url == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  const HANDLE file = CreateFileW(url, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  return zd_mf::OpenReader(new zd_mf::FileInput(file), reader);
}

HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** reader) {
  if (reader == nullptr || stream == nullptr) return E_INVALIDARG;
  *reader = nullptr;
  DWORD capabilities = 0;
  if (FAILED(stream->GetCapabilities(&capabilities)) || (capabilities & MFBYTESTREAM_IS_READABLE) == 0)
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
  return zd_mf::OpenReader(new zd_mf::ByteStreamInput(stream), reader);
}
