// The sound manager's tables, loading and registration by file name, over a recording host.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "tests/engine/core/sound/FakeSoundHost.h"

namespace engine::testing {
namespace {

// Each test gets its own host, and with it a renewed manager, empty call lists and a System DB of
// 20 entries per type.
class SoundManagerTest : public ::testing::Test {
 protected:
  FakeSoundHost host;
  // Asked for at each use and not kept, since making another host renews the manager.
  SoundManager& manager() { return TheSoundManager(); }
  // Registers with the usual arguments. The volume and tempo given here count only when the text
  // has no lines of its own for them.
  int Register(int kind, const std::string& text, int fade = 0, int volume = 100,
               int tempo = 100) {
    return manager().RegisterSoundByFileName(kind, fade, 0, volume, tempo, 0, text);
  }
};

TEST_F(SoundManagerTest, InitializeStopsTheMusicEmptiesTheTablesAndRegistersNothing) {
  host.AddEntry(1, 0, "bgm.ogg");
  host.AddEntry(2, 0, "rain.ogg");
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  manager().PlayGameSound(kSoundBgs, 0, 0, 0, 0);
  // Without music playing first, the zeros checked below would prove nothing.
  ASSERT_NE(manager().currentBgm, 0);
  for (int kind = kSoundBgm; kind <= kSoundSe; ++kind) {
    // INITIALIZE is taken as a command and not as a file name, whichever kind it is given for.
    EXPECT_EQ(Register(kind, "INITIALIZE"), kNothingRegistered);
  }
  EXPECT_EQ(SoundScreen().currentBgmIndex, -1);
  EXPECT_EQ(SoundScreen().currentBgsIndex, -1);
  EXPECT_EQ(manager().currentBgm, 0);
  EXPECT_EQ(manager().initialised, 0);
  EXPECT_EQ(manager().bgmFadeLeft, -1);
  EXPECT_TRUE(manager().FileCache(kSoundBgm).empty());
  EXPECT_TRUE(host.Called("DeleteAll"));
  EXPECT_EQ(World().registeredSlotNext[0], 0) << "nothing was registered";
}

TEST_F(SoundManagerTest, ReRegisteringThePlayingBgmFadesItToTheNewVolumeAndTempo) {
  // Registration hands out a slot even though the file is not there yet, which is why the second
  // one gets the next slot, 11.
  const int id = Register(kSoundBgm, "theme.ogg");
  host.files["Data/theme.ogg"] = {'R', 'I', 'F', 'F'};
  // The file was missing at the first registration: register again now that it exists.
  const int played = Register(kSoundBgm, "theme.ogg");
  ASSERT_EQ(played, id + 1);
  manager().PlayGameSound(kSoundBgm, played, 0, 0, 0);
  manager().UpdateSoundManager();
  manager().UpdateSoundManager();
  const int handle = manager().currentBgm;
  ASSERT_NE(handle, 0);
  // The library gets 250 for a full volume of 100, that is 2.5 times the manager's value.
  EXPECT_EQ(host.volumeOf[handle], 250);

  SoundScreen().bgmMasterVolume = 50;
  // The text names the music that is already playing, so no slot is used and the sound is adjusted
  // in place, with a fade of 10.
  EXPECT_EQ(Register(kSoundBgm, "theme.ogg\r\n80\r\n120", 10), kNothingRegistered);
  EXPECT_EQ(manager().currentBgm, handle) << "the same sound goes on";
  // The line's 80 is scaled by the master volume: 80 * 50 / 100 = 40. The fade runs there from the
  // old 100, and the screen state below keeps the unscaled 80.
  EXPECT_EQ(manager().bgmVolume, 40);
  EXPECT_EQ(manager().bgmStartVolume, 100);
  EXPECT_EQ(manager().bgmFadeLeft, 11);
  EXPECT_EQ(manager().bgmTempo, 120);
  EXPECT_TRUE(host.Called("Frequency " + std::to_string(handle) + " 52920"));
  EXPECT_EQ(SoundScreen().currentBgmVolume, 80);
  EXPECT_EQ(SoundScreen().currentBgmTempo, 120);
  EXPECT_EQ(World().registeredSlotNext[0], 2) << "no slot was taken";
  // Twelve updates outlast the 11 fade steps, so the volume has settled at 40 * 2.5 = 100.
  for (int i = 0; i < 12; ++i) manager().UpdateSoundManager();
  EXPECT_EQ(host.volumeOf[handle], 100);
  EXPECT_FALSE(host.Called("Stop " + std::to_string(handle)));
}

TEST_F(SoundManagerTest, RegistrationRingReusesTheFirstSlotAndKeepsOneName) {
  std::vector<int> ids;
  // None of these files exist, yet each registration still returns its slot. Ten of them fill 10
  // to 19 and the next wraps around.
  for (int i = 0; i < 11; ++i) ids.push_back(Register(kSoundSe, "se" + std::to_string(i) + ".wav"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ids[static_cast<std::size_t>(i)], 10 + i);
  EXPECT_EQ(ids[10], 10) << "the 11th registration reuses slot 1";
  for (int slot = 10; slot < 20; ++slot) {
    // Slot 10 holds the newest name and all other slots are blank, so earlier registrations do not
    // keep their names.
    EXPECT_EQ(host.ReadString(3, slot, 0), slot == 10 ? "se10.wav" : "") << slot;
  }
}

TEST_F(SoundManagerTest, RegistrationTextLinesAndRefusedNames) {
  host.files["Data/bgm.ogg"] = {'R'};
  // The text holds the name, the volume and the tempo on separate lines, and its 80 and 120 win
  // over the 100 and 100 passed as arguments.
  const int id = Register(kSoundBgm, "bgm.ogg\n80\n120", 0, 100, 100);
  ASSERT_EQ(id, 10);
  EXPECT_EQ(host.db[1][10].name, "bgm.ogg");
  EXPECT_EQ(host.db[1][10].volume, 80);
  EXPECT_EQ(host.db[1][10].tempo, 120);
  EXPECT_EQ(SoundSystem().lastRegisteredVolume, 80);
  EXPECT_EQ(Register(kSoundBgm, "a\nb"), -1);
  EXPECT_EQ(Register(kSoundBgm, "\nb"), -1);
  EXPECT_EQ(Register(kSoundBgm, "a\r\nb"), -1) << "carriage returns are removed first";
}

TEST_F(SoundManagerTest, MissingAndImageFilesAreReportedAndLoadNothing) {
  Register(kSoundBgm, "nothere.ogg");
  Register(kSoundSe, "picture.png");
  // Neither file exists. The first name gives one report. The picture gives two, and the warning
  // about its extension comes first.
  ASSERT_EQ(host.errors.size(), 3u);
  EXPECT_EQ(host.errors[0], "音声ファイル読み込みエラー|ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/nothere.ogg」が見つかりません\n");
  EXPECT_EQ(host.errors[1],
            "音声ファイル読み込みエラー　強制終了の可能性があります|"
            "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/picture.png」は画像ファイルの可能性があります");
  EXPECT_TRUE(manager().FileCache(kSoundBgm).empty());
}

TEST_F(SoundManagerTest, TypesWithoutTheirTenExtraEntriesRefuseRegistration) {
  // This host replaces the fixture's until the end of the test, and the manager now works over it.
  // With 6 entries the ring would start at -4, so registration has to refuse.
  FakeSoundHost small(6);
  small.testPlay = true;
  EXPECT_EQ(TheSoundManager().RegisterSoundByFileName(kSoundBgm, 0, 0, 100, 100, 0, "a.ogg"),
            kNothingRegistered);
  ASSERT_EQ(small.errors.size(), 1u);
  EXPECT_NE(small.errors[0].find("a.ogg"), std::string::npos);
  for (const SoundEntry& e : small.db[1]) EXPECT_EQ(e.name, "");
  // The table must not grow to make room for the ring.
  EXPECT_EQ(small.DataCount(1), 6) << "no entry was added below the first one";
  small.testPlay = false;
  TheSoundManager().RegisterSoundByFileName(kSoundSe, 0, 0, 100, 100, 0, "b.wav");
  EXPECT_EQ(small.errors.size(), 1u) << "only test play reports it";
  // Playing with the negative ring start marks and loads nothing out of range.
  TheSoundManager().PlayGameSound(kSoundBgm, 3, 0, 0, 0);
}

TEST_F(SoundManagerTest, LoopTagsInTheFirstThousandBytesSetTheLoop) {
  std::string image(2000, 'x');
  // The counts match the lengths of the tags, so the image stays at 2000 bytes and the later tags
  // land where they are meant to.
  image.replace(100, 15, "LOOPSTART=44100");
  image.replace(200, 16, "LOOPLENGTH=88200");
  // Lies past the first thousand bytes, so it must not replace the 44100 found earlier.
  image.replace(1500, 15, "LOOPSTART=99999");
  host.AddEntry(1, 0, "loop.ogg", 0, 0, 0, image);
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  const int h = manager().currentBgm;
  ASSERT_NE(h, 0);
  EXPECT_EQ(manager().loopStartSample[h], 44100);
  // The tag gives a length while the manager stores an end: 44100 + 88200 = 132300.
  EXPECT_EQ(manager().loopEndSample[h], 132300);
  EXPECT_TRUE(host.Called("LoopBack " + std::to_string(h) + " 44100"));
  EXPECT_TRUE(host.Called("LoopEnd " + std::to_string(h) + " 132300"));
}

TEST_F(SoundManagerTest, ParseLoopTagsTakesTheLastTagAndNeverOverflows) {
  const std::string image = "LOOPSTART=5 LOOPSTART=7 LOOPLENGTH=99999999999999";
  // The handle is only a key for the results here, so a made-up number will do.
  manager().ParseLoopTags(9, reinterpret_cast<const std::uint8_t*>(image.data()), image.size());
  EXPECT_EQ(manager().loopStartSample[9], 7);
  // The length is far beyond an int, so start plus length is held at INT_MAX instead of wrapping
  // to a negative end.
  EXPECT_EQ(manager().loopEndSample[9], INT_MAX);
  const std::string none = "no tags";
  manager().ParseLoopTags(10, reinterpret_cast<const std::uint8_t*>(none.data()), none.size());
  // Without tags there is no entry at all, which keeps "no loop points" apart from a loop that
  // starts at 0.
  EXPECT_EQ(manager().loopStartSample.count(10), 0u);
  EXPECT_EQ(manager().loopEndSample.count(10), 0u);
}

TEST_F(SoundManagerTest, MidiNamesInTheWrongKindAreReported) {
  // The files do exist and hold audio bytes, so it is the name alone that gets them refused, in
  // either letter case.
  host.AddEntry(2, 1, "rain.mid");
  host.AddEntry(3, 1, "hit.MID");
  EXPECT_FALSE(manager().LoadSystemSound(kSoundBgs, 1));
  EXPECT_FALSE(manager().LoadSystemSound(kSoundSe, 1));
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[0], "音声ファイル読み込みエラー  BGSにMIDIが設定されています|rain.mid");
  EXPECT_EQ(host.errors[1], "音声ファイル読み込みエラー　SEにMIDIが設定されています|hit.MID");
  EXPECT_EQ(manager().loadedBgs[1], 0);
}

TEST_F(SoundManagerTest, EmptyAndMissingEntriesAreReported) {
  host.AddEntry(3, 2, "");
  // Only the name is written, as AddEntry would also have stored a file for it.
  host.db[3][3].name = "gone.wav";
  EXPECT_FALSE(manager().LoadSystemSound(kSoundSe, 2));
  EXPECT_FALSE(manager().LoadSystemSound(kSoundSe, 3));
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_NE(host.errors[0].find("ｼｽﾃﾑDBﾀｲﾌﾟ3-2 のファイル名"), std::string::npos);
  EXPECT_NE(host.errors[1].find("ｼｽﾃﾑDBﾀｲﾌﾟ3-3:Data/gone.wav が見つかりません"), std::string::npos);
}

TEST_F(SoundManagerTest, MidiEntriesAreHandedToThePlayerAtTheFirstPlay) {
  // For a MIDI entry the loop value serves as the key shift, so the 30 here is what gets clamped.
  host.AddEntry(1, 2, "song.mid", 0, 150, 30, "MThd");
  host.AddEntry(1, 3, "lost.mid");
  host.files.erase("Data/lost.mid");
  // Playing entry 2 also brings up the report for entry 3: the first play hands over the MIDI
  // entries of the type, not just the one asked for.
  manager().PlayGameSound(kSoundBgm, 2, 0, 0, 0);
  // List numbers are one above the entry index, so entry 2 is list 3.
  EXPECT_TRUE(host.Called("MidiAdd 3"));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0],
            "MIDI読み込みエラー|[初期化]MIDIファイル Type1-3:lost.mid が見つかりません\n");
  EXPECT_TRUE(host.Called("MidiVolume -127"));
  EXPECT_TRUE(host.Called("MidiTempo 150"));
  EXPECT_TRUE(host.Called("MidiPlay 3 0 24")) << "the key shift is clamped to 24";
  EXPECT_EQ(manager().currentIsMidi, 1);
  EXPECT_EQ(SoundSystem().midiCurrentList, 3);
  EXPECT_EQ(SoundScreen().currentBgmName, "song.mid");
}

