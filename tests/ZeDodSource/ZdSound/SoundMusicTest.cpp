// Music handles and the current music: stop, the playing query, the DirectMusic refresh and
// the MCI notification, on a recording mciSendCommandW in the run-time table and recording
// DirectMusic objects of our own COM shapes.
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"

namespace ZeDod {
namespace {

// Checks the music calls by the trace they leave: the fixture swaps two entries of the run-time
// function table for recorders and offers its own DirectMusic objects, and these write lines of
// text through NoteMusic into the fixture's calls_ vector, reached by this pointer. A fixture test
// calls StartLayer first, then makes handles, sets the global music state by hand and compares
// calls_, so the order of calls is tested along with their arguments. TearDown resets those
// globals and the table, which keeps one test's state out of the next.
std::vector<std::string>* gMusicCalls = nullptr;

void NoteMusic(const std::string& text) {
  // With no fixture alive the pointer is null and the line is dropped.
  if (gMusicCalls) gMusicCalls->push_back(text);
}

MCIERROR RecordingMci(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  std::string text = "mci " + std::to_string(device) + " " + std::to_string(message) + " " + std::to_string(flags);
  // Only for MCI_PLAY does the last argument point to MCI_PLAY_PARMS; other messages carry another
  // block or none, so it is not read for them.
  if (message == MCI_PLAY) {
    auto* play = reinterpret_cast<MCI_PLAY_PARMS*>(parameters);
    text += " from " + std::to_string(play->dwFrom) + " window " + std::to_string(play->dwCallback);
  }
  NoteMusic(text);
  return 0;
}

BOOL RecordingDeleteFile(LPCWSTR) {
  NoteMusic("DeleteFile");
  return TRUE;
}

// A member of the fixture, not a heap object: the counts returned are fixed numbers and Release
// only notes the call, so a test may still use the segment after its release.
struct FakeSegment : D_IDirectMusicSegment8 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override {
    NoteMusic("segment.Release");
    return 1;
  }
  HRESULT Unload(D_IUnknown*) override {
    NoteMusic("segment.Unload");
    return S_OK;
  }
};

struct FakeLoader : D_IDirectMusicLoader8 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT ReleaseObjectByUnknown(D_IUnknown*) override {
    NoteMusic("loader.ReleaseObjectByUnknown");
    return S_OK;
  }
};

struct FakePerformance : D_IDirectMusicPerformance8 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT InitAudio(D_IUnknown**, D_IDirectSound**, HWND, DWORD, DWORD, DWORD, DMUS_AUDIOPARAMS*) override {
    return E_FAIL;
  }
  HRESULT Stop(D_IUnknown*, D_IUnknown*, LONG, DWORD) override { return S_OK; }
  HRESULT CloseDown() override { return S_OK; }
  HRESULT StopEx(D_IUnknown* object, LONGLONG time, DWORD flags) override {
    NoteMusic("StopEx " + std::string(object ? "segment" : "none") + " " + std::to_string(time) + " " +
              std::to_string(flags));
    return S_OK;
  }
  HRESULT IsPlaying(D_IDirectMusicSegment8*, D_IUnknown*) override {
    NoteMusic("IsPlaying");
    return answer;
  }
  // What IsPlaying returns; the refresh test changes it between steps.
  HRESULT answer = S_OK;
};

