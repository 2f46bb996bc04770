// Media Foundation movies run on the movie clock like Theora movies: the clock's frame is the
// target, and the source reader is read forward to it (a step back or a wrap seeks). Each
// sample is copied into a Y plane and an interleaved UV plane, which become plane graphs for
// the device's YUV filter or an XRGB8 image for the software path. DirectShow
// (MovieDirectShow.cpp) has no filter graph here, so its open fails with its own log line.
#include "ZeDodSource/Windows/ZdMovieWin/ZdMovieWin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"
#include "ZeDodSource/Windows/ZdMovieWin/MovieDirectShow.h"
#include "ZeDodSource/Windows/ZdUseCStrmBaseFilter/MFByteStream.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiTable.h"
#include "ZeDodSource/ZdBaseImage/YuvConvert.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdMovie/MoviePlanes.h"
#include "ZeDodSource/ZdMovie/PlatformMovie.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "platform/base/ImageSizeBudget.h"

namespace ZeDod {

namespace {

int Started = 0;

// a x b / divisor with a 128-bit product, kept to 64 bits.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t divisor) {
  if (divisor == 0) return 0;
  std::uint32_t product[4], quotient[2];
  Mul64To128(a, b, product);
  Div128By64(product, divisor, quotient);
  return (static_cast<std::uint64_t>(quotient[1]) << 32) | quotient[0];
}

template <class T>
void ReleaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

bool ShaderUsable() { return Graphics_Backend_GetShaderModelVersion() > 199; }

PlatformMoviePlayer* Player(MovieRecord* movie) { return GetPlatformMoviePlayer(movie); }

bool HasReader(MovieRecord* movie) {
  const PlatformMoviePlayer* p = Player(movie);
  return p != nullptr && p->SourceReader != nullptr;
}

// The clock's rate: frames a second in 16.16.
std::uint64_t Rate16(const PlatformMoviePlayer& p) {
  return (static_cast<std::uint64_t>(p.RateNumerator) * 65536) / p.RateDenominator;
}

// Movie time at the start of a frame (the clock's first microsecond of it), in microseconds.
std::int64_t FrameStartUs(const PlatformMoviePlayer& p, int frame) { return MovieFrameStartUs(frame, Rate16(p)); }

// The frame the clock's movie time (microseconds) has reached.
std::uint64_t FrameOfTimeUs(const PlatformMoviePlayer& p, std::uint64_t us) { return MovieFrameOfTimeUs(us, Rate16(p)); }

void ClearDone(PlatformMoviePlayer& p) {
  p.RgbDone = 0;
  p.PlanesDone = 0;
}

// Decodes what the device shows: planes when its shaders convert frames of this size, else the
// RGB image.
int DecodeShown(MovieRecord* movie) {
  const PlatformMoviePlayer& p = *Player(movie);
  const bool planes = MovieFrameConvertsOnDevice(ShaderUsable(), p.YWidth, p.YHeight) && !p.PlanesDisabled;
  return DecodeMediaFoundationFrame(movie, planes ? 0 : 1, planes ? 1 : 0, 0);
}

// The range and colour matrix of the reader's current output type (at open; the decode thread
// follows the changes).
void ReadFrameColour(PlatformMoviePlayer& p) {
  bool full = false, bt709 = false;
  ReadReaderColour(p.SourceReader, &full, &bt709);
  p.FullRange = full;
  p.Bt709 = bt709;
}

void FreePlayer(PlatformMoviePlayer* p) {
  if (p == nullptr) return;
  // The thread reads through the reader: it ends first.
  delete p->Decoder;
  p->Decoder = nullptr;
  ReleaseGraph(*p);
  ReleaseCom(p->OutputType);
  ReleaseCom(p->CurrentType);
  ReleaseCom(p->SourceReader);
  if (p->ByteStream != nullptr) {
    p->ByteStream->Close();
    p->ByteStream->Release();
    p->ByteStream = nullptr;
  }
  if (p->File != 0) LowLevelFileClose(p->File);
  p->File = 0;
  if (p->Sound > 0) DeleteSoundHandle(p->Sound);
  p->Sound = -1;
  std::free(p->FrameBuffer);
  std::free(p->YPlane);
  std::free(p->UVPlane);
  std::free(p);
}

// A reader over the archive member (or any file the URL route could not read) through the
// library's own stream functions.
HRESULT OpenReaderOverStream(PlatformMoviePlayer& p, const char16_t* path) {
  if (WinApiTable.MFCreateSourceReaderFromByteStreamFunc == nullptr) return E_FAIL;
  p.File = LowLevelFileOpen(path, 0);
  if (p.File == 0) return E_FAIL;
  LowLevelFileSeek(p.File, 0, SEEK_END);
  const std::int64_t size = LowLevelFileTell(p.File);
  LowLevelFileSeek(p.File, 0, SEEK_SET);
  p.Source = StreamSource{GetFileStreamFunctions(), reinterpret_cast<void*>(p.File)};
  p.ByteStream = CreateMFByteStream(&p.Source, size);
  if (p.ByteStream == nullptr) return E_FAIL;
  if (FAILED(StartMFByteStreamReader(p.ByteStream))) return E_FAIL;
  return WinApiTable.MFCreateSourceReaderFromByteStreamFunc(p.ByteStream, nullptr, &p.SourceReader);
}

int OpenMediaFoundation(MovieRecord* movie, PlatformMoviePlayer& p, int* outWidth, int* outHeight) {
  p.LastSampleTime = -1;
  p.LastSampleFrame = -1;
  if (WinApiTable.MFStartupFunc == nullptr || WinApiTable.MFCreateSourceReaderFromURLFunc == nullptr ||
      WinApiTable.MFCreateMediaTypeFunc == nullptr) {
    return -1;
  }
  if (!Started) {
    if (FAILED(WinApiTable.MFStartupFunc(MF_VERSION, MFSTARTUP_FULL))) return -1;
    Started = 1;
  }
  const char16_t* path = movie->Platform.Path;
  if (FAILED(WinApiTable.MFCreateSourceReaderFromURLFunc(path, nullptr, &p.SourceReader))) {
    p.SourceReader = nullptr;
    if (FAILED(OpenReaderOverStream(p, path))) return -1;
  }
  IMFSourceReader* reader = p.SourceReader;
  if (FAILED(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &p.CurrentType))) return -1;
  UINT64 value = 0;
  if (FAILED(p.CurrentType->GetUINT64(MF_MT_FRAME_SIZE, &value))) return -1;
  p.FrameWidth = static_cast<unsigned>(value >> 32);
  p.FrameHeight = static_cast<unsigned>(value & 0xFFFFFFFF);
  if (FAILED(p.CurrentType->GetUINT64(MF_MT_FRAME_RATE, &value))) return -1;
  p.RateNumerator = static_cast<unsigned>(value >> 32);
  p.RateDenominator = static_cast<unsigned>(value & 0xFFFFFFFF);
  if (FAILED(p.CurrentType->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &value))) value = (1ull << 32) | 1;
  p.AspectNumerator = static_cast<unsigned>(value >> 32);
  p.AspectDenominator = static_cast<unsigned>(value & 0xFFFFFFFF);
  if (FAILED(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &p.Duration))) return -1;
  movie->StopPosition = static_cast<std::int64_t>(p.Duration.uhVal);
  // Every formula of the clock divides by the rate's terms and the frame count.
  if (p.RateNumerator == 0 || p.RateDenominator == 0 || p.FrameWidth < 2 || p.FrameHeight < 2) return -1;
  // Frames beyond the picture budget are never decoded (the reader refuses them itself too).
  if (!ZdMovieSizeAllowed(p.FrameWidth, p.FrameHeight)) return -1;
  p.TotalFrames = static_cast<int>(MulDiv(p.Duration.uhVal, p.RateNumerator,
                                          static_cast<std::uint64_t>(p.RateDenominator) * 10000000ull));
  if (p.TotalFrames <= 0) return -1;

  if (FAILED(WinApiTable.MFCreateMediaTypeFunc(&p.OutputType))) return -1;
  IMFMediaType* out = p.OutputType;
  out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  out->SetUINT32(MF_MT_DEFAULT_STRIDE, p.FrameWidth);
  out->SetUINT64(MF_MT_FRAME_RATE, static_cast<UINT64>(p.RateNumerator) << 32 | p.RateDenominator);
  out->SetUINT64(MF_MT_FRAME_SIZE, static_cast<UINT64>(p.FrameWidth) << 32 | p.FrameHeight);
  out->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  out->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, static_cast<UINT64>(p.AspectNumerator) << 32 | p.AspectDenominator);
  // A 4:4:4 movie keeps its colour resolution: the reader gives I444 for such a stream only
  // (it refuses the type for any other), and I420 would halve the chroma both ways.
  out->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_I444);
  p.FullChroma = SUCCEEDED(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, out)) ? 1 : 0;
  if (p.FullChroma == 0) {
    out->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
    if (FAILED(reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, nullptr, out))) return -1;
  }
  ReadFrameColour(p);

  p.FrameTime = static_cast<std::int64_t>(
      MulDiv(p.RateDenominator, 10000000ull, p.RateNumerator));
  const int width = static_cast<int>(p.FrameWidth), height = static_cast<int>(p.FrameHeight);
  BaseImage& frame = movie->PlatformFrame;
  frame = BaseImage{};
  SetupXrgb8Format(&frame.Format);
  frame.Width = width;
  frame.Height = height;
  frame.Pitch = (width * 4 + 15) & ~15;
  p.FrameBuffer = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(frame.Pitch) * height, 1));
  p.YWidth = width, p.YHeight = height, p.YPitch = (width + 15) & ~15;
  if (p.FullChroma != 0)
    p.UVWidth = width, p.UVHeight = height, p.UVPitch = (width * 2 + 15) & ~15;
  else
    p.UVWidth = width / 2, p.UVHeight = height / 2, p.UVPitch = (width + 15) & ~15;
  p.YPlane = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(p.YPitch) * p.YHeight, 1));
  p.UVPlane = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(p.UVPitch) * p.UVHeight, 1));
  if (p.FrameBuffer == nullptr || p.YPlane == nullptr || p.UVPlane == nullptr) return -1;
  frame.Data = p.FrameBuffer;
  movie->PlatformFrameNotOwned = 1;
  movie->FrameImageKind = 0;
  movie->Speed = 1.0;
  movie->TotalFrames = p.TotalFrames;
  movie->FramesPerSecond = static_cast<double>(p.RateNumerator) / p.RateDenominator;
  movie->TotalTimeMs = static_cast<int>(1000.0 / movie->FramesPerSecond * p.TotalFrames);
  if (outWidth != nullptr) *outWidth = width;
  if (outHeight != nullptr) *outHeight = height;
  // The sound track, read by the Media Foundation decoder only and kept through a deletion of
  // every sound.
  SoundLoadParams sound{};
  InitSoundLoadParams(&sound);
  sound.KeepOnDeleteAll = 1;
  sound.DecoderMovieAudio = 1;
  sound.DecoderSkipMask = -65;
  sound.CreateType = 3;
  p.Sound = LoadSoundFileWithParams(&sound, path, 0, 0);
  if (p.Sound < 0) p.Sound = -1;
  // The player owns the handle (FreePlayer deletes it); the record's own is the Theora track's.
  movie->Sound = -1;
  if (p.Sound >= 0) {
    p.SoundLengthMs = static_cast<int>(GetSoundTotalTimeMs(p.Sound) & 0xFFFFFFFF);
    p.SoundFrequency = GetSoundFrequency(p.Sound);
  }
  PROPVARIANT track{};
  p.SoundTrackLength = SUCCEEDED(reader->GetPresentationAttribute(
                           MF_SOURCE_READER_FIRST_AUDIO_STREAM, MF_PD_DURATION, &track))
                           ? static_cast<std::int64_t>(track.uhVal)
                           : -1;
  ClearDone(p);
  p.SoundLonger = 0;
  p.TargetFrame = 0;
  p.WaitForFrame = 1;
  // From here on the reader is the decode thread's.
  const MovieDecodeLayout layout{p.SourceReader, p.YWidth,   p.YHeight,          p.YPitch,        p.UVWidth,
                                 p.UVHeight,     p.UVPitch,  p.FullChroma != 0,  p.RateNumerator, p.RateDenominator,
                                 p.FrameTime,    p.FullRange != 0, p.Bt709 != 0};
  p.Decoder = new MovieDecodeThread(layout);
  if (!p.Decoder->Start()) return -1;
  return DecodeShown(movie) < 0 ? -1 : 0;
}