TEST_F(SoundManagerTest, WithoutTheMidiPlayerAMidiEntryOnlyChangesTheIndex) {
  host.midi = false;
  host.AddEntry(1, 0, "a.ogg");
  host.AddEntry(1, 1, "song.mid", 0, 0, 0, "MThd");
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  const int h = manager().currentBgm;
  manager().PlayGameSound(kSoundBgm, 1, 0, 0, 0);
  EXPECT_EQ(SoundScreen().currentBgmIndex, 1);
  EXPECT_FALSE(host.Called("MidiAdd 2"));
  EXPECT_FALSE(host.Called("MidiPlay 2 0 0"));
  // The sound that was playing moves to previousBgm even though nothing new starts in its place.
  EXPECT_EQ(manager().previousBgm, h);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SoundManagerTest, MidiVolumeCurveFollowsTheEditVersion) {
  struct Case {
    int edit, in, out;
  } cases[] = {{300, -200, -155}, {300, -110, -110}, {300, 50, 50},
               {210, -7, -3},     {210, 0, 0},       {210, 30, 30}};
  for (const Case& c : cases) {
    // The version is read at each call, so the change takes effect without a new manager.
    host.editVersion = c.edit;
    EXPECT_EQ(manager().MidiVolumeCurve(c.in), c.out) << c.edit << " " << c.in;
  }
}

