// Playback, fades and the sound-effect queue of the sound manager, over a recording host.
#include <gtest/gtest.h>

#include <climits>

#include "tests/engine/core/sound/FakeSoundHost.h"

namespace engine::testing {
namespace {

// Drives the sound manager by calling PlayGameSound and then UpdateSoundManager once per simulated
// frame, and reads the outcome from the host's call record, its volumes per handle and the
// manager's own counters. Fades and delays advance inside UpdateSoundManager, so the number of
// updates between a request and a check is part of what the tests assert. An ordinary fade of n
// has the length n + 1, and a level of 100 reaches the host as 250 unless a test sets an older
// edit version.
class SoundPlaybackTest : public ::testing::Test {
 protected:
  FakeSoundHost host;
  SoundManager& manager() { return TheSoundManager(); }
  void SetUp() override {
    // The first number picks the list a sound is looked up in: 1 for kSoundBgm, 2 for kSoundBgs, 3
    // for kSoundSe. The second is the index later passed to PlayGameSound.
    host.AddEntry(1, 0, "old.ogg");
    host.AddEntry(1, 1, "new.ogg");
    host.AddEntry(3, 0, "hit.wav");
    host.AddEntry(3, 1, "ring.wav");
  }
  // The number of the update (1 = the first after the call) that deletes the handle.
  int UpdateThatDeletes(int handle, int limit) {
    // The record is searched after each update, so a delete already recorded before the call would
    // give 1. A result of -1 means the limit ran out.
    for (int update = 1; update <= limit; ++update) {
      manager().UpdateSoundManager();
      if (host.Called("Delete " + std::to_string(handle))) return update;
    }
    return -1;
  }
  int UpdateThatPlays(int handle, int limit) {
    const std::string play = "Play " + std::to_string(handle) + " 1 1";
    for (int update = 1; update <= limit; ++update) {
      manager().UpdateSoundManager();
      if (host.Called(play)) return update;
    }
    return -1;
  }
};

TEST_F(SoundPlaybackTest, AFadeOfSixtyEndsAfterTheSameTimeAtSixtyAndThirtyFramesPerSecond) {
  // A fade of 60 has length 61. At one tick per update the rest runs 61, 60 ... 0, which takes 62
  // updates; at two ticks it runs 61, 59 ... 1 and is used up at the 32nd.
  struct Case {
    int frameTicks, endUpdate;
  } cases[] = {{1, 62}, {2, 32}};
  for (const Case& c : cases) {
    FakeSoundHost fresh;
    fresh.AddEntry(1, 0, "old.ogg");
    fresh.AddEntry(1, 1, "new.ogg");
    fresh.frameTicks = c.frameTicks;
    TheSoundManager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
    TheSoundManager().UpdateSoundManager();
    TheSoundManager().UpdateSoundManager();
    const int old = TheSoundManager().currentBgm;
    TheSoundManager().PlayGameSound(kSoundBgm, 1, 60, 0, 0);
    const int next = TheSoundManager().currentBgm;
    int ended = -1;
    // The loop leaves at the update that deletes the old music, so the volume and the -1 below are
    // checked at that same update and not later.
    for (int update = 1; update <= 100 && ended < 0; ++update) {
      TheSoundManager().UpdateSoundManager();
      if (fresh.Called("Delete " + std::to_string(old))) ended = update;
    }
    EXPECT_EQ(ended, c.endUpdate) << c.frameTicks;
    EXPECT_EQ(fresh.volumeOf[next], 250) << "the new music has its full volume at the end";
    EXPECT_EQ(TheSoundManager().bgmFadeLeft, -1);
  }
}

TEST_F(SoundPlaybackTest, AChangeWithFadeZeroCompletesAtTheSecondUpdate) {
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  // No music has the handle -5, so this runs exactly two updates, enough to end the opening fade
  // of length 1.
  EXPECT_EQ(UpdateThatDeletes(-5, 2), -1);
  const int old = manager().currentBgm;
  manager().PlayGameSound(kSoundBgm, 1, 0, 0, 0);
  const int next = manager().currentBgm;
  manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[old], 250) << "the first update still sends the old volume";
  EXPECT_EQ(host.volumeOf[next], 0);
  EXPECT_EQ(UpdateThatDeletes(old, 1), 1);
  EXPECT_EQ(host.volumeOf[next], 250);
  // The delete also clears the handle kept for index 0; a stale one would name a sound that no
  // longer exists.
  EXPECT_EQ(manager().loadedBgm[0], 0);
}

TEST_F(SoundPlaybackTest, VolumeEightyAtMasterFiftyIsSentAsOneHundred) {
  // 80 percent of the master's 50 is 40. At edit version 300 that is sent times 2.5, as 100; at
  // 210 it goes out unchanged.
  struct Case {
    int edit, sent;
  } cases[] = {{300, 100}, {210, 40}};
  for (const Case& c : cases) {
    FakeSoundHost fresh;
    fresh.editVersion = c.edit;
    fresh.AddEntry(1, 0, "quiet.ogg", 80);
    SoundScreen().bgmMasterVolume = 50;
    TheSoundManager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
    TheSoundManager().UpdateSoundManager();
    TheSoundManager().UpdateSoundManager();
    EXPECT_EQ(fresh.volumeOf[TheSoundManager().currentBgm], c.sent) << c.edit;
    EXPECT_EQ(SoundSystem().bgmVolumePercent, 80);
  }
}

TEST_F(SoundPlaybackTest, SamePlayingIndexChangesNothingOrRestartsAtAPosition) {
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  const int h = manager().currentBgm;
  // A zero fade needs two updates, so after three bgmFadeLeft is back at -1 before the record is
  // cleared.
  for (int i = 0; i < 3; ++i) manager().UpdateSoundManager();
  host.calls.clear();
  // With position 0, a request for the index already playing does nothing; the fade of 60 is not
  // started either.
  manager().PlayGameSound(kSoundBgm, 0, 60, 0, 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(manager().bgmFadeLeft, -1);
  // A position other than 0 restarts the same handle by stop, seek and play in that order, again
  // without a fade although 60 is passed.
  manager().PlayGameSound(kSoundBgm, 0, 60, 5000, 0);
  const std::vector<std::string> expected = {"Stop " + std::to_string(h),
                                             "Position " + std::to_string(h) + " 5000",
                                             "Play " + std::to_string(h) + " 3 0"};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(manager().bgmFadeLeft, -1);
}

TEST_F(SoundPlaybackTest, FailedLoadLeavesThePlayingMusicAtItsLevel) {
  // The file exists but its contents fail to load. Volumes 30 and 10 would show up as 75 and 25 if
  // a failed entry's level were applied to the music still playing.
  host.AddEntry(1, 2, "broken.ogg", 30, 0, 0, "BAD image");
  host.AddEntry(2, 0, "wind.ogg", 60);
  host.AddEntry(2, 1, "broken.ogg", 10, 0, 0, "BAD image");
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  manager().PlayGameSound(kSoundBgs, 0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) manager().UpdateSoundManager();
  const int bgm = manager().currentBgm, bgs = manager().currentBgs;
  ASSERT_EQ(host.volumeOf[bgm], 250);
  ASSERT_EQ(host.volumeOf[bgs], 150);
  manager().PlayGameSound(kSoundBgm, 2, 30, 0, 0);
  manager().PlayGameSound(kSoundBgs, 1, 30, 0, 0);
  // A fade of 30 ends within 32 updates, so 40 are enough for a wrongly started one to finish and
  // stop the old music.
  for (int i = 0; i < 40; ++i) manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[bgm], 250);
  EXPECT_EQ(host.volumeOf[bgs], 150);
  EXPECT_FALSE(host.Called("Stop " + std::to_string(bgm)));
  EXPECT_FALSE(host.Called("Stop " + std::to_string(bgs)));
}

TEST_F(SoundPlaybackTest, NegativeAndHugeFadesRunWithoutBreakingTheCounters) {
  manager().PlayGameSound(kSoundBgm, 0, -5, 0, 0);
  EXPECT_EQ(manager().bgmFadeLength, 1) << "a negative fade counts as 0";
  manager().UpdateSoundManager();
  manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[manager().currentBgm], 250);
  // The length is otherwise fade + 1. At INT_MAX it stays INT_MAX, since adding one would overflow
  // a signed int.
  manager().PlayGameSound(kSoundBgm, 1, INT_MAX, 0, 0);
  EXPECT_EQ(manager().bgmFadeLength, INT_MAX);
  const int next = manager().currentBgm;
  for (int i = 0; i < 3; ++i) manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[next], 0);
  EXPECT_GT(manager().bgmFadeLeft, 0);
  // Registering the playing music with the largest fade makes a fade of one update.
  manager().PlayGameSound(kSoundBgm, -1, 0, 0, 0);
  host.files["Data/reg.ogg"] = {'R'};
  const int id = manager().RegisterSoundByFileName(kSoundBgm, 0, 0, 100, 100, 0, "reg.ogg");
  manager().PlayGameSound(kSoundBgm, id, 0, 0, 0);
  EXPECT_EQ(manager().RegisterSoundByFileName(kSoundBgm, INT_MAX, 0, 50, 100, 0, "reg.ogg"),
            kNothingRegistered);
  EXPECT_EQ(manager().bgmFadeLength, 1);
}