bool HasGraph(MovieRecord* movie) {
  const PlatformMoviePlayer* p = Player(movie);
  return p != nullptr && p->SourceReader == nullptr && p->GraphBuilder != nullptr;
}

// Reads how far a sound that loops by itself plays from the movie time `us`, counted round the
// loop (a sound a little early has wrapped already, one a little late not yet): the sound's
// position minus the picture's time, in microseconds. False when there is no reading (no sound,
// or it is not playing).
bool LoopSoundApart(const PlatformMoviePlayer& p, std::int64_t us, std::int64_t* apartUs) {
  if (p.Sound < 0 || IsSoundHandlePlaying(p.Sound) != 1) return false;
  const std::int64_t at = GetSoundPositionMs(p.Sound);
  const std::int64_t loopUs = FrameStartUs(p, p.TotalFrames);
  if (at < 0 || loopUs <= 0) return false;
  std::int64_t apart = (at * 1000 - us) % loopUs;
  if (apart < 0) apart += loopUs;
  if (apart > loopUs / 2) apart -= loopUs;
  *apartUs = apart;
  return true;
}

// The reader to a position (100 ns). A seek sets the clock to the frame found there and the
// sound follows. A wrap keeps the clock's time past the wrap (the picture stays on the sound's
// samples, loop after loop); a sound that loops by itself has wrapped on its own and plays on
// untouched (a sound that has run away from its picture is met by the picture's clock at the
// wrap, UpdatePlatformMovieFrame: stopping it to move it would leave the output silent for as
// long as the move takes), a shorter one starts again from its start.
int MoveReaderTo(MovieRecord* movie, PlatformMoviePlayer& p, int frame, LONGLONG hns, bool wrap = false) {
  // The decode thread moves the reader; the frames it read before are never shown. A move to
  // the frame already held (a picture's show seeks its movie to the start it stands on) keeps
  // it and the frames read after it: the reader would only decode them again.
  if (hns < 0) return -1;
  p.WaitsForSound = 0;
  if (frame != p.LastSampleFrame || p.LastSampleFrame < 0) {
    p.Decoder->Seek(frame, hns);
    p.LastSampleTime = -1;
    p.LastSampleFrame = -1;
    ClearDone(p);
    // A seek starts a show of its frame, which is waited for; a wrap goes on showing the loop's
    // last frame until the next loop's first is ready.
    p.WaitForFrame = wrap ? 0 : 1;
  }
  p.TargetFrame = frame;
  if (!wrap) movie->PlayTime = FrameStartUs(p, frame);
  const bool running = movie->Playing && !movie->Stopped;
  if (wrap) {
    if (running && !movie->SoundLoops) PlaySoundHandle(p.Sound, 1, 1);
    if (!running || !movie->SoundLoops || p.Sound < 0) return 0;
    // Only a looping sound that no longer plays (its stream ended on a failed read, say), or
    // one too far off for the picture to meet it, is started again at the picture's time.
    if (IsSoundHandlePlaying(p.Sound) == 1 && !p.Drift.Drifted(movie->LastClock)) return 0;
  } else if (running && MovieSoundPlaysAt(p.Sound, movie->PlayTime, FrameStartUs(p, 1))) {
    return 0;
  }
  p.Drift.Reset();
  if (running) StopSoundHandle(p.Sound);
  if (p.Sound >= 0) SetSoundPositionMs(p.Sound, movie->PlayTime / 1000);
  // A seek's frame may take a while to come: its sound starts with it, as its clock does.
  if (running && p.WaitForFrame != 0 && !wrap) p.SoundAtFrame = 1;
  else if (running) PlaySoundHandle(p.Sound, MovieSoundPlayType(movie), 0);
  return 0;
}

