// The per-frame step skips the effect states that have come to rest. These tests hold it to
// the rule as written (every state looked at every frame): a twin picture is stepped by that
// rule, written out plainly below, and both must agree on every effect value after each frame,
// across effects starting, ending, restarting, being reset and coming back from a save.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/SaveBuffer.h"
#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureMove.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;

// One frame of effect counters, every state looked at, as the rule states it.
void RuleStepEffects(Picture& p) {
  for (int* left : {&p.flash[2], &p.pulse[2], &p.tint[3], &p.moveOffset[5]})
    if (*left > 0) *left -= 1;
  int* s = p.shake;
  if (s[2] > 0) {
    s[4] -= 1;
    if (s[4] <= 0) {
      if (s[2] < 100000) s[2] -= 1;
      else if (s[2] % 2 == 0) s[2] += 1;
      else s[2] -= 1;
      s[4] = 2 * s[3];
    }
  }
  int* z = p.pointZoom;
  if (z[7] > 0) {
    z[7] -= 1;
    if (z[7] == 0) z[5] = z[4];
  }
  int* b = p.blink;
  if (b[1] > 0) b[2] = b[3] == 0 ? (b[2] + 1) % (2 * b[1]) : (b[2] + 1) % b[1];
  int* zp = p.zoomPulse;
  if (zp[3] > 0) {
    zp[2] -= 1;
    if (zp[2] <= -zp[4]) zp[2] = 2 * zp[3];
  }
  int* a = p.patternAnimation;  // first, last, counter, interval, mode, current
  if (a[3] > 0) {
    a[2] -= 1;
    if (a[2] == 0) {
      const int span = a[1] - a[0];
      const int st = span / std::max(std::abs(span), 1);
      if (a[4] == 0) {
        if (a[5] == a[1]) {
          a[3] = 0;
        } else {
          a[2] = a[3], a[5] += st;
          p.patternTarget = a[5];
        }
      } else if (a[4] == 1) {
        a[2] = a[3];
        a[5] = a[5] == a[1] ? a[0] : a[5] + st;
      } else if (a[4] == 2) {
        a[2] = a[3];
        if (a[5] == a[1]) a[4] = -2, a[5] -= st;
        else a[5] += st;
      } else if (a[4] == -2) {
        a[2] = a[3];
        if (a[5] == a[0]) a[4] = 2, a[5] += st;
        else a[5] -= st;
      }
    }
  }
  const auto pair = [](int (&e)[6], bool& flag, int neutral) {
    flag = true;
    if (e[5] > 0) {
      e[5] -= 1;
      if (e[5] == 0) e[1] = e[0], e[3] = e[2];
    } else if (e[0] == neutral && e[2] == neutral) {
      flag = false;
    }
  };
  pair(p.pivot, p.effectFlags[2], 0);
  pair(p.zoomRate, p.effectFlags[0], 100);
  p.effectFlags[1] = true;
  for (int* e : {p.angleAdd, p.opacityAdd}) {
    if (e[3] > 0) {
      e[3] -= 1;
      if (e[3] == 0) e[1] = e[0];
    }
  }
  if (p.angleAdd[3] == 0 && p.opacityAdd[3] == 0 && p.angleAdd[0] == 0 && p.opacityAdd[0] == 0)
    p.effectFlags[1] = false;
}

// Everything the effect step may change, side by side.
std::vector<int> EffectValues(const Picture& p) {
  std::vector<int> v;
  const auto add = [&v](const auto& field) { v.insert(v.end(), std::begin(field), std::end(field)); };
  add(p.flash), add(p.pulse), add(p.tint), add(p.moveOffset), add(p.shake), add(p.pointZoom), add(p.blink);
  add(p.zoomPulse), add(p.patternAnimation), add(p.pivot), add(p.zoomRate), add(p.angleAdd), add(p.opacityAdd);
  for (bool flag : p.effectFlags) v.push_back(flag);
  v.push_back(p.patternTarget);
  v.push_back(p.framesLeft);
  return v;
}

struct EffectStart {
  int frame;  // before the step of this frame
  int kind, a, b, c, frames;
};