TEST_F(SoundManagerTest, FreeUnusedSoundsKeepsWhatPlaysUnlessAll) {
  host.AddEntry(3, 0, "a.wav");
  host.AddEntry(3, 1, "b.wav");
  ASSERT_TRUE(manager().LoadSystemSound(kSoundSe, 0));
  ASSERT_TRUE(manager().LoadSystemSound(kSoundSe, 1));
  // The handles are noted now, because a freed entry goes back to 0 and would no longer tell which
  // sound was deleted.
  const int a = manager().loadedSe[0], b = manager().loadedSe[1];
  host.playing[a] = true;
  manager().FreeUnusedSounds(false);
  EXPECT_EQ(manager().loadedSe[0], a);
  EXPECT_EQ(manager().loadedSe[1], 0);
  EXPECT_TRUE(host.Called("Delete " + std::to_string(b)));
  // With true, playing no longer protects a sound, and the library is told to drop everything in
  // one call.
  manager().FreeUnusedSounds(true);
  EXPECT_EQ(manager().loadedSe[0], 0);
  EXPECT_TRUE(host.Called("DeleteAll"));
}

TEST_F(SoundManagerTest, FreeLoadedSoundRefusesThePlayingMusic) {
  host.AddEntry(1, 0, "a.ogg");
  host.AddEntry(3, 0, "a.wav");
  manager().PlayGameSound(kSoundBgm, 0, 0, 0, 0);
  // The current music may not be freed under the player. A negative index and an entry that was
  // never loaded are refused as well.
  EXPECT_FALSE(manager().FreeLoadedSound(kSoundBgm, 0));
  EXPECT_FALSE(manager().FreeLoadedSound(kSoundSe, -1));
  EXPECT_FALSE(manager().FreeLoadedSound(kSoundSe, 0)) << "nothing loaded";
  ASSERT_TRUE(manager().LoadSystemSound(kSoundSe, 0));
  EXPECT_TRUE(manager().FreeLoadedSound(kSoundSe, 0));
  EXPECT_EQ(manager().loadedSe[0], 0);
}