// The frame a show waited for is there (or none can come): the clock reads from now on, so the
// wait is no play time - the time read at once is the frame's, and the movie goes on from it -
// and a sound held for the frame starts with it.
void StartAtSoughtFrame(MovieRecord* movie, PlatformMoviePlayer& p) {
  movie->LastClock = GetMovieClockMicroseconds();
  if (p.SoundAtFrame == 0) return;
  p.SoundAtFrame = 0;
  if (movie->Playing && !movie->Stopped) PlaySoundHandle(p.Sound, MovieSoundPlayType(movie), 0);
}

// A file cut short (its data ends before the length its container declares) is found when the
// decode thread's reads end: the reader then gives the presentation's real length, which the
// movie takes from here on. It ends at its last whole frame, its length and time read the real
// ones, and its record keeps the finding for the one report the game makes of it. The thread
// touches the reader only after a seek, which this thread posts: once it has ended, the reader
// is this thread's to ask.
void FollowDataEnd(MovieRecord* movie, PlatformMoviePlayer& p) {
  if (p.Decoder == nullptr || !p.Decoder->HasReady(std::numeric_limits<int>::max())) return;
  PROPVARIANT duration{};
  if (FAILED(p.SourceReader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration)) ||
      duration.uhVal >= p.Duration.uhVal) {
    return;
  }
  // The nearest whole frame: the length is the last frame's time and one frame, each rounded.
  const std::uint64_t frames =
      MulDiv(duration.uhVal + static_cast<std::uint64_t>(p.FrameTime / 2), p.RateNumerator,
             static_cast<std::uint64_t>(p.RateDenominator) * 10000000ull);
  p.Duration = duration;
  p.TotalFrames = static_cast<int>(std::clamp<std::uint64_t>(frames, 1, static_cast<std::uint64_t>(p.TotalFrames)));
  movie->StopPosition = static_cast<std::int64_t>(duration.uhVal);
  movie->TotalFrames = p.TotalFrames;
  movie->TotalTimeMs = static_cast<int>(1000.0 / movie->FramesPerSecond * p.TotalFrames);
  movie->DataCutShort = 1;
  // The clock may have run past the last frame before the thread found the end.
  if (p.TargetFrame > p.TotalFrames - 1) p.TargetFrame = p.TotalFrames - 1;
  // A seek past the real end (a restored position) found no frame there: the reader goes
  // back to the last one.
  if (p.LastSampleFrame < 0) {
    const int last = p.TotalFrames - 1;
    MoveReaderTo(movie, p, last,
                 static_cast<LONGLONG>(MulDiv(static_cast<std::uint64_t>(last),
                                              static_cast<std::uint64_t>(p.RateDenominator) * 10000000ull,
                                              p.RateNumerator)));
  }
}

