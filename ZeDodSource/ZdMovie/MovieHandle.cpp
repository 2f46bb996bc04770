// Movie handles and the clock of Theora movies. The clock keeps the movie time played so far
// in microseconds (64-bit, speed applied); each update adds the time since the last one and
// moves the decoder to the frame that time has reached. A longer sound loops itself with the
// loop bit; one as long as the video loops itself at the video's length, so picture and sound
// wrap together; a shorter one the clock restarts at each wrap of the video.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMath/ZdMath.h"
#include "ZeDodSource/ZdMovie/MovieGraph.h"
#include "ZeDodSource/ZdMovie/PlatformMovie.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZoDerAVodEve/ZoDerAVodEve.h"

namespace ZeDod {

namespace {

int Initialised = 0;
// The movie whose update is running: a frame callback that draws the graph again does not
// start a second update of the same movie.
HandleValue UpdatingMovie = -1;

int CreateMovieRecord(HandleHeader* header) {
  auto* movie = reinterpret_cast<MovieRecord*>(header);
  movie->YGraph = -1;
  movie->UVGraph = -1;
  movie->Sound = -1;
  return 0;
}

void CloseSourceStream(MovieRecord* movie) {
  if (movie->SourceStream == nullptr) return;
  if (movie->SourceKind == 0) LowLevelFileClose(reinterpret_cast<LowLevelFile>(movie->SourceStream));
  else CloseMemoryStream(movie->SourceStream);
  movie->SourceStream = nullptr;
}

int ReleaseMovieRecord(HandleHeader* header) {
  auto* movie = reinterpret_cast<MovieRecord*>(header);
  if (movie->YGraph >= 0) ReleaseHandle(movie->YGraph, 0, 0);
  if (movie->UVGraph >= 0) ReleaseHandle(movie->UVGraph, 0, 0);
  movie->YGraph = movie->UVGraph = -1;
  GetPlatformMovieParts().Release(movie);
  if (movie->Decoder != nullptr) CloseTheoraDecoder(movie->Decoder);
  movie->Decoder = nullptr;
  CloseSourceStream(movie);
  if (movie->Sound >= 0) DeleteSoundHandle(movie->Sound);
  movie->Sound = -1;
  movie->Theora = 0;
  if (movie->PlatformFrame.Data != nullptr && !movie->PlatformFrameNotOwned) DisposeBaseImage(&movie->PlatformFrame);
  movie->PlatformFrame = BaseImage{};
  movie->FrameImage = nullptr;
  return 0;
}

// The record of a live Movie handle whose load has ended; null otherwise.
MovieRecord* Movie(HandleValue handle) {
  if (!Initialised || handle < 0 || HandleValueType(handle) != HANDLETYPE_MOVIE) return nullptr;
  if (LookupHandleRecord(handle) == nullptr) return nullptr;
  if (IsHandleLoading(handle) == 1 && FinishHandleLoads(handle) < 0) return nullptr;
  return reinterpret_cast<MovieRecord*>(LookupHandleRecord(handle));
}

std::uint64_t (*MovieClock)() = nullptr;

std::int64_t Now() { return static_cast<std::int64_t>(MovieClock != nullptr ? MovieClock() : GetTimeMicroseconds()); }

// a x b / divisor in 128 bits, kept to 64.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t divisor) {
  std::uint32_t product[4], quotient[2];
  Mul64To128(a, b, product);
  Div128By64(product, divisor, quotient);
  return (static_cast<std::uint64_t>(quotient[1]) << 32) | quotient[0];
}

// The clock's rate of a Theora movie: frames a second in 16.16.
std::uint64_t Rate16(const MovieRecord& movie) {
  return movie.FramesPerSecond > 0 ? static_cast<std::uint64_t>(movie.FramesPerSecond * 65536) : 0;
}

// Movie time at the start of a frame (the clock's first microsecond of it), in 64 bits (a 32-bit
// product wraps after 35.8 minutes).
std::int64_t FrameStartUs(const MovieRecord& movie, int frame) { return MovieFrameStartUs(frame, Rate16(movie)); }

int CurrentFrame(const MovieRecord& movie) {
  const int frame = GetTheoraCurrentFrame(movie.Decoder);
  return frame < 0 ? 0 : frame;
}

}  // namespace

int InitializeMovieHandles() {
  if (Initialised) return -1;
  if (RegisterHandleType(HANDLETYPE_MOVIE, sizeof(MovieRecord), MaxMovieHandles, CreateMovieRecord,
                         ReleaseMovieRecord, nullptr, "Movie") < 0) {
    return -1;
  }
  Initialised = 1;
  return 0;
}