class PictureSteps : public picture_test::PictureFixture {
 protected:
  static Picture Shown() {
    Picture p;
    p.id = 3;
    p.erased = p.imagePending = false;
    p.framesLeft = 30, p.framesTotal = 30;
    return p;
  }
  // Runs the real step on one picture and the rule on its twin, starting the same effects on
  // both, and compares every effect value after each frame.
  static void RunBeside(Picture& stepped, Picture& twin, const std::vector<EffectStart>& starts, int frames,
                        const char* what) {
    for (int frame = 0; frame < frames; ++frame) {
      for (const EffectStart& e : starts) {
        if (e.frame != frame) continue;
        engine::ApplyPictureEffect(stepped, e.kind, e.a, e.b, e.c, e.frames);
        engine::ApplyPictureEffect(twin, e.kind, e.a, e.b, e.c, e.frames);
      }
      engine::UpdatePictureQueue(stepped);
      RuleStepEffects(twin);
      twin.framesLeft = std::max(twin.framesLeft - 1, -1);
      ASSERT_EQ(EffectValues(stepped), EffectValues(twin)) << what << ", frame " << frame;
    }
  }
};

TEST_F(PictureSteps, EveryEffectAgreesWithTheRuleThroughStartEndAndRestart) {
  struct Case {
    const char* what;
    std::vector<EffectStart> starts;
  };
  const Case cases[] = {
      {"flash, pulse, tint, offset, restarted after rest",
       {{0, 0, 10, 20, 30, 3}, {0, 17, 5, 5, 5, 4}, {1, 1, 50, -50, 0, 5}, {2, 2, 7, -9, 0, 3}, {12, 0, 1, 1, 1, 2},
        {12, 2, 1, 2, 0, 2}, {14, 1, 0, 0, 0, 3}}},
      {"shake: three repeats, then again", {{0, 3, 4, 2, 3, 2}, {20, 3, 1, 1, 2, 1}}},
      {"endless shake", {{0, 3, 4, 2, 100000, 1}}},
      {"point zoom, then again from where it stands", {{0, 4, 10, 20, 150, 4}, {8, 4, 30, 40, 80, 3}}},
      {"both colour pulses, then stopped", {{0, 5, 10, 10, 10, 3}, {9, 6, 0, 50, 0, 4}, {20, 5, 0, 0, 0, 0}}},
      {"zoom pulse with a pause", {{0, 7, 10, 5, 2, 3}}},
      {"pattern animation once, looping, there and back, reversed",
       {{0, 8, 1, 3, 0, 2}, {10, 9, 4, 2, 0, 1}, {20, 10, 1, 3, 0, 1}, {30, 10, 5, 3, 0, 2}}},
      {"pivot settling at rest, then away from rest", {{0, 11, 10, 20, 0, 3}, {6, 11, 0, 0, 0, 2}, {12, 11, 5, 0, 0, 1}}},
      {"zoom rate settling at 100 and away from it", {{0, 12, 150, 50, 0, 2}, {5, 12, 100, 100, 0, 3}}},
      {"added angle and opacity, ending at 0 at different frames",
       {{0, 13, 900, 0, 0, 2}, {0, 14, 40, 0, 0, 4}, {7, 13, 0, 0, 0, 3}, {7, 14, 0, 0, 0, 1}}},
      {"everything reset while running, then one restarted",
       {{0, 3, 4, 2, 5, 2}, {0, 5, 1, 1, 1, 2}, {0, 11, 3, 3, 0, 9}, {0, 13, 90, 0, 0, 9}, {3, 25, 0, 0, 0, 0},
        {6, 9, 1, 2, 0, 1}}},
  };
  for (const Case& c : cases) {
    Picture stepped = Shown();
    Picture twin = Shown();
    RunBeside(stepped, twin, c.starts, 40, c.what);
  }
}

TEST_F(PictureSteps, EffectsThatEndedAreLeftAloneUntilOneStartsAgain) {
  Picture p = Shown();
  engine::ApplyPictureEffect(p, 0, 10, 10, 10, 2);
  engine::ApplyPictureEffect(p, 11, 0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) engine::UpdatePictureQueue(p);
  EXPECT_EQ(p.effectsToStep, 0);  // nothing running: the step reads no effect state
  engine::ApplyPictureEffect(p, 3, 4, 4, 2, 1);
  engine::UpdatePictureQueue(p);
  EXPECT_EQ(p.shake[4], 1);
}