// The reader back to a frame of the next loop, the clock keeping its time past the wrap.
int WrapReaderTo(MovieRecord* movie, PlatformMoviePlayer& p, int frame) {
  if (frame < 0 || frame >= p.TotalFrames) return -1;
  const auto position = static_cast<LONGLONG>(
      MulDiv(static_cast<std::uint64_t>(frame), static_cast<std::uint64_t>(p.RateDenominator) * 10000000ull,
             p.RateNumerator));
  return MoveReaderTo(movie, p, frame, position, true);
}

}  // namespace

int MediaFoundationStarted() { return Started; }
void MarkMediaFoundationStarted() { Started = 1; }

int OpenPlatformMovie(MovieRecord* movie, const char16_t* path, int* outWidth, int* outHeight, int /*async*/) {
  if (movie == nullptr || path == nullptr) return -1;
  // The path with every "/" turned into "\", at most 1535 units.
  int n = 0;
  for (; path[n] != 0 && n < 1535; ++n) movie->Platform.Path[n] = path[n] == u'/' ? u'\\' : path[n];
  movie->Platform.Path[n] = 0;
  movie->FrameImage = nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto* p = static_cast<PlatformMoviePlayer*>(std::calloc(1, sizeof(PlatformMoviePlayer)));
    if (p == nullptr) return -1;
    p->Sound = -1;
    movie->Platform.Player = p;
    movie->Platform.WrittenOutFile = 0;
    const int opened = attempt == 0 ? OpenMediaFoundation(movie, *p, outWidth, outHeight)
                                     : OpenDirectShow(movie, *p, outWidth, outHeight);
    if (opened == 0) return 0;
    FreePlayer(p);
    movie->Platform.Player = nullptr;
    movie->PlatformFrame = BaseImage{};
  }
  return -1;
}