int TerminateMovieHandles() {
  if (!Initialised) return -1;
  GetPlatformMovieParts().Terminate();
  UnregisterHandleType(HANDLETYPE_MOVIE);
  Initialised = 0;
  return 0;
}

void InitMovieOpenParams(MovieOpenParams* params) {
  // Right-half alpha, platform alpha and CPU conversion: nothing in the library changes them.
  if (params != nullptr) *params = MovieOpenParams{};
}

HandleValue OpenMovieHandle(int graph, const MovieOpenParams* params, const char16_t* path, const void* image,
                            int imageSize, int* outWidth, int* outHeight, int async) {
  if (!Initialised || (path == nullptr && (image == nullptr || imageSize <= 0))) return -1;
  const HandleValue handle = NewHandle(HANDLETYPE_MOVIE, async, -1);
  if (handle < 0) return -1;
  auto* movie = reinterpret_cast<MovieRecord*>(LookupHandleRecord(handle));
  bool opened = false;
  if (movie != nullptr) {
    movie->Graph = graph;
    movie->PresentAtOpen = movie->PresentAtNewFrame = GetScreenPresentCount();
    if (params != nullptr) movie->Params = *params;
    const StreamFunctions* functions = nullptr;
    if (path != nullptr) {
      const LowLevelFile file = LowLevelFileOpen(path, 0);
      movie->SourceStream = file != 0 ? reinterpret_cast<void*>(file) : nullptr;
      movie->SourceKind = 0;
      functions = &GetFileStreamFunctions();
    } else {
      movie->SourceStream = CreateMemoryStream(image, static_cast<std::uint32_t>(imageSize));
      movie->SourceKind = 1;
      functions = &GetMemoryStreamFunctions();
    }
    if (movie->SourceStream != nullptr) {
      movie->Decoder = OpenTheoraDecoder(functions, movie->SourceStream, movie->Params.Values[2], async);
    }
    if (movie->Decoder == nullptr) {
      movie->FrameDelivered = 0;
      CloseSourceStream(movie);
    }
    TheoraMovieInfo info{};
    if (movie->Decoder != nullptr && GetTheoraMovieInfo(movie->Decoder, &info) >= 0 && info.FramesPerSecond > 0 &&
        info.TotalFrames > 0) {
      movie->FramesPerSecond = info.FramesPerSecond;
      movie->TotalFrames = info.TotalFrames;
      movie->Width = info.Width;
      movie->Height = info.Height;
      if (outWidth != nullptr) *outWidth = info.Width;
      if (outHeight != nullptr) *outHeight = info.Height;
      movie->TotalTimeMs = static_cast<int>(1000.0 / info.FramesPerSecond * info.TotalFrames);
      // The Vorbis track, kept through a deletion of every sound, read only by the Ogg Vorbis
      // decoder.
      SoundLoadParams sound{};
      InitSoundLoadParams(&sound);
      sound.KeepOnDeleteAll = 1;
      sound.DecoderMovieAudio = 1;
      sound.DecoderSkipMask = -3;
      if (path != nullptr) {
        sound.CreateType = 3;
        movie->Sound = LoadSoundFileWithParams(&sound, path, async, 0);
      } else {
        sound.CreateType = 2;
        movie->Sound = LoadSoundFromMemoryImageWithParams(&sound, 1, -1, image, imageSize, 1, async, 0);
      }
      if (movie->Sound < 0) movie->Sound = -1;
      if (movie->Sound >= 0) {
        movie->SoundLengthMs = static_cast<int>(GetSoundTotalTimeMs(movie->Sound) & 0xFFFFFFFF);
        movie->SoundFrequency = GetSoundFrequency(movie->Sound);
      }
      movie->Speed = 1.0;
      movie->Theora = 1;
      movie->SoundLonger = movie->Sound >= 0 && movie->SoundLengthMs > movie->TotalTimeMs ? 1 : 0;
      // Every use of the frame image converts the frame first (RGB mode): taking it here
      // without a conversion leaves a movie drawn from the plane graphs without an RGB frame.
      movie->FrameImage = PeekTheoraFrameImage(movie->Decoder);
      movie->FrameImageKind = 0;
      opened = true;
    } else if (movie->Decoder != nullptr) {
      // An Ogg file without a usable video length.
      CloseTheoraDecoder(movie->Decoder);
      movie->Decoder = nullptr;
      CloseSourceStream(movie);
    } else if (path != nullptr && GetPlatformMovieParts().Open(movie, path, outWidth, outHeight, async) >= 0) {
      movie->Width = movie->PlatformFrame.Width;
      movie->Height = movie->PlatformFrame.Height;
      movie->FrameImage = &movie->PlatformFrame;
      opened = true;
    }
  }
  if (!opened) {
    WriteLogText(path == nullptr ? u"ムービーファイルオープン処理時に失敗しました"
                                 : u"ムービーファイルオープン処理時にエラーが発生しました");
    if (async) EndHandleLoad(handle);
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  movie->FrameChanged = 0;
  movie->Stopped = 1;
  movie->Playing = 0;
  movie->PlayType = 1;
  movie->Volume = 10000;
  if (async) EndHandleLoad(handle);
  return handle;
}

int PlayMovieHandle(HandleValue handle, int playType, int resumeOnly) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (playType == -1) playType = movie->PlayType;
  if (playType == 0) playType = 1;
  if (!movie->Stopped) return 0;
  if (resumeOnly == 1 && !movie->Playing) return 0;
  movie->FrameChanged = 0;
  movie->Stopped = 0;
  movie->PlayType = playType;
  movie->Playing = 1;
  if (movie->Theora) {
    movie->LastClock = Now();
    movie->PlayTime = FrameStartUs(*movie, CurrentFrame(*movie));
    // A longer sound loops by itself with the loop bit; one as long as the video loops at the
    // video's length; a shorter one the clock restarts.
    int soundType = playType;
    if (!movie->SoundLonger && movie->Sound >= 0 && movie->FramesPerSecond > 0) {
      const auto samples = std::llround(static_cast<double>(movie->TotalFrames) * movie->SoundFrequency /
                                        movie->FramesPerSecond);
      soundType = PrepareMovieSoundLoop(movie, movie->Sound, playType, samples);
    }
    PlaySoundHandle(movie->Sound, soundType, 0);
  } else {
    GetPlatformMovieParts().Play(movie, playType);
  }
  return 0;
}

