// Movie handles: one movie file played into a graph. An Ogg Theora movie is decoded by the
// library's own decoder with its Vorbis track as a Sound handle, and its clock runs here; any
// other movie goes to the platform players (PlatformMovie.h). Every draw of the graph calls
// UpdateMovieFrame, which moves the movie to the frame its clock has reached and hands that
// frame to the graph through the frame callback.
#pragma once

#include <cstdint>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdHandle/ZdHandle.h"

namespace ZeDod {

struct TheoraDecoder;
struct MovieRecord;

inline constexpr int MaxMovieHandles = 100;

using MovieFrameCallback = void (*)(MovieRecord* movie, int userValue);

// The platform player's part of a record (Media Foundation, DirectShow); opaque here.
struct PlatformMovieState {
  void* Player;
  int SoundHandle;
  int WrittenOutFile;
  char16_t Path[1536];
};

struct MovieRecord {
  HandleHeader Header;
  int Graph;
  int PlayType;  // bit 1: loop
  int Theora;
  TheoraDecoder* Decoder;
  std::int64_t LastClock;  // microseconds
  std::int64_t PlayTime;   // microseconds of movie time, speed applied
  int TotalTimeMs;
  int TotalFrames;
  void* SourceStream;
  int SourceKind;  // 0 low-level file, 1 memory stream
  double FramesPerSecond;
  int SoundLonger;
  // 1 while the sound loops by itself at the video's length (a looping movie whose sound is not
  // longer than its video); its loop end, when one was set, is cleared by a play without the
  // loop bit.
  int SoundLoops;
  int FrameDelivered;
  int Sound;
  int SoundFrequency;
  int SoundLengthMs;
  double Speed;
  int Volume;
  std::int64_t LastFrameChange;
  std::int64_t StopPosition;
  int Width, Height;
  MovieOpenParams Params;  // right-half alpha, platform alpha, CPU conversion
  int Playing;
  int Stopped;
  int CallbackRan;
  int FrameImageKind;
  BaseImage PlatformFrame;
  int PlatformFrameNotOwned;
  int FrameChanged;
  BaseImage* FrameImage;
  int YGraph, UVGraph;
  // The range of the platform player's frame in YGraph and UVGraph (and its RGB image): 1 full
  // range (JPEG-style video), 0 studio range (black 16, white 235). Theora video is always
  // studio range.
  int FullRangeFrame;
  // Its colour matrix: 1 BT.709 (HD video that says so), 0 BT.601 (Theora, and any video that
  // states another matrix or none).
  int Bt709Frame;
  // 1 once the platform player has found the file's data ending before the length its
  // container declares (the movie now ends at its last whole frame); 2 once its report has
  // taken it (TakeGraphMovieCutShort). 0 otherwise.
  int DataCutShort;
  // 1 while the graph converts the platform player's frames straight into its texture
  // (ConvertFrameInto): no RGB image of them is made. -1 once the graph could not, 0 untried.
  int FrameIntoTexture;
  // The screens presented (GetScreenPresentCount) when the movie opened and when its clock last
  // brought it a new frame (NoteMovieNewFrame).
  std::uint64_t PresentAtOpen, PresentAtNewFrame;
  MovieFrameCallback Callback;
  int CallbackValue;
  PlatformMovieState Platform;
};

int InitializeMovieHandles();
int TerminateMovieHandles();
void InitMovieOpenParams(MovieOpenParams* params);
HandleValue OpenMovieHandle(int graph, const MovieOpenParams* params, const char16_t* path, const void* image,
                            int imageSize, int* outWidth, int* outHeight, int async);
int PlayMovieHandle(HandleValue movie, int playType, int resumeOnly);
int PauseMovieHandle(HandleValue movie, int keepPlaying);
int SeekMovieMs(HandleValue movie, int ms);
int SetMoviePlaySpeed(HandleValue movie, double speed);
int SetMovieVolume(HandleValue movie, int volume);
int IsMoviePlaying(HandleValue movie);
int GetMovieTotalFrames(HandleValue movie);
std::int64_t GetMovieCurrentTimeMs(HandleValue movie);
std::int64_t GetMovieFrameTimeUs(HandleValue movie);
MovieRecord* GetMovieRecord(HandleValue movie);
int InvalidateMovieSurface(HandleValue movie);
int UpdateMovieFrame(HandleValue movie);
// Installs the graph's frame callback (the graph front end's) with the user value.
int SetMovieFrameCallback(HandleValue movie, int userValue);
// Any callback (tests watch the updates with their own).
int SetMovieFrameCallbackTo(HandleValue movie, MovieFrameCallback callback, int userValue);
int PauseAllMovies();
int ResumeAllMovies();
int DeleteMovieHandle(HandleValue movie);
// The clock the movies run on, in microseconds (null: GetTimeMicroseconds). Tests put in a
// clock that only they move: the decoder threads' sleeps move the simulated process clock.
void SetMovieClock(std::uint64_t (*clock)());
// That clock's reading (the platform players run on it too).
std::int64_t GetMovieClockMicroseconds();
// Adds the clock's time since the movie's last reading to its play time (speed applied: in
// 16.16 outside the band around 1) and takes the reading; returns it.
std::int64_t AdvanceMoviePlayTime(MovieRecord* movie);
// The movie clocks count frames of movie time (microseconds) at a rate in 16.16 fixed point
// (frames a second x 65536, truncated): the frame a time has reached, and the first microsecond
// that reaches a frame. A clock set to a frame's start truncated to the microsecond would read
// the frame before it at any rate whose frame time is no whole number of microseconds (30 fps
// among them); set to this it reads the frame itself.
std::uint64_t MovieFrameOfTimeUs(std::uint64_t us, std::uint64_t rate16);
std::int64_t MovieFrameStartUs(int frame, std::uint64_t rate16);
// Whether a platform player's clock may bring it a new frame now, and the note that it did.
// Every update asks (the time query's, each draw's, and those of frames the game does not draw
// when it is behind), and each new frame is converted for the graph, yet only the last before a
// present reaches the screen: once a screen has been presented since the movie opened, one new
// frame a presented screen is taken, and the updates after it keep that frame until the next
// present. (Before any present, as in a program that updates without presenting, every update
// may.) The first frame after a seek is not asked about, and the movie's time still follows its
// clock. A Theora movie's time is the frame its decoder holds, which this would hold back.
bool MovieMayTakeNewFrame(const MovieRecord& movie);
void NoteMovieNewFrame(MovieRecord* movie);

}  // namespace ZeDod