int DecodeMediaFoundationFrame(MovieRecord* movie, int rgb, int planes, int /*async*/) {
  if (!HasReader(movie)) return -1;
  PlatformMoviePlayer& p = *Player(movie);
  if (p.LastSampleFrame < p.TargetFrame) {
    // The thread has read ahead. A show's first frame is waited for; after it the update never
    // waits: it takes the newest frame due by the clock, or keeps the one shown until the thread
    // has caught up (on every back end; a frame due for more than two frame times gives way to
    // a newer one ready, MovieDecodeThread.h).
    p.Decoder->Want(p.TargetFrame);
    MovieDecodedFrame frame;
    if (p.WaitForFrame != 0) {
      const bool taken = p.Decoder->Take(&p.YPlane, &p.UVPlane, &frame);
      StartAtSoughtFrame(movie, p);
      if (!taken) return -1;
      p.WaitForFrame = 0;
    } else if (!MovieMayTakeNewFrame(*movie) || !p.Decoder->TakeDue(&p.YPlane, &p.UVPlane, &frame)) {
      return 0;
    }
    NoteMovieNewFrame(movie);
    p.LastSampleTime = frame.Time;
    p.LastSampleFrame = frame.Frame;
    p.FullRange = frame.FullRange;
    p.Bt709 = frame.Bt709;
    p.FrameFullRange = p.FullRange;
    p.FrameBt709 = p.Bt709;
    ClearDone(p);
  }
  // Nothing read since a wrap yet: the frame shown stays.
  if (p.LastSampleFrame < 0) return 0;
  if (!((planes && !p.PlanesDone) || (rgb && !p.RgbDone))) return 0;
  if (planes && !p.PlanesDone && Graphics_Backend_GetShaderModelVersion() > 199) {
    const MoviePlanes frame{p.YPlane, p.YWidth, p.YHeight, p.YPitch, p.UVPlane, p.UVWidth, p.UVHeight, p.UVPitch};
    if (SendMoviePlanes(frame, &movie->YGraph, &movie->UVGraph, FrontEndMoviePlaneGraphCalls())) {
      movie->FullRangeFrame = p.FrameFullRange;
      movie->Bt709Frame = p.FrameBt709;
      p.PlanesDone = 1;
      movie->FrameDelivered = 0;  // the graph converts it at its next update
    }
  }
  if (rgb && !p.RgbDone) {
    // A graph that converts the frame into its texture takes it from the planes at its update.
    if (movie->FrameIntoTexture <= 0)
      ConvertLumaChromaToBaseImage(p.YPlane, p.YPitch, p.YWidth, p.YHeight, p.UVPlane, p.UVPitch, p.UVWidth,
                                   p.UVHeight, &movie->PlatformFrame, p.FrameFullRange, p.FrameBt709);
    p.RgbDone = 1;
    movie->FrameDelivered = 0;
  }
  return 0;
}