int PauseMovieHandle(HandleValue handle, int keepPlaying) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (movie->Stopped) return 0;
  if (movie->Theora) {
    StopSoundHandle(movie->Sound);
    UpdateMovieFrame(handle);
    movie = Movie(handle);
    if (movie == nullptr) return -1;
  } else if (GetPlatformMovieParts().Pause(movie) < 0) {
    return 0;
  }
  movie->Stopped = 1;
  if (!keepPlaying) movie->Playing = 0;
  return 0;
}

int PrepareMovieSoundLoop(MovieRecord* movie, HandleValue sound, int playType,
                          std::int64_t videoSamples, std::int64_t trackSamples) {
  const std::int64_t total = sound < 0           ? -1
                             : trackSamples >= 0 ? trackSamples
                                                 : GetSoundTotalSamples(sound);
  if ((playType & 2) != 0 && videoSamples > 0 && total >= videoSamples) {
    // Exactly as long: the sound's own end is the wrap. Longer: a loop end there (kept while
    // the movie loops, so a resume or a seek keeps it).
    if (!movie->SoundLoops && total > videoSamples && SetSoundLoopRangeSamples(sound, 0, 0, videoSamples) != 0) {
      return 1;
    }
    movie->SoundLoops = 1;
    return 3;
  }
  if (movie->SoundLoops) {
    SetSoundLoopBackSample(sound, -1);
    SetSoundLoopEndSample(sound, -1);
  }
  movie->SoundLoops = 0;
  return 1;
}

bool MovieSoundPlaysAt(HandleValue sound, std::int64_t us, std::int64_t frameUs) {
  if (sound < 0 || IsSoundHandlePlaying(sound) != 1) return false;
  const std::int64_t at = GetSoundPositionMs(sound);
  return at >= 0 && std::abs(at * 1000 - us) < frameUs;
}