TEST_F(SoundManagerTest, AboveThirtyLoadedEffectsTheLeastRecentlyUsedIdleOneIsFreed) {
  // Grows the table from 20 to 52 entries. With the ring moved to 42, entries 0 to 31 count as the
  // author's own effects, which may be freed.
  for (int i = 0; i < 32; ++i) host.db[3].push_back({});
  World().registeredSlotBase[2] = 42;
  for (int i = 0; i < 32; ++i) host.AddEntry(3, i, "e" + std::to_string(i) + ".wav");
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(manager().LoadSystemSound(kSoundSe, i));
  const int first = manager().loadedSe[0];
  host.playing[first] = true;  // busy: kept
  manager().PlayGameSound(kSoundSe, 1, 5, 0, 0);  // used last: kept
  // This is the 31st effect. Entry 0 plays and entry 1 was used last, so entry 2 goes and the
  // count stays at 30.
  ASSERT_TRUE(manager().LoadSystemSound(kSoundSe, 30));
  EXPECT_NE(manager().loadedSe[0], 0);
  EXPECT_NE(manager().loadedSe[1], 0);
  EXPECT_EQ(manager().loadedSe[2], 0) << "the oldest idle effect went";
  EXPECT_EQ(manager().seLoadCount, 30);
}

// A load past the memory budget for sounds first frees the least recently used effects of the
// System database that neither play nor wait; registered effects are the game's and stay. A
// load still refused is reported with the memory held, the room asked and the budget.
TEST(SoundMemoryBudget, ALoadPastItFreesIdleEffectsFirstThenIsReported) {
  // Each row states which effects are held and busy, and what loading one more must do to them.
  struct Case {
    const char* what;
    bool registered;            // a registered effect of 4,000 bytes is held first
    std::vector<int> loaded;    // author effects loaded first (4,000 bytes each), in this order
    std::vector<int> busy;      // of them, those that play
    bool loads;                 // whether effect 2 then loads
    std::vector<int> freed;     // the effects freed for it
  };
  // A budget of 10,000 bytes; each file is 2,000 bytes, each loaded effect holds 4,000.
  for (const Case& c : {Case{"the oldest idle effect makes way", false, {0, 1}, {}, true, {0}},
                        Case{"a playing effect is kept", false, {0, 1}, {0}, true, {1}},
                        Case{"busy effects are kept", false, {0, 1}, {0, 1}, false, {}},
                        Case{"a registered effect is the game's", true, {0}, {0}, false, {}}}) {
    SCOPED_TRACE(c.what);
    FakeSoundHost host;
    // Two loaded effects hold 8,000 bytes, which leaves room for 2,000 while the next needs 4,000.
    // Freeing one makes 4,000 + 4,000 fit.
    SetSoundMemoryBudget(10000);
    const std::string bytes(2000, 'w');
    for (int i = 0; i < 3; ++i) host.AddEntry(3, i, "e" + std::to_string(i) + ".wav", 0, 0, 0, bytes);
    host.files["Data/mine.wav"].assign(bytes.begin(), bytes.end());
    if (c.registered) {
      // Registered before the others, so it is the oldest and idle. It would be the first to go if
      // registered effects could be freed.
      ASSERT_GE(TheSoundManager().RegisterSoundByFileName(kSoundSe, 0, 0, 100, 100, 0, "mine.wav"), 0);
    }
    for (int i : c.loaded) ASSERT_TRUE(TheSoundManager().LoadSystemSound(kSoundSe, i));
    // Kept from before the last load, since loadedSe no longer has the handle once an effect is
    // freed.
    std::map<int, int> handles;
    for (int i : c.loaded) handles[i] = TheSoundManager().loadedSe[i];
    for (int i : c.busy) host.playing[handles[i]] = true;
    EXPECT_EQ(TheSoundManager().LoadSystemSound(kSoundSe, 2), c.loads);
    for (int i : c.loaded) {
      const bool freed = std::find(c.freed.begin(), c.freed.end(), i) != c.freed.end();
      // Checked in both directions: the listed effects are gone and the others are still loaded.
      EXPECT_EQ(TheSoundManager().loadedSe[i] == 0, freed) << i;
    }
    if (c.loads) {
      EXPECT_TRUE(host.errors.empty());
    } else {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_EQ(host.errors[0],
                "音声ファイル読み込みエラー|Data/e2.wav\nmemory for sounds: 8000 bytes held, 4000 more asked, at most 10000");
    }
    // Set back in each case so that the limit of 10,000 does not carry over to later tests.
    SetSoundMemoryBudget(0);
  }
}

