// The platform players of movies that are not Ogg Theora: a Media Foundation source reader
// that the library drives frame by frame on the movie clock, else a DirectShow filter graph
// running on its own clock. Archive members are read through a byte stream over the library's
// own stream functions; nothing is ever written out to a temporary file. The players fill
// the movie layer's PlatformMovieParts (ConnectPlatformMovies).
#pragma once

#include <cstdint>

#include "platform/mf/Mfapi.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdMovie/PlatformMovie.h"
#include "ZeDodSource/ZdMovie/ZdMovie.h"

namespace ZeDod {

class D_SoundConvertMFByteStream;
class MovieDecodeThread;

// The platform part of a MovieRecord (its Platform.Player), Media Foundation first.
struct PlatformMoviePlayer {
  IMFSourceReader* SourceReader;
  IMFMediaType* CurrentType;
  IMFMediaType* OutputType;
  unsigned FrameWidth, FrameHeight;
  unsigned RateNumerator, RateDenominator;
  unsigned AspectNumerator, AspectDenominator;
  std::int64_t LastSampleTime;  // 100 ns, -1 when no sample is held
  int LastSampleFrame;          // -1 when no sample is held
  PROPVARIANT Duration;
  int TotalFrames;
  std::uint8_t* FrameBuffer;  // XRGB8 pixels of the frame image
  int TargetFrame;
  // 1 from the open or a seek until the frame it stands on is shown: only that frame is waited
  // for; any other update shows the newest frame the decode thread has ready by the clock.
  int WaitForFrame;
  // 1 while the sound of a running movie waits for its seek's frame: it starts with it.
  int SoundAtFrame;
  int SoundLonger;  // always 0
  int Sound;        // the movie's sound track (Media Foundation decoder only), -1 none
  int SoundFrequency, SoundLengthMs;
  // The sound track's own length (100 ns) where the reader knows it, else -1: the sound
  // decoder counts the whole presentation, so a track shorter than the video counts as long
  // as it there.
  std::int64_t SoundTrackLength;
  std::uint8_t* YPlane;
  std::uint8_t* UVPlane;  // U and V interleaved
  int YWidth, YHeight, YPitch;
  int UVWidth, UVHeight, UVPitch;
  // 1 when the reader gives I444 (a 4:4:4 movie): the UV plane is then the Y plane's size,
  // else half of it both ways.
  int FullChroma;
  int RgbDone, PlanesDisabled, PlanesDone;
  // The range the reader's current type gives its frames (1 full, 0 studio); the planes'
  // frame keeps it in FullRangeFrame.
  int FullRange, FrameFullRange;
  // Likewise its colour matrix (1 BT.709, 0 BT.601 or none stated), kept in Bt709Frame.
  int Bt709, FrameBt709;
  // DirectShow (no filter graph on this platform: the open fails before any is made).
  void* GraphBuilder;
  void* MediaControl;
  void* MediaSeeking;
  void* BasicAudio;
  void* Renderer;
  std::int64_t FrameTime;  // 100 ns per frame
  std::int64_t DirectShowFrameCount;
  // The archive member's source, when the movie is not a plain file.
  LowLevelFile File;
  StreamSource Source;
  D_SoundConvertMFByteStream* ByteStream;
  // Reads and copies the frames ahead of the target once the open has set the reader up; owns
  // the reader's use from then on.
  MovieDecodeThread* Decoder;
  // How far a sound that loops by itself has run from the picture, update after update.
  MovieSoundDrift Drift;
  // 1 while the picture keeps the loop's last frame for a sound that is behind it (the clock
  // stands before the target frame's time until the sound has wrapped); any move of the reader
  // ends it.
  int WaitsForSound;
};

// Fills the movie layer's PlatformMovieParts with the players below.
void ConnectPlatformMovies();
// 1 once MFStartup has run (until TerminatePlatformMovies). The Media Foundation sound decoder
// starts it too: it marks the flag before its MFStartup call.
int MediaFoundationStarted();
void MarkMediaFoundationStarted();

int OpenPlatformMovie(MovieRecord* movie, const char16_t* path, int* outWidth, int* outHeight, int async);
int PlayPlatformMovie(MovieRecord* movie, int playType);
int PausePlatformMovie(MovieRecord* movie);
int SeekPlatformMovie(MovieRecord* movie, int ms);
int SeekPlatformMovieFrame(MovieRecord* movie, int frame);
int AdvancePlatformMovieFrames(MovieRecord* movie, int count);
int SetPlatformMovieSpeed(MovieRecord* movie, double speed);
int SetPlatformMovieVolume(MovieRecord* movie, int volume);
int IsPlatformMoviePlaying(MovieRecord* movie);
std::int64_t GetPlatformMovieTimeMs(MovieRecord* movie);
int GetPlatformMovieTotalFrames(MovieRecord* movie);
std::int64_t GetPlatformMovieFrameTime(MovieRecord* movie);
int UpdatePlatformMovieFrame(MovieRecord* movie);
void ReleasePlatformMovie(MovieRecord* movie);
int TerminatePlatformMovies();
// Brings the target frame's planes (Y and UV plane graphs) and/or its XRGB8 image up to date
// (the image not while the graph takes the frame into its texture itself: FrameIntoTexture).
int DecodeMediaFoundationFrame(MovieRecord* movie, int rgb, int planes, int async);
// The target frame's planes converted into rows (PlatformMovieParts::ConvertFrameInto).
int ConvertPlatformFrameInto(MovieRecord* movie, BaseImage* rows);

inline PlatformMoviePlayer* GetPlatformMoviePlayer(MovieRecord* movie) {
  return movie != nullptr ? static_cast<PlatformMoviePlayer*>(movie->Platform.Player) : nullptr;
}

}  // namespace ZeDod