int SeekMovieMs(HandleValue handle, int ms) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  movie->FrameChanged = 0;
  if (!movie->Theora) return GetPlatformMovieParts().Seek(movie, ms) < 0 ? -1 : 0;
  if (ms < 0 || ms >= movie->TotalTimeMs) return -1;
  SeekTheoraTime(movie->Decoder, static_cast<std::int64_t>(ms) * 1000);
  movie->PlayTime = FrameStartUs(*movie, CurrentFrame(*movie));
  // Only a running movie's sound sounds again (one paused by the window stays silent).
  const bool running = movie->Playing && !movie->Stopped;
  const bool soundThere =
      running && MovieSoundPlaysAt(movie->Sound, static_cast<std::int64_t>(ms) * 1000, FrameStartUs(*movie, 1));
  if (running && !soundThere) StopSoundHandle(movie->Sound);
  // The seek's frame may take a while to come: the clock takes its reading once it is there, so
  // the wait is no play time (the time read at once is the frame's, and the movie goes on from
  // it), and the sound starts with it.
  WaitForTheoraWantedFrame(movie->Decoder);
  movie->LastClock = Now();
  if (soundThere) return 0;
  SetSoundPositionMs(movie->Sound, ms);
  if (running) PlaySoundHandle(movie->Sound, MovieSoundPlayType(movie), 0);
  return 0;
}

int SetMoviePlaySpeed(HandleValue handle, double speed) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  // A speed of 0 or below (or not a number) would make the clock's factor meaningless.
  if (!(speed > 0) || !std::isfinite(speed)) return -1;
  if (!movie->Theora) {
    GetPlatformMovieParts().SetSpeed(movie, speed);
    return 0;
  }
  movie->Speed = speed;
  if (movie->Sound >= 0) SetSoundFrequency(static_cast<int>(movie->SoundFrequency * speed), movie->Sound);
  return 0;
}

int SetMovieVolume(HandleValue handle, int volume) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (movie->Theora) {
    SetSoundVolumeDb(volume, movie->Sound);
    movie->Volume = volume;
  } else if (GetPlatformMovieParts().SetVolume(movie, volume) >= 0) {
    movie->Volume = volume;
  }
  return 0;
}

int IsMoviePlaying(HandleValue handle) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  return movie->Theora ? movie->Playing : GetPlatformMovieParts().IsPlaying(movie);
}

int GetMovieTotalFrames(HandleValue handle) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  return movie->Theora ? movie->TotalFrames : GetPlatformMovieParts().TotalFrames(movie);
}

std::int64_t GetMovieCurrentTimeMs(HandleValue handle) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (!movie->Theora) return GetPlatformMovieParts().TimeMs(movie);
  UpdateMovieFrame(handle);
  movie = Movie(handle);
  if (movie == nullptr || !(movie->FramesPerSecond > 0)) return -1;
  return static_cast<std::int64_t>(static_cast<std::int64_t>(CurrentFrame(*movie)) * 1000 / movie->FramesPerSecond);
}

std::int64_t GetMovieFrameTimeUs(HandleValue handle) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (!movie->Theora) {
    const std::int64_t time = GetPlatformMovieParts().FrameTime100ns(movie);
    return time < 0 ? -1 : time / 10;
  }
  return movie->FramesPerSecond > 0 ? static_cast<std::int64_t>(1000000.0 / movie->FramesPerSecond) : -1;
}

MovieRecord* GetMovieRecord(HandleValue handle) { return Movie(handle); }

int InvalidateMovieSurface(HandleValue handle) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (movie->Theora) MarkTheoraSurfaceLost(movie->Decoder);
  // The graph's texture was made again empty: the frame it showed goes in again at the next
  // update, also for a movie that stands still.
  movie->FrameDelivered = 0;
  return 0;
}

int UpdateMovieFrame(HandleValue handle) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  if (UpdatingMovie == handle) return 0;
  if (!movie->Theora) {
    // The platform player runs the frame callback itself.
    const HandleValue outer = UpdatingMovie;
    UpdatingMovie = handle;
    GetPlatformMovieParts().UpdateFrame(movie);
    UpdatingMovie = outer;
    return 0;
  }
  TheoraMovieInfo info{};
  GetTheoraMovieInfo(movie->Decoder, &info);
  const int n = info.TotalFrames;
  if (!movie->Stopped && n > 0) {
    const std::int64_t now = AdvanceMoviePlayTime(movie);
    const std::uint64_t reached = MovieFrameOfTimeUs(static_cast<std::uint64_t>(movie->PlayTime), Rate16(*movie));
    int frame;
    if (reached < static_cast<std::uint64_t>(n)) frame = static_cast<int>(reached);
    else frame = (movie->PlayType & 2) != 0 ? static_cast<int>(reached % static_cast<std::uint64_t>(n)) : n - 1;
    const int cur = CurrentFrame(*movie);
    if (frame != cur) {
      movie->FrameChanged = 1;
      int step;
      if (frame > cur) {
        step = frame - cur;
      } else {
        // The clock wrapped: a sound shorter than the video starts again with it (one that
        // loops by itself has wrapped on its own samples already).
        step = n - cur + frame;
        if (!movie->SoundLonger && !movie->SoundLoops) PlaySoundHandle(movie->Sound, 1, 1);
      }
      AdvanceTheoraFrames(movie->Decoder, step);
      movie->LastFrameChange = now;
    } else if (frame == n - 1 && (movie->PlayType & 2) == 0) {
      // The last frame is shown; the movie ends once its sound has finished too.
      if (movie->Sound < 0 || IsSoundHandlePlaying(movie->Sound) != 1) {
        movie->Playing = 0;
        movie->Stopped = 1;
      }
    }
  }
  if (movie->Callback != nullptr) {
    const HandleValue outer = UpdatingMovie;
    UpdatingMovie = handle;
    movie->Callback(movie, movie->CallbackValue);
    UpdatingMovie = outer;
    movie = Movie(handle);
    if (movie != nullptr) movie->CallbackRan = 1;
  }
  return 0;
}