TEST_F(SoundPlaybackTest, StopWithFadeFadesOutAndFreesTheMusic) {
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  manager().UpdateSoundManager();
  manager().UpdateSoundManager();
  const int h = manager().currentBgm;
  // 65535 is -1 in 16 unsigned bits and asks for a stop just as -1 does. The fade of 4 gives
  // length 5, so the updates send 250 x 5/5 = 250, then 250 x 4/5 = 200, down to 0 at the sixth.
  manager().PlayGameSound(kSoundBgm, 65535, 4, 0, 0);
  // The index and name are cleared at the request, before the first update, while the handle lives
  // on to fade.
  EXPECT_EQ(SoundScreen().currentBgmIndex, -1);
  EXPECT_EQ(SoundScreen().currentBgmName, "");
  manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[h], 250);
  manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[h], 200);
  EXPECT_EQ(UpdateThatDeletes(h, 5), 4) << "R ran 5, 4, 3, 2, 1 and ends at 0";
  EXPECT_EQ(host.volumeOf[h], 0);
}

TEST_F(SoundPlaybackTest, AnEffectWithDelayThreeStartsOnTheFourthUpdate) {
  manager().PlayGameSound(kSoundSe, 0, 3, 0, 0);
  // Without a tag the loaded handle itself is played, so it can be followed through loadedSe.
  const int h = manager().loadedSe[0];
  ASSERT_NE(h, 0);
  EXPECT_EQ(UpdateThatPlays(h, 10), 4);
  host.playing[h] = false;  // it finished
  manager().UpdateSoundManager();
  EXPECT_TRUE(manager().seQueueHandle.empty());
  EXPECT_EQ(manager().loadedSe[0], 0) << "a finished effect is unloaded";
}