TEST_F(SoundManagerTest, SavedMusicIdIsMinusThreeForNoneAndForRegisteredSlots) {
  struct Case {
    // With 20 entries the last ten are registered slots, so index 9 is saved as it is and 10
    // becomes -3. A count of -1, given for an unknown type, also yields -3.
    int index, count, saved;
  } cases[] = {{-1, 20, -3}, {3, 20, 3}, {10, 20, -3}, {9, 20, 9}, {0, -1, -3}};
  for (const Case& c : cases) {
    SoundScreen().currentBgmIndex = c.index;
    SoundScreen().currentBgsIndex = c.index;
    EXPECT_EQ(SavedMusicId(0, c.count), c.saved) << c.index;
    EXPECT_EQ(SavedMusicId(1, c.count), c.saved) << c.index;
  }
}

TEST(SoundFileNames, MidiAndImageNamesAreFoundNearTheEnd) {
  EXPECT_TRUE(IsMidiFileName("a.mid"));
  EXPECT_TRUE(IsMidiFileName("dir/a.MID"));
  // Only the last five characters are searched. Here they are "i.ogg", so the ".mid" further left
  // does not count, while in "a.midx" it falls inside them.
  EXPECT_FALSE(IsMidiFileName("a.midi.ogg"));
  EXPECT_TRUE(IsMidiFileName("a.midx")) << "within the last five characters";
  EXPECT_TRUE(HasImageExtension("a.PNG"));
  EXPECT_FALSE(HasImageExtension("a.png.ogg"));
}

}  // namespace
}  // namespace engine::testing