int SetMovieFrameCallbackTo(HandleValue handle, MovieFrameCallback callback, int userValue) {
  MovieRecord* movie = Movie(handle);
  if (movie == nullptr) return -1;
  movie->Callback = callback;
  movie->CallbackValue = userValue;
  return 0;
}

int SetMovieFrameCallback(HandleValue handle, int userValue) {
  return SetMovieFrameCallbackTo(handle, UpdateMovieGraphFrame, userValue);
}

int PauseAllMovies() {
  if (!Initialised) return -1;
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_MOVIE];
  for (int i = info.LowestIndex; info.Slots != nullptr && i <= info.HighestIndex && i < info.MaxCount; ++i) {
    if (HandleHeader* record = info.Slots[i]) PauseMovieHandle(record->Handle, 1);
  }
  return 0;
}

int ResumeAllMovies() {
  if (!Initialised) return -1;
  HandleTypeInfo& info = HandleTypeTable[HANDLETYPE_MOVIE];
  for (int i = info.LowestIndex; info.Slots != nullptr && i <= info.HighestIndex && i < info.MaxCount; ++i) {
    if (HandleHeader* record = info.Slots[i]) PlayMovieHandle(record->Handle, -1, 1);
  }
  return 0;
}

std::uint64_t MovieFrameOfTimeUs(std::uint64_t us, std::uint64_t rate16) {
  return MulDiv(us, rate16, 1000000ull * 65536);
}

std::int64_t MovieFrameStartUs(int frame, std::uint64_t rate16) {
  if (frame <= 0 || rate16 == 0) return 0;
  // The smallest t with t x rate16 >= frame x 10^6 x 65536: the quotient, one more when it
  // leaves a remainder.
  const auto whole = static_cast<std::uint64_t>(frame);
  std::uint64_t t = MulDiv(whole, 1000000ull * 65536, rate16);
  std::uint32_t wanted[4], reached[4];
  Mul64To128(whole, 1000000ull * 65536, wanted);
  Mul64To128(t, rate16, reached);
  for (int i = 3; i >= 0; --i) {
    if (reached[i] == wanted[i]) continue;
    if (reached[i] < wanted[i]) ++t;
    break;
  }
  return static_cast<std::int64_t>(t);
}

void SetMovieClock(std::uint64_t (*clock)()) { MovieClock = clock; }
std::int64_t GetMovieClockMicroseconds() { return Now(); }

bool MovieMayTakeNewFrame(const MovieRecord& movie) {
  const std::uint64_t presented = GetScreenPresentCount();
  return presented == movie.PresentAtOpen || presented != movie.PresentAtNewFrame;
}

void NoteMovieNewFrame(MovieRecord* movie) { movie->PresentAtNewFrame = GetScreenPresentCount(); }

std::int64_t AdvanceMoviePlayTime(MovieRecord* movie) {
  const std::int64_t now = Now();
  std::int64_t delta = now - movie->LastClock;
  if (delta < 0) delta = 0;
  // Inside this band the speed counts as exactly 1: plain addition of the elapsed time.
  if (movie->Speed < 0.999999999 || movie->Speed > 1.0000000001) {
    const auto factor = static_cast<std::uint64_t>(movie->Speed * 65536);
    delta = static_cast<std::int64_t>(MulDiv(static_cast<std::uint64_t>(delta), factor, 65536));
  }
  movie->PlayTime += delta;
  movie->LastClock = now;
  return now;
}

int DeleteMovieHandle(HandleValue handle) {
  if (Movie(handle) == nullptr) return -1;
  return ReleaseHandle(handle, 0, 0);
}

}  // namespace ZeDod