TEST_F(SoundPlaybackTest, TaggedPlaysUseDuplicatesThatAreDeletedWhenTheyEnd) {
  // A tag makes each play a duplicate of the loaded effect, so two plays of one index can sound
  // together and end separately.
  manager().PlayGameSound(kSoundSe, 1, 0, 0, 5);
  manager().PlayGameSound(kSoundSe, 1, 0, 0, 5);
  const int loaded = manager().loadedSe[1];
  ASSERT_EQ(manager().seQueueHandle.size(), 2u);
  const int first = manager().seQueueHandle[0], second = manager().seQueueHandle[1];
  EXPECT_NE(first, loaded);
  EXPECT_NE(first, second);
  manager().UpdateSoundManager();
  host.playing[first] = host.playing[second] = false;
  manager().UpdateSoundManager();
  EXPECT_TRUE(host.Called("Delete " + std::to_string(first)));
  EXPECT_TRUE(host.Called("Delete " + std::to_string(second)));
}

TEST_F(SoundPlaybackTest, ADelayedStopRequestStopsOnlyItsTagAtTheEleventhUpdate) {
  manager().PlayGameSound(kSoundSe, 0, 0, 0, 5);
  manager().PlayGameSound(kSoundSe, 1, 0, 0, 7);
  const int tagged5 = manager().seQueueHandle[0], tagged7 = manager().seQueueHandle[1];
  // Index -1 queues a stop request for tag 5 with a delay of 10. Like a delayed effect, it acts at
  // the update after the delay has run, here the eleventh.
  manager().PlayGameSound(kSoundSe, -1, 10, 0, 5);
  int stopped = -1;
  for (int update = 1; update <= 20 && stopped < 0; ++update) {
    manager().UpdateSoundManager();
    if (host.Called("Stop " + std::to_string(tagged5))) stopped = update;
  }
  EXPECT_EQ(stopped, 11);
  EXPECT_TRUE(host.Called("Delete " + std::to_string(tagged5)));
  EXPECT_TRUE(host.playing[tagged7]);
  ASSERT_EQ(manager().seQueueHandle.size(), 1u) << "the request went with its tag";
  EXPECT_EQ(manager().seQueueHandle[0], tagged7);
  // This takes the effect tagged 7 as well and empties the queue at once, with no update in
  // between.
  manager().StopSoundEffects(-1);
  EXPECT_TRUE(manager().seQueueHandle.empty());
  EXPECT_FALSE(host.playing[tagged7]);
}