int ConvertPlatformFrameInto(MovieRecord* movie, BaseImage* rows) {
  if (!HasReader(movie)) return -1;
  const PlatformMoviePlayer& p = *Player(movie);
  if (p.YPlane == nullptr || p.UVPlane == nullptr) return -1;
  if (rows == nullptr) return 1;
  if (rows->Width != p.YWidth || rows->Height != p.YHeight) return -1;
  return ConvertLumaChromaToBaseImage(p.YPlane, p.YPitch, p.YWidth, p.YHeight, p.UVPlane, p.UVPitch, p.UVWidth,
                                      p.UVHeight, rows, p.FrameFullRange, p.FrameBt709) < 0
             ? -1
             : 1;
}

int SeekPlatformMovieFrame(MovieRecord* movie, int frame) {
  if (HasGraph(movie)) {
    PlatformMoviePlayer& g = *Player(movie);
    LONGLONG position = static_cast<LONGLONG>(static_cast<double>(g.FrameTime) * frame);
    Seeking(g)->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return 0;
  }
  if (!HasReader(movie)) return -1;
  PlatformMoviePlayer& p = *Player(movie);
  if (frame < 0 || frame >= p.TotalFrames) return -1;
  const auto position = static_cast<LONGLONG>(
      MulDiv(static_cast<std::uint64_t>(frame), static_cast<std::uint64_t>(p.RateDenominator) * 10000000ull,
             p.RateNumerator));
  return MoveReaderTo(movie, p, frame, position);
}

int SeekPlatformMovie(MovieRecord* movie, int ms) {
  if (HasGraph(movie)) {
    LONGLONG position = static_cast<LONGLONG>(ms) * 10000;
    Seeking(*Player(movie))->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return 0;
  }
  if (!HasReader(movie)) return -1;
  PlatformMoviePlayer& p = *Player(movie);
  if (ms < 0) return -1;
  const std::uint64_t frame = FrameOfTimeUs(p, static_cast<std::uint64_t>(ms) * 1000);
  if (frame >= static_cast<std::uint64_t>(p.TotalFrames)) return -1;
  if (MoveReaderTo(movie, p, static_cast<int>(frame), static_cast<LONGLONG>(ms) * 10000) < 0) return -1;
  DecodeShown(movie);
  return 0;
}

int AdvancePlatformMovieFrames(MovieRecord* movie, int count) {
  if (!HasReader(movie)) return -1;
  if (count <= 0) return 0;
  PlatformMoviePlayer& p = *Player(movie);
  p.TargetFrame += count;
  if (p.LastSampleFrame < p.TargetFrame) DecodeShown(movie);
  return 0;
}

int PlayPlatformMovie(MovieRecord* movie, int playType) {
  if (HasGraph(movie)) return SUCCEEDED(Control(*Player(movie))->Run()) ? 0 : -1;
  if (!HasReader(movie)) return -1;
  PlatformMoviePlayer& p = *Player(movie);
  DecodeShown(movie);
  // The sound is never counted longer than the video here: with the loop bit it loops at the
  // video's length when it is long enough, else it plays once and the clock restarts it. Its
  // length is its track's own where the reader knows it (to the nearest sample).
  const auto rate = static_cast<std::uint64_t>(p.SoundFrequency > 0 ? p.SoundFrequency : 0);
  const auto videoSamples = static_cast<std::int64_t>(MulDiv(
      static_cast<std::uint64_t>(p.TotalFrames) * static_cast<std::uint64_t>(p.RateDenominator),
      rate, p.RateNumerator));
  const auto halves = MulDiv(static_cast<std::uint64_t>(p.SoundTrackLength), 2 * rate, 10000000ull);
  const std::int64_t trackSamples =
      p.SoundTrackLength < 0 || rate == 0 ? -1 : static_cast<std::int64_t>((halves + 1) / 2);
  p.Drift.Reset();
  p.WaitsForSound = 0;
  PlaySoundHandle(p.Sound,
                  PrepareMovieSoundLoop(movie, p.Sound, playType, videoSamples, trackSamples), 0);
  movie->LastClock = GetMovieClockMicroseconds();
  movie->PlayTime = FrameStartUs(p, p.TargetFrame);
  return 0;
}

int PausePlatformMovie(MovieRecord* movie) {
  if (HasGraph(movie)) return SUCCEEDED(Control(*Player(movie))->Pause()) ? 0 : -1;
  if (!HasReader(movie)) return -1;
  Player(movie)->SoundAtFrame = 0;
  StopSoundHandle(Player(movie)->Sound);
  UpdateMovieFrame(movie->Header.Handle);
  return 0;
}