class MusicHandles : public SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    gMusicCalls = &calls_;
    EnsureWinApiTable();
    // EnsureWinApiTable has to run before this, so that the entries saved here are the ones
    // TearDown should put back.
    savedMci_ = WinApiTable.mciSendCommandWFunc;
    savedDelete_ = WinApiTable.DeleteFileWFunc;
    WinApiTable.mciSendCommandWFunc = RecordingMci;
    WinApiTable.DeleteFileWFunc = RecordingDeleteFile;
  }
  void TearDown() override {
    SoundOutputSettings.MidiMode = 0;
    // Drops the pointers to loader_ and performance_ before the base teardown, so that nothing run
    // there reaches the fixture's objects.
    DirectMusicOutput = {};
    MciMusicState = {};
    CurrentMusic = {};
    MidiTempFile = {};
    SoundLayer::TearDown();
    SetSoundWindowHooks(SoundWindowHooks{});
    // The recorders stay in place until the base teardown is over: an MCI or delete call made
    // during it is recorded, not carried out.
    WinApiTable.mciSendCommandWFunc = savedMci_;
    WinApiTable.DeleteFileWFunc = savedDelete_;
    gMusicCalls = nullptr;
  }
  // The start (the log among it) deletes files of its own: only what follows is recorded.
  void StartLayer() {
    Start();
    calls_.clear();
  }
  // The cast checks no type, so h must be a Music handle. A deleted handle gives null, so look
  // before dereferencing.
  MusicRecord* Record(HandleValue h) { return reinterpret_cast<MusicRecord*>(LookupHandleRecord(h)); }
  HandleValue PlayingMusic() {
    HandleValue h = CreateMusicHandleForTest();
    EXPECT_GE(h, 0);
    // The flag alone makes the record count as playing; nothing is loaded or started, and there is
    // no segment unless the test sets one.
    Record(h)->MusicPlaying = 1;
    return h;
  }
  void UseDirectMusic() {
    SoundOutputSettings.MidiMode = 1;
    DirectMusicOutput.Loader = &loader_;
    DirectMusicOutput.Performance = &performance_;
  }
  std::vector<std::string> calls_;
  FakeLoader loader_;
  FakePerformance performance_;
  FakeSegment segment_;
  decltype(WinApiTable.mciSendCommandWFunc) savedMci_ = nullptr;
  decltype(WinApiTable.DeleteFileWFunc) savedDelete_ = nullptr;
};

// Uses no fixture, so the library is not started here. With the layer started and no music, the
// same call answers 0.
TEST(MusicTypeUnregistered, DeleteAllAnswersMinusOne) { EXPECT_EQ(DeleteAllMusic(), -1); }

TEST_F(MusicHandles, WithoutMusicNothingHappens) {
  StartLayer();
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(UpdateMusicPlayState(), 0);
  EXPECT_EQ(StopCurrentMusic(), 0);
  EXPECT_EQ(OnMciNotify(), 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(DeleteAllMusic(), 0);
}

TEST_F(MusicHandles, NewRecordsHaveFullVolumeAndAreStopped) {
  StartLayer();
  HandleValue h = CreateMusicHandleForTest();
  ASSERT_GE(h, 0);
  EXPECT_EQ(Record(h)->MusicVolume, 255);
  EXPECT_EQ(Record(h)->MusicPlaying, 0);
  EXPECT_EQ(IsMusicPlaying(h), 0);
  // No such handle was created, and -1 tells that apart from the 0 of a stopped one.
  EXPECT_EQ(IsMusicPlaying(h + 1), -1);
  EXPECT_EQ(StopMusic(-1), -1);
}

TEST_F(MusicHandles, MciLoopReplaysFromTheStartOnEveryNotification) {
  StartLayer();
  // The 7 is the device id that opens each recorded line below.
  MciMusicState = {7, 1, 1};
  HandleValue a = CreateMusicHandleForTest();
  HandleValue b = CreateMusicHandleForTest();
  // The replay notifies the library's window when it ends.
  SoundWindowHooks hooks;
  hooks.LibraryWindowHandle = [] { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x4242)); };
  SetSoundWindowHooks(hooks);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OnMciNotify(), 0);
    EXPECT_EQ(MciMusicState.Playing, 1);
  }
  // The flags value 5 is MCI_NOTIFY (1) plus MCI_FROM (4): without the first no further
  // notification would come and the loop would end after one replay. The window is 0x4242, printed
  // as 16962.
  const std::string play = "mci 7 " + std::to_string(MCI_PLAY) + " 5 from 0 window " + std::to_string(0x4242);
  EXPECT_EQ(calls_, (std::vector<std::string>{play, play, play}));
  // Under MCI every Music handle answers the device's playing flag.
  EXPECT_EQ(IsMusicPlaying(a), 1);
  EXPECT_EQ(IsMusicPlaying(b), 1);
  // A stop clears the loop, closes the device and drops the temporary file.
  calls_.clear();
  MidiTempFile.Exists = 1;
  EXPECT_EQ(StopMusic(a), 0);
  // The device is closed before the file is deleted, since it may still have that file open.
  EXPECT_EQ(calls_, (std::vector<std::string>{"mci 7 " + std::to_string(MCI_CLOSE) + " 0", "DeleteFile"}));
  EXPECT_EQ(MciMusicState.Loop, 0);
  EXPECT_EQ(MciMusicState.Playing, 0);
  EXPECT_EQ(MidiTempFile.Exists, 0);
  EXPECT_EQ(IsMusicPlaying(b), 0);
}