TEST_F(SoundPlaybackTest, EffectVolumesAndAMissingEffectThatQueuesNothing) {
  // The last two numbers are 40 percent volume and 200 percent frequency; 88200 is twice 44100.
  host.AddEntry(3, 2, "soft.wav", 40, 200);
  SoundScreen().seMasterVolume = 50;
  manager().PlayGameSound(kSoundSe, 2, 0, 0, 0);
  const int h = manager().loadedSe[2];
  EXPECT_EQ(host.volumeOf[h], 50);  // 40 % of 50 % = 20, x 2.5
  EXPECT_TRUE(host.Called("Frequency " + std::to_string(h) + " 88200"));
  manager().PlayGameSound(kSoundSe, 0, 0, 0, 0);
  EXPECT_EQ(host.volumeOf[manager().loadedSe[0]], 125) << "volume 0 means the master volume";
  // The entry gets a name but no file, so its load fails and nothing may be queued for it.
  host.db[3][4].name = "missing.wav";
  const std::size_t queued = manager().seQueueHandle.size();
  manager().PlayGameSound(kSoundSe, 4, 0, 0, 9);
  EXPECT_EQ(manager().seQueueHandle.size(), queued);
  // ring.wav could be loaded, but at a master volume of 0 the play is not queued at all.
  SoundScreen().seMasterVolume = 0;
  manager().PlayGameSound(kSoundSe, 1, 0, 0, 0);
  EXPECT_EQ(manager().seQueueHandle.size(), queued);
}

TEST_F(SoundPlaybackTest, SwitchedOffKindsAndNoHardwarePlayNothing) {
  host.output = 1;  // effects only
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  EXPECT_EQ(SoundScreen().currentBgmIndex, 0) << "only noted";
  EXPECT_EQ(manager().currentBgm, 0);
  host.output = 3;
  host.buffers = 0;
  // The first play noted index 0. Setting it back to -1 makes the next play a new request and not
  // one for an index already noted.
  SoundScreen().currentBgmIndex = -1;
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  manager().PlayGameSound(kSoundSe, 0, 0, 0, 0);
  manager().UpdateSoundManager();
  EXPECT_EQ(manager().currentBgm, 0);
  EXPECT_TRUE(manager().seQueueHandle.empty());
  // With position 0, rfind returns 0 just when the call begins with Play, whatever the handle.
  for (const std::string& call : host.calls) EXPECT_NE(call.rfind("Play", 0), 0u) << call;
}

