// The platform players (Media Foundation, else DirectShow) for movies that are not Ogg
// Theora, filled by ConnectPlatformMovies (ZeDodSource/Windows/ZdMovieWin). A fresh table
// answers as a machine without them (-1, or nothing to do), so such a movie fails to open.
// Tests replace slots to watch the dispatch.
#pragma once

#include "ZeDodSource/ZdMovie/ZdMovie.h"

namespace ZeDod {

struct PlatformMovieParts {
  int (*Open)(MovieRecord* movie, const char16_t* path, int* outWidth, int* outHeight, int async) =
      [](MovieRecord*, const char16_t*, int*, int*, int) { return -1; };
  int (*Play)(MovieRecord* movie, int playType) = [](MovieRecord*, int) { return -1; };
  int (*Pause)(MovieRecord* movie) = [](MovieRecord*) { return -1; };
  int (*Seek)(MovieRecord* movie, int ms) = [](MovieRecord*, int) { return -1; };
  int (*SetSpeed)(MovieRecord* movie, double speed) = [](MovieRecord*, double) { return -1; };
  int (*SetVolume)(MovieRecord* movie, int volume) = [](MovieRecord*, int) { return -1; };
  int (*IsPlaying)(MovieRecord* movie) = [](MovieRecord*) { return -1; };
  int (*TotalFrames)(MovieRecord* movie) = [](MovieRecord*) { return -1; };
  std::int64_t (*TimeMs)(MovieRecord* movie) = [](MovieRecord*) -> std::int64_t { return -1; };
  std::int64_t (*FrameTime100ns)(MovieRecord* movie) = [](MovieRecord*) -> std::int64_t { return -1; };
  int (*UpdateFrame)(MovieRecord* movie) = [](MovieRecord*) { return -1; };
  // The frame shown converted into rows of its size, four bytes a pixel in XRGB8's order
  // (opaque): 1 done, -1 when the player cannot. Without rows: 1 when it could, else -1.
  int (*ConvertFrameInto)(MovieRecord* movie, BaseImage* rows) = [](MovieRecord*, BaseImage*) { return -1; };
  void (*Release)(MovieRecord* movie) = [](MovieRecord*) {};
  void (*Terminate)() = [] {};
};

PlatformMovieParts& GetPlatformMovieParts();
void ResetPlatformMovieParts();

// Whether a movie's sound plays within one frame (frameUs) of the movie time `us`: a seek of
// the running movie there leaves it playing. A picture's show starts its movie and seeks it
// to its start again at once; stopping and starting the sound then is heard as a stutter.
bool MovieSoundPlaysAt(HandleValue sound, std::int64_t us, std::int64_t frameUs);

// A movie's sound made ready for a play of type playType; returns the play type to give the
// sound. With the loop bit a sound that is not shorter than the video (videoSamples, at the
// sound's own rate) loops by itself, its loop end at the video's length when it runs on past
// it: it then wraps on the very sample where the picture wraps, whenever the update that sees
// the wrap comes (SoundLoops 1). A shorter sound would come round early and is left to the
// clock's restart at each wrap, and so is every sound without the loop bit (type 1, a loop end
// set before cleared). The sound's length is its track's own (trackSamples, at the sound's
// rate) where the movie knows it: a sound decoder may count the whole presentation, the
// video's length included, for a track that ends earlier. -1 takes the sound's total.
int PrepareMovieSoundLoop(MovieRecord* movie, HandleValue sound, int playType,
                          std::int64_t videoSamples, std::int64_t trackSamples = -1);
// How far a sound that loops by itself runs from its picture, reading by reading (one reading
// per update of the running movie). A few readings off say nothing: an update that came late on
// a loaded machine, or a sound whose position had not moved on while its stream was held up,
// reads a sound that is in step as far off. A drift seen in several readings in a row, on the
// same side and for a good part of a second, is real, and only then does the picture meet its
// sound (at the next wrap, the picture's clock taking the sound's time; the sound is never
// stopped or moved). All zero is a fresh watch.
struct MovieSoundDrift {
  // How far the sound may run from its picture: the sound device's position moves in periods of
  // about 10 ms, and a picture moved for less would be seen to jump at a wrap for nothing.
  static constexpr std::int64_t kSlackUs = 40000;
  // How far off the picture meets its sound at a wrap: a sound device's clock runs off the
  // system's by far less in a loop. A sound further off has stalled or runs on another clock,
  // and is moved to its picture instead.
  static constexpr std::int64_t kMeetUs = 250000;
  // The readings in a row, and the time they span at least, that make a drift.
  static constexpr int kReadings = 4;
  static constexpr std::int64_t kSpanUs = 500000;
  int Run;            // readings in a row beyond the slack
  int Side;           // their side: 1 the sound ahead, -1 behind
  std::int64_t Since;  // the clock (microseconds) at the first of them

  // A reading at clock time nowUs: the sound's position minus the picture's time, in
  // microseconds.
  void Reading(std::int64_t apartUs, std::int64_t nowUs) {
    const int side = apartUs > kSlackUs ? 1 : apartUs < -kSlackUs ? -1 : 0;
    if (side == 0 || side != Side) Run = 0, Since = nowUs;
    Run = side == 0 ? 0 : Run + 1;
    Side = side;
  }
  bool Drifted(std::int64_t nowUs) const { return Run >= kReadings && nowUs - Since >= kSpanUs; }
  void Reset() { Run = 0, Side = 0, Since = 0; }
};

// The play type a running movie's sound is played again with after a seek: its own loop when
// it loops by itself, else once.
inline int MovieSoundPlayType(const MovieRecord* movie) { return movie->SoundLoops ? 3 : 1; }

}  // namespace ZeDod