TEST_F(MusicHandles, StopWithASoundAsCurrentMusicDeletesThatSound) {
  StartLayer();
  HandleValue sound = MakeSound(CountingFrames(100), 2, 44100);
  ASSERT_EQ(PlaySoundHandle(sound, 1, 1), 0);
  HandleValue music = PlayingMusic();
  CurrentMusic = {sound, 1};
  EXPECT_EQ(IsMusicPlaying(music), 1);  // the current sound answers
  EXPECT_EQ(StopMusic(music), 0);
  EXPECT_EQ(GetSoundRecord(sound, 0), nullptr);
  EXPECT_EQ(CurrentMusic.Handle, 0);
  // The stop dealt with the current Sound, not with the Music record passed in, so the flag set by
  // hand stays.
  EXPECT_EQ(Record(music)->MusicPlaying, 1);
}

TEST_F(MusicHandles, StopCurrentMusicStopsAndDeletesAMusicHandle) {
  StartLayer();
  UseDirectMusic();
  HandleValue music = PlayingMusic();
  Record(music)->MusicSegment = &segment_;
  CurrentMusic = {music, 5};
  EXPECT_EQ(StopCurrentMusic(), 0);
  EXPECT_EQ(CurrentMusic.Handle, 0);
  EXPECT_EQ(LookupHandleRecord(music), nullptr);
  // The order counts: the segment is stopped, its data unloaded and the loader made to let go of
  // it before the reference is released, so no call follows on a released segment.
  const std::vector<std::string> expected = {"StopEx segment 0 0", "segment.Unload", "loader.ReleaseObjectByUnknown",
                                             "segment.Release"};
  EXPECT_EQ(calls_, expected);
}

TEST_F(MusicHandles, DirectMusicRefreshWaitsForTheSegmentToStart) {
  StartLayer();
  UseDirectMusic();
  HandleValue music = PlayingMusic();
  HandleValue idle = CreateMusicHandleForTest();
  struct Step {
    HRESULT answer;
    int playing, startSeen;
  } steps[] = {
      {S_FALSE, 1, 0},  // not begun yet: still counts as playing
      {S_OK, 1, 1},     // begun
      {E_FAIL, 1, 1},   // a failed query counts as playing
      {S_FALSE, 0, 1},  // ended
  };
  // MusicStartSeen tells the two S_FALSE answers apart. In the first step it is 0, so the music is
  // still waiting to begin; S_OK sets it and E_FAIL leaves it, so the same S_FALSE in the fourth
  // step means the end and clears MusicPlaying.
  for (const Step& s : steps) {
    performance_.answer = s.answer;
    ASSERT_EQ(UpdateMusicPlayState(), 0);
    EXPECT_EQ(Record(music)->MusicPlaying, s.playing);
    EXPECT_EQ(Record(music)->MusicStartSeen, s.startSeen);
  }
  // Only records that count as playing are asked.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "IsPlaying"), 4);
  calls_.clear();
  UpdateMusicPlayState();
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(IsMusicPlaying(idle), 0);
  // A mode other than the 0 and 1 used so far: even a valid handle now answers -1.
  SoundOutputSettings.MidiMode = 3;
  EXPECT_EQ(IsMusicPlaying(idle), -1);
}

TEST_F(MusicHandles, ReleaseStopsAPlayingRecordAndFreesItsData) {
  StartLayer();
  UseDirectMusic();
  HandleValue music = PlayingMusic();
  MusicRecord* r = Record(music);
  r->MusicData = TaggedMalloc(64, __FILE__, __LINE__);
  r->MusicDataSize = 64;
  ASSERT_EQ(DeleteAllMusic(), 0);
  EXPECT_EQ(LookupHandleRecord(music), nullptr);
  // No segment was set, so StopEx gets null, and the unload and release lines seen with a segment
  // are absent.
  EXPECT_EQ(calls_, (std::vector<std::string>{"StopEx none 0 0"}));
}

}  // namespace
}  // namespace ZeDod