TEST_F(SoundPlaybackTest, BgsTargetNeverDropsBelowOne) {
  // 1 percent of a master volume of 10 is 0.1, which would cut to 0, so the target is held at 1.
  // The map restart with volume 0 ends at the same floor.
  host.AddEntry(2, 0, "wind.ogg", 1);
  SoundScreen().bgsMasterVolume = 10;
  manager().PlayGameSound(kSoundBgs, 0, 0, 0, 0);
  EXPECT_EQ(manager().bgsVolume, 1);
  manager().RestartVolumeForMap(kSoundBgs, 0);
  EXPECT_EQ(manager().bgsVolume, 1);
}

TEST_F(SoundPlaybackTest, MidiFadeOutOfAStoppedMidiBgm) {
  // The entry's volume 0 gives a level of 100 here, and a fade of 1 has length 2. The first value
  // sent is (100 - 110) x 1.27 = -12.7, cut to -12.
  host.AddEntry(1, 5, "song.mid", 0, 0, 0, "MThd");
  manager().PlayGameSound(kSoundBgm, 5, 0, 0, 0);
  manager().UpdateSoundManager();
  manager().UpdateSoundManager();
  host.calls.clear();
  manager().PlayGameSound(kSoundBgm, -1, 1, 0, 0);
  for (int i = 0; i < 4; ++i) manager().UpdateSoundManager();
  // From 100: (100 - 110) x 1.27 - 127 x (L - R) / L for R = 2, 1, 0, the last bent by the
  // curve (-139 - (-139 + 110) / 2), then the stop; the fifth update does nothing.
  const std::vector<std::string> expected = {"MidiVolume -12", "MidiVolume -76",
                                             "MidiVolume -125", "MidiStop"};
  EXPECT_EQ(host.calls, expected);
}

TEST_F(SoundPlaybackTest, MapRestartMovesTheLevelFromTheCurrentTarget) {
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  manager().UpdateSoundManager();
  manager().UpdateSoundManager();
  // The fade starts at the old target 100 and goes to 60 with one step left, so two updates later
  // the host gets 60 x 2.5 = 150.
  manager().RestartVolumeForMap(kSoundBgm, 60);
  EXPECT_EQ(manager().bgmStartVolume, 100);
  EXPECT_EQ(manager().bgmVolume, 60);
  EXPECT_EQ(manager().bgmFadeLeft, 1);
  EXPECT_EQ(SoundSystem().bgmVolumePercent, 60);
  manager().UpdateSoundManager();
  manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[manager().currentBgm], 150);
}

TEST_F(SoundPlaybackTest, MusicPlayedByFileNameComesBackAfterAReload) {
  host.files["Data/town.ogg"] = {'R'};
  const int id = manager().RegisterSoundByFileName(kSoundBgm, 0, 0, 70, 100, 0, "town.ogg");
  manager().PlayGameSound(kSoundBgm, id, 0, 0, 0);
  // manager() asks for the current manager on each call, so the lines below reach the renewed one.
  RenewSoundManager();
  manager().RestoreMusicAfterReload();
  // The music comes back as entry 10 of the database list, carrying the name and the volume 70 it
  // was registered with.
  EXPECT_EQ(SoundScreen().currentBgmIndex, 10);
  EXPECT_EQ(host.db[1][10].name, "town.ogg");
  EXPECT_EQ(host.db[1][10].volume, 70);
  EXPECT_NE(manager().currentBgm, 0);
  // Length 21 belongs to a fade of 20, so the music returns gradually.
  EXPECT_EQ(manager().bgmFadeLength, 21);
}

}  // namespace
}  // namespace engine::testing