TEST_F(PictureSteps, AnEffectReadFromASaveIsSteppedEvenWhereEverythingHadEnded) {
  Picture saved = Shown();
  engine::ApplyPictureEffect(saved, 5, 10, 10, 10, 3);  // a blink: saved with its counter
  engine::ApplyPictureEffect(saved, 4, 10, 10, 150, 5);
  Picture into = Shown();
  for (int i = 0; i < 2; ++i) engine::UpdatePictureQueue(into);
  ASSERT_EQ(into.effectsToStep, 0);
  const auto bytes = picture_test::WriteSection(saved);
  SaveBuffer save;
  save.BeginReading(bytes);
  save.version = 146;
  engine::PictureSaveHost saveHost;
  ASSERT_TRUE(engine::ReadPictureFromSave(save, into, false, saveHost));
  Picture twin = into;
  RunBeside(into, twin, {}, 12, "read from a save");
  EXPECT_EQ(into.pointZoom[7], 0);
}

// A movie player that records what it is told and answers with a time and a state.
class MovieRecordingHost : public picture_test::RecordingPictureHost {
 public:
  std::vector<std::string> calls;
  int time = 0;
  int playing = 1;
  int MovieTime(const Picture&) override { return time; }
  int MovieState(const Picture&) override { return playing; }
  void SeekMovie(int graph, int ms) override { calls.push_back("seek " + std::to_string(graph) + " " + std::to_string(ms)); }
  void SetMoviePlaySpeed(int graph, double speed) override {
    calls.push_back("speed " + std::to_string(graph) + " " + std::to_string(speed));
  }
  void SetMovieVolume(int graph, int volume) override {
    calls.push_back("volume " + std::to_string(graph) + " " + std::to_string(volume));
  }
  void PlayMovie(int graph, bool loop) override {
    calls.push_back((loop ? "play loop " : "play ") + std::to_string(graph));
  }
  void PauseMovie(int graph) override { calls.push_back("pause " + std::to_string(graph)); }
  int SoundVolumePercent() override { return 50; }
};

TEST_F(PictureSteps, MovieSettingsFromASaveAreAppliedOnceAndALoopingMovieStartsAgain) {
  MovieRecordingHost movies;
  engine::SetPictureHost(&movies);
  Picture p = Shown();
  p.graph = 7;
  p.movie = 1;
  p.moviePosition = 1500, p.movieSpeed = 150, p.movieVolume = 80, p.moviePlaying = 0, p.movieLoop = 1;
  p.movieSettingsPending = 1;
  movies.time = 1516, movies.playing = 1;
  engine::UpdatePictureQueue(p);
  // Volume: v = 80 x 50 / 100 = 40; 10000 - 60^3 / 100 = 7840. Then the picture follows the movie.
  EXPECT_EQ(movies.calls, (std::vector<std::string>{"seek 7 1500", "speed 7 1.500000", "volume 7 7840", "pause 7"}));
  EXPECT_EQ(p.movieSettingsPending, 0);
  EXPECT_EQ(p.moviePosition, 1516);
  EXPECT_EQ(p.moviePlaying, 1);
  movies.calls.clear();
  engine::UpdatePictureQueue(p);
  EXPECT_TRUE(movies.calls.empty());  // applied once only
  movies.time = 3000, movies.playing = 0;  // reached its end while playing
  engine::UpdatePictureQueue(p);
  EXPECT_EQ(movies.calls, (std::vector<std::string>{"seek 7 0", "play loop 7"}));
  EXPECT_EQ(p.moviePosition, 0);
  EXPECT_EQ(p.moviePlaying, 1);
  // Without the loop a stopped movie stays stopped.
  movies.calls.clear();
  p.movieLoop = 0;
  engine::UpdatePictureQueue(p);
  EXPECT_TRUE(movies.calls.empty());
  EXPECT_EQ(p.moviePlaying, 0);
  EXPECT_EQ(p.moviePosition, 3000);
  engine::SetPictureHost(&host);
}

}  // namespace