int SetPlatformMovieSpeed(MovieRecord* movie, double speed) {
  if (HasGraph(movie)) return SUCCEEDED(Seeking(*Player(movie))->SetRate(speed)) ? 0 : -1;
  if (!HasReader(movie)) return -1;
  PlatformMoviePlayer& p = *Player(movie);
  movie->Speed = speed;
  if (p.Sound >= 0) SetSoundFrequency(static_cast<int>(p.SoundFrequency * speed), p.Sound);
  return 0;
}

int SetPlatformMovieVolume(MovieRecord* movie, int volume) {
  if (volume < 0) volume = 0;
  if (volume > 10000) volume = 10000;
  if (HasGraph(movie)) {
    D_IBasicAudio* audio = Audio(*Player(movie));
    return audio != nullptr && SUCCEEDED(audio->put_Volume(volume - 10000)) ? 0 : -1;
  }
  if (!HasReader(movie)) return -1;
  SetSoundVolumeDb(volume, Player(movie)->Sound);
  return 0;
}

int IsPlatformMoviePlaying(MovieRecord* movie) {
  if (HasGraph(movie)) {
    PlatformMoviePlayer& g = *Player(movie);
    OAFilterState state = State_Stopped;
    if (FAILED(Control(g)->GetState(1000, &state))) return movie->Playing;
    LONGLONG position = 0;
    if (SUCCEEDED(Seeking(g)->GetCurrentPosition(&position)) && (movie->PlayType & 2) == 0 &&
        position >= movie->StopPosition && state == State_Stopped) {
      movie->Playing = 0;
      movie->Stopped = 1;
    }
    return movie->Playing;
  }
  if (!HasReader(movie)) return -1;
  return movie->Playing;
}

std::int64_t GetPlatformMovieTimeMs(MovieRecord* movie) {
  if (HasGraph(movie)) {
    LONGLONG position = 0;
    if (FAILED(Seeking(*Player(movie))->GetCurrentPosition(&position))) return -1;
    return position / 10000;
  }
  if (!HasReader(movie)) return -1;
  const HandleValue handle = movie->Header.Handle;
  UpdateMovieFrame(handle);
  movie = GetMovieRecord(handle);
  if (!HasReader(movie)) return -1;
  const PlatformMoviePlayer& p = *Player(movie);
  return static_cast<std::int64_t>(MulDiv(static_cast<std::uint64_t>(p.TargetFrame),
                                          static_cast<std::uint64_t>(p.RateDenominator) * 1000, p.RateNumerator));
}

int GetPlatformMovieTotalFrames(MovieRecord* movie) {
  const PlatformMoviePlayer* p = Player(movie);
  if (p == nullptr) return -1;
  if (p->SourceReader != nullptr) return p->TotalFrames;
  if (p->GraphBuilder != nullptr) return static_cast<int>(p->DirectShowFrameCount & 0xFFFFFFFF);
  return -1;
}

std::int64_t GetPlatformMovieFrameTime(MovieRecord* movie) {
  const PlatformMoviePlayer* p = Player(movie);
  return p != nullptr && (p->SourceReader != nullptr || p->GraphBuilder != nullptr) ? p->FrameTime : -1;
}

int UpdatePlatformMovieFrame(MovieRecord* movie) {
  if (HasGraph(movie)) {
    UpdateDirectShowFrame(movie, *Player(movie));
    return 0;
  }
  if (!HasReader(movie)) return -1;
  PlatformMoviePlayer& p = *Player(movie);
  FollowDataEnd(movie, p);
  if (!movie->Stopped) {
    const std::int64_t now = AdvanceMoviePlayTime(movie);
    std::int64_t apart = 0;
    const bool heard = movie->SoundLoops && LoopSoundApart(p, movie->PlayTime, &apart);
    if (heard) p.Drift.Reading(apart, now);
    std::uint64_t reached = FrameOfTimeUs(p, static_cast<std::uint64_t>(movie->PlayTime));
    const auto total = static_cast<std::uint64_t>(p.TotalFrames);
    // A clock past the end of a movie that does not loop holds it on its last frame.
    const bool pastTheEnd = reached >= total && (movie->PlayType & 2) == 0;
    bool wrapped = reached >= total && !pastTheEnd && total > 0;
    if (wrapped && heard && p.Drift.Drifted(now) && std::abs(apart) <= MovieSoundDrift::kMeetUs) {
      // The sound device's clock is not the movie's: a sound that loops by itself and has run
      // away from its picture is met at the wrap by the picture, which keeps its last frame
      // until a sound that is behind wraps, or starts the next loop as far in as a sound that
      // is ahead has come. The sound plays on untouched, so it wraps without a gap.
      movie->PlayTime += apart;
      p.Drift.Reset();
      reached = FrameOfTimeUs(p, static_cast<std::uint64_t>(movie->PlayTime < 0 ? 0 : movie->PlayTime));
      wrapped = reached >= total;
      p.WaitsForSound = wrapped ? 0 : 1;
    }
    // Waiting for the sound shows no frame again that was shown before.
    if (p.WaitsForSound != 0 && reached < static_cast<std::uint64_t>(p.TargetFrame)) {
      reached = static_cast<std::uint64_t>(p.TargetFrame);
    } else if (p.WaitsForSound != 0) {
      p.WaitsForSound = 0;
    }
    if (wrapped) {
      // The clock goes back by whole loops and keeps the time past the wrap.
      const std::int64_t loopUs = FrameStartUs(p, p.TotalFrames);
      if (loopUs > 0) movie->PlayTime -= static_cast<std::int64_t>(reached / total) * loopUs;
      reached = FrameOfTimeUs(p, static_cast<std::uint64_t>(movie->PlayTime < 0 ? 0 : movie->PlayTime));
    }
    int frame;
    if (reached < total) frame = static_cast<int>(reached);
    else frame = pastTheEnd ? p.TotalFrames - 1 : static_cast<int>(reached % total);
    if (wrapped) {
      WrapReaderTo(movie, p, frame);
      movie->FrameChanged = 1;
      movie->LastFrameChange = now;
    } else if (frame < p.TargetFrame) {
      // A wrap or a step back: the reader goes back to the frame's keyframe.
      SeekPlatformMovieFrame(movie, frame);
      movie->FrameChanged = 1;
      movie->LastFrameChange = now;
    } else if (frame > p.TargetFrame) {
      int step = frame - p.TargetFrame;
      // Two frames due at once show the first of them and leave the second to the next update;
      // past the end there is no frame to pace towards, and a long gap (a slow device
      // re-creation, a loaded machine) must not leave the movie a frame short of its last.
      if (step == 2 && !pastTheEnd) {
        const std::int64_t frameUs = p.FrameTime / 10;
        const std::int64_t ahead = frameUs > 0 ? (movie->LastFrameChange + frameUs / 10 - now) / frameUs : 0;
        if (ahead <= 1) step = 1;
      }
      AdvancePlatformMovieFrames(movie, step);
      movie->FrameChanged = 1;
      movie->LastFrameChange = now;
    } else if (frame >= p.TotalFrames - 1 && (movie->PlayType & 2) == 0) {
      if (p.Sound < 0 || IsSoundHandlePlaying(p.Sound) != 1) {
        movie->Playing = 0;
        movie->Stopped = 1;
      }
    }
  }
  // The target frame is what the graph shows, also after a seek made by the clock.
  DecodeShown(movie);
  if (movie->Callback != nullptr) {
    const HandleValue handle = movie->Header.Handle;
    movie->Callback(movie, movie->CallbackValue);
    movie = GetMovieRecord(handle);
    if (movie != nullptr) movie->CallbackRan = 1;
  }
  return 0;
}

void ReleasePlatformMovie(MovieRecord* movie) {
  if (movie == nullptr) return;
  FreePlayer(Player(movie));
  movie->Platform.Player = nullptr;
  movie->Platform.WrittenOutFile = 0;
  if (movie->PlatformFrameNotOwned) movie->PlatformFrame = BaseImage{};
  movie->FrameImage = nullptr;
}

int TerminatePlatformMovies() {
  if (Started && WinApiTable.MFShutdownFunc != nullptr) WinApiTable.MFShutdownFunc();
  Started = 0;
  return 0;
}

void ConnectPlatformMovies() {
  PlatformMovieParts& parts = GetPlatformMovieParts();
  parts.Open = OpenPlatformMovie;
  parts.Play = PlayPlatformMovie;
  parts.Pause = PausePlatformMovie;
  parts.Seek = SeekPlatformMovie;
  parts.SetSpeed = SetPlatformMovieSpeed;
  parts.SetVolume = SetPlatformMovieVolume;
  parts.IsPlaying = IsPlatformMoviePlaying;
  parts.TotalFrames = GetPlatformMovieTotalFrames;
  parts.TimeMs = GetPlatformMovieTimeMs;
  parts.FrameTime100ns = GetPlatformMovieFrameTime;
  parts.UpdateFrame = UpdatePlatformMovieFrame;
  parts.ConvertFrameInto = ConvertPlatformFrameInto;
  parts.Release = ReleasePlatformMovie;
  parts.Terminate = [] { TerminatePlatformMovies(); };
}

}  // namespace ZeDod
