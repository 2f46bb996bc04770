/*
 * Drives HandleFunctionKeys with fakes in place of the engine services, the key services and the
 * input devices, then compares the calls they record and the engine globals with what each key
 * should do. The fixture installs the fakes as globals before a test and removes them afterwards.
 * A test sets its preconditions in the globals or the fakes, raises a pressed flag through Press
 * or sets input state directly, and reads the results. Window, font and engine calls land in one
 * list and system-level window and graphics calls in another, so order can be checked only within
 * each list.
 */
#include "engine/core/fkeys/FunctionKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/FrameStats.h"
#include "engine/core/GameIni.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "platform/kernel32/Kernel32Time.h"
#include "tests/engine/core/input/InputFakes.h"

namespace engine {
namespace {

// Engine services that keep the window's scale and record the calls the keys make.
struct KeyServiceValues {
  std::vector<std::string> calls;
  double scale = 1.0;
  std::set<std::string> files;
  std::u16string clipboard;
  bool debugWindowOpen = false;
  // -1 means the window never closes; a positive count makes the pump with that number report the
  // close.
  int pumpsUntilClosed = -1;
  // Decides which F4 scales fit: 640 x 480 doubled is 1280 x 960 and fits, tripled it is 1440 high
  // and does not.
  int areaWidth = 1920, areaHeight = 1040;
};

// Keeps the plain values in base classes, apart from the parts, so that a test can renew the
// values without touching the installed parts.
class KeyEngineServices : public testing::FakeServices, public KeyServiceValues {
 public:
  // Every value back to a fresh fake's; the installed parts stay.
  void Renew() {
    // The casts assign only the value bases. The whole object cannot be assigned, because its
    // parts hold references.
    static_cast<testing::FakeServiceValues&>(*this) = {};
    static_cast<KeyServiceValues&>(*this) = {};
  }

  class KeyWindow : public FakeServices::Window {
   public:
    explicit KeyWindow(KeyEngineServices& k) : Window(k), k_(k) {}
    void SetWindowScaleFactors(double x, double y) override {
      k_.scale = x;
      // Five characters are kept, so 2.0 is recorded as "scale 2.000".
      k_.calls.push_back("scale " + std::to_string(x).substr(0, 5));
    }
    void GetWindowScaleFactors(double& x, double& y) override { x = y = k_.scale; }
    void GetFullScreenArea(int& width, int& height) override {
      width = k_.areaWidth;
      height = k_.areaHeight;
    }
    void SelectWindowStyle(int style) override { k_.calls.push_back("style " + std::to_string(style)); }
    void ChangeWindowMode(bool windowed) override { k_.calls.push_back(windowed ? "windowed" : "full screen"); }
    bool PutClipboardText(const std::u16string& text) override {
      k_.clipboard = text;
      return true;
    }
    void SetWindowCaption(const std::string& text) override { k_.calls.push_back("caption " + text); }

   private:
    KeyEngineServices& k_;
  };

  class KeyArchives : public ArchiveServices {
   public:
    explicit KeyArchives(KeyEngineServices& k) : k_(k) {}
    bool FileExists(const std::string& path) override { return k_.files.count(path) != 0; }

   private:
    KeyEngineServices& k_;
  };

  class KeyTools : public ToolServices {
   public:
    explicit KeyTools(KeyEngineServices& k) : k_(k) {}
    bool DebugWindowOpen() override { return k_.debugWindowOpen; }

   private:
    KeyEngineServices& k_;
  };

  class KeyFonts : public FontServices {
   public:
    explicit KeyFonts(KeyEngineServices& k) : k_(k) {}
    // Only the height is recorded, which is enough to tell that a text was drawn on a given row.
    void DrawStringDefaultFont(int x, int y, const std::string& text, unsigned, unsigned) override {
      k_.calls.push_back("text " + std::to_string(y));
    }

   private:
    KeyEngineServices& k_;
  };

  class KeyLibrary : public LibraryServices {
   public:
    explicit KeyLibrary(KeyEngineServices& k) : k_(k) {}
    // Counts down to the close and then stays closed. With 4, three calls return 0, the fourth
    // returns 1, and so does every later one, because the counter rests at 0; with -1 each call
    // returns 0.
    int LibraryProcessMessages() override {
      ++k_.pumps;
      if (k_.pumpsUntilClosed > 0 && --k_.pumpsUntilClosed == 0) return 1;
      return k_.pumpsUntilClosed == 0 ? 1 : 0;
    }

   private:
    KeyEngineServices& k_;
  };

  // The parts are members, already built when this body runs, and they live as long as the
  // services that point to them.
  KeyEngineServices() {
    SetWindow(&window_);
    SetArchives(&archives_);
    SetTools(&tools_);
    SetFonts(&fonts_);
    SetLibrary(&library_);
  }

  // Puts named engine calls in the same list as the window calls; tests look for names such as
  // "AbortDownload" there.
  void Note(const char* name) override { calls.emplace_back(name); }

 private:
  KeyWindow window_{*this};
  KeyArchives archives_{*this};
  KeyTools tools_{*this};
  KeyFonts fonts_{*this};
  KeyLibrary library_{*this};
};

class FakeKeyServices : public FunctionKeyServices {
 public:
  std::vector<std::string> calls;
  bool maximised = false;
  int windowLeft = 30, windowTop = 0;
  bool mouseLockAvailable = false;
  int mouseLocked = 0;
  // -1 stands for no choice under the cursor; otherwise it indexes the ten texts below without a
  // bounds check, so it must stay within 0 to 9.
  int choice = -1;
  std::vector<std::string> choices = std::vector<std::string>(10);
  std::vector<PictureTextView> pictures;
  bool saveFails = false;
  std::vector<std::string> savedFiles;
  std::vector<std::string> noticeTexts;

  // Tracks the maximised state as a real window would, so that the next key press sees the result
  // of the last; other commands are ignored.
  void SendSystemCommand(int command) override {
    if (command == kSysCommandMaximize) {
      maximised = true;
      calls.push_back("maximise");
    } else if (command == kSysCommandRestore) {
      maximised = false;
      calls.push_back("restore");
    }
  }
  void GetMainWindowPosition(int& x, int& y) override {
    x = windowLeft;
    y = windowTop;
  }
  void PlaceMainWindow(int x) override { calls.push_back("place " + std::to_string(x)); }
  bool IsWindowMaximised() override { return maximised; }
  int CreateRenderTargetGraph(int width, int height, bool alpha) override { return 7; }
  int CopyDrawScreenToGraph(int width, int height, int graph) override { return 0; }
  // A failed save leaves no name behind, so savedFiles holds successful shots only.
  int SaveScreenAsPng(const std::string& fileName, int graph) override {
    if (saveFails) return -1;
    savedFiles.push_back(fileName);
    return 0;
  }
  void DeleteGraph(int graph) override { calls.push_back("delete graph"); }
  int CreateFontByName(const std::string&, int, int, int, int, int, bool) override { return 3; }
  // Each draw appends, so an expectation of exactly two texts also shows that the notice was drawn
  // once.
  void DrawStringWithFont(int, int, const std::string& text, unsigned, int, unsigned) override {
    noticeTexts.push_back(text);
  }
  void ClipMouseCursor(int mode) override { calls.push_back("clip " + std::to_string(mode)); }
  bool MouseLockAvailable() override { return mouseLockAvailable; }
  int MouseLocked() override { return mouseLocked; }
  void ReloadAllGraphics() override { calls.push_back("reload graphics"); }
  void ClearCharacterGraphicCache() override { calls.push_back("clear character graphics"); }
  int ChoiceCursorIndex() override { return choice; }
  std::string ChoiceText(int index) override { return choices[index]; }
  std::vector<PictureTextView> PictureTextViews() override { return pictures; }
  void ShowDebugPictureList() override { calls.push_back("picture list"); }
  void ShowDebugVariableList() override { calls.push_back("variable list"); }
  void ReloadTestPlayData() override { calls.push_back("reload data"); }
};

class FunctionKeysTest : public ::testing::Test {
 protected:
  // Some tests call this again inside their loops, so it must renew every fake and global itself
  // and not rely on a newly built fixture.
  void SetUp() override {
    state.Reset();
    services.Renew();
    keys = FakeKeyServices();
    devices = testing::FakeDevices();
    SetEngineServices(&services);
    SetFunctionKeyServices(&keys);
    SetInputDevices(&devices);
    ConstructInputState();
    GameIni() = GameIniSettings();
    World() = EngineWorld();
    // Set after the world is renewed, and not 0, so that a return to the title, scene 0, shows up.
    World().sceneIndex = 1;
    // A constant tick keeps clock time out of the game's random numbers.
    SetGameRandomTickSource([] { return 1u; });
    RenewReplayStream();
  }
  // The globals point at members of this fixture, so they are cleared before those members end.
  void TearDown() override {
    SetEngineServices(nullptr);
    SetFunctionKeyServices(nullptr);
    SetInputDevices(nullptr);
    SetGameRandomTickSource(nullptr);
    ZdClockSetLocalTimeOverride(nullptr);
  }

  // Simulates one press seen by one handler pass. The flag is lowered here so that the next press
  // or direct handler call does not see this key again.
  void Press(int functionKey) {
    GetInputState().functionPressed[functionKey] = 1;
    HandleFunctionKeys();
    GetInputState().functionPressed[functionKey] = 0;
  }

  // Matches a whole entry and ignores order and count; tests that care about those compare the
  // full list.
  bool Called(const std::vector<std::string>& calls, const std::string& name) {
    for (const auto& c : calls)
      if (c == name) return true;
    return false;
  }

  // Made first and ended last: every test starts and ends on fresh globals.
  testing::FunctionKeyStateScope state;
  KeyEngineServices services;
  FakeKeyServices keys;
  testing::FakeDevices devices;
};

TEST_F(FunctionKeysTest, F4StepsTheWindowSizeThenMaximisesAndReturns) {
  struct Step {
    double scale;
    bool maximised;
  };
  // From scale 1 the first press doubles. Three times does not fit the area, so the second
  // maximises and leaves the scale at 2. The third returns to 1, and the fourth shows that the
  // cycle starts over.
  const Step steps[] = {{2.0, false}, {2.0, true}, {1.0, false}, {2.0, false}};
  for (const Step& step : steps) {
    services.calls.clear();
    keys.calls.clear();
    Press(4);
    EXPECT_DOUBLE_EQ(services.scale, step.scale);
    EXPECT_EQ(keys.maximised, step.maximised);
    EXPECT_EQ(keys.calls.back(), "clip -1");
    EXPECT_FALSE(services.cursorCalls.empty());
  }
  // A work area no larger than the screen returns from the maximised window to half size.
  services.areaWidth = 640;
  services.areaHeight = 480;
  // The loop ended at scale 2 with the window not maximised, so this press maximises again; only
  // the press after it picks the smaller size.
  Press(4);
  EXPECT_TRUE(keys.maximised);
  Press(4);
  EXPECT_DOUBLE_EQ(services.scale, 0.5);
}

TEST_F(FunctionKeysTest, F4InFullScreenOnlyResetsTheScaleAndKeepsTheWindowOnScreen) {
  GameIni().WindowModeFlag = 0;
  services.scale = 3.0;
  keys.windowTop = -12;
  Press(4);
  EXPECT_DOUBLE_EQ(services.scale, 1.0);
  // The top of -12 lies above the screen, so the window is placed again with its left edge kept at
  // 30. The exact list also rules out a maximise command.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"place 30", "clip -1"}));
  // A zero in this byte forbids F4, so the scale must stay as set.
  World().basic.bytes[22] = 0;
  services.scale = 3.0;
  Press(4);
  EXPECT_DOUBLE_EQ(services.scale, 3.0);
}

TEST_F(FunctionKeysTest, F11TogglesFullScreenOrReloadsTheDataInTestPlay) {
  struct Case {
    const char* name;
    bool testPlay, shift;
    int permission, modeBefore;
    bool windowed, maximised, reload;
    int modeAfter;
  };
  // Modes -1 and 0 both count as full screen and become 1 when F11 leaves it. In test play Shift
  // selects the window switch even with permission 0, while F11 alone reloads and leaves the mode
  // at -1.
  const Case cases[] = {
      {"full screen to window", false, false, 1, -1, true, false, false, 1},
      {"full screen from 0", false, false, 1, 0, true, false, false, 1},
      {"window maximised", false, false, 1, 1, false, true, false, 1},
      {"not allowed", false, false, 0, 0, false, false, false, 0},
      {"test play with Shift, no permission needed", true, true, 0, -1, true, false, false, 1},
      {"test play without Shift reloads", true, false, 1, -1, false, false, true, -1},
  };
  for (const Case& c : cases) {
    // Each row needs fresh state, or a call or flag from the previous row could satisfy this one.
    SetUp();
    StartUpState().TestPlayFlag = c.testPlay ? 1 : 0;
    GetInputState().shiftHeld = c.shift ? 1 : 0;
    World().basic.bytes[25] = static_cast<std::int8_t>(c.permission);
    GameIni().WindowModeFlag = c.modeBefore;
    // Starts away from 1 so that the reset to scale 1 is visible.
    services.scale = 2.0;
    keys.calls.clear();
    Press(11);
    EXPECT_EQ(Called(services.calls, "windowed"), c.windowed) << c.name;
    // Leaving full screen restarts the graphics: the game fonts are made again, and the
    // engine's graphics reloaded.
    EXPECT_EQ(Called(services.calls, "SetupGameFonts"), c.windowed) << c.name;
    EXPECT_EQ(Called(keys.calls, "reload graphics"), c.windowed) << c.name;
    EXPECT_EQ(keys.maximised, c.maximised) << c.name;
    EXPECT_EQ(Called(keys.calls, "reload data"), c.reload) << c.name;
    EXPECT_EQ(LoopState().StateReloadFlag, c.reload) << c.name;
    EXPECT_EQ(GameIni().WindowModeFlag, c.modeAfter) << c.name;
    if (c.windowed) {
      EXPECT_DOUBLE_EQ(services.scale, 1.0) << c.name;
    }
    if (c.reload) {
      EXPECT_TRUE(Called(services.calls, "text 294")) << c.name;
    }
  }
  // A maximised window is restored to scale 1.
  SetUp();
  // The same mode 1 as in the "window maximised" row, but the window is maximised beforehand, so
  // F11 takes the opposite direction.
  GameIni().WindowModeFlag = 1;
  keys.maximised = true;
  services.scale = 1.5;
  Press(11);
  EXPECT_FALSE(keys.maximised);
  EXPECT_DOUBLE_EQ(services.scale, 1.0);
}

TEST_F(FunctionKeysTest, F12ResetsToTheTitleWhenAllowed) {
  struct Case {
    int setting, permission;
    bool resets;
  };
  // Both the player's setting and the game's permission must be on; each refusing row turns off
  // just one of them and must leave scene 1 in place.
  for (const Case& c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
    SetUp();
    GameIni().F12_Reset = c.setting;
    World().basic.bytes[26] = static_cast<std::int8_t>(c.permission);
    Press(12);
    EXPECT_EQ(World().sceneIndex, c.resets ? 0 : 1);
    EXPECT_EQ(LoopState().StateReloadFlag, c.resets);
    EXPECT_EQ(TitleReturnReason(), c.resets ? 1 : 0);
    EXPECT_EQ(Called(services.calls, "AbortDownload"), c.resets);
    EXPECT_EQ(Called(keys.calls, "clear character graphics"), c.resets);
  }
}

TEST_F(FunctionKeysTest, F5CyclesTheFrameSkipLevel) {
  // The third press wraps round to 1 and the fourth proves the cycle repeats. These fractions are
  // exact in binary, so plain equality is enough.
  const float increments[] = {0.5f, 0.25f, 1.0f, 0.5f};
  for (float increment : increments) {
    Press(5);
    EXPECT_EQ(World().drawIncrement, increment);
    // The level in use is also written to the settings.
    EXPECT_EQ(GameIni().FrameSkip, LoopState().FrameSkipLevel);
  }
  // With F5 forbidden the increment keeps the loop's last value, 0.5.
  World().basic.bytes[23] = 0;
  Press(5);
  EXPECT_EQ(World().drawIncrement, 0.5f);
}

TEST_F(FunctionKeysTest, F8AlternatesTheOverlayModeKeepingTheSignOfTheDividend) {
  // The results match (mode + 1) % 2 with C++ truncation towards zero: -10 gives -9 % 2 = -1, and
  // -11 gives -10 % 2 = 0. A remainder that is never negative would turn -10 into 1.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {-10, -1}, {-11, 0}, {-1, 0}};
  for (auto [before, after] : cases) {
    World().statusOverlayMode = before;
    Press(8);
    EXPECT_EQ(World().statusOverlayMode, after) << before;
  }
}

TEST_F(FunctionKeysTest, F9SwitchesTheMouseLockAndOpensTheVariableListInTestPlay) {
  Press(9);
  EXPECT_TRUE(keys.calls.empty());
  keys.mouseLockAvailable = true;
  // A held lock makes F9 release it with mode 0. The fake does not change this value on a clip
  // call, so the later F9 gives "clip 0" again.
  keys.mouseLocked = 1;
  Press(9);
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"clip 0"}));
  EXPECT_EQ(World().statusOverlayMode, -10);
  StartUpState().TestPlayFlag = 1;
  keys.calls.clear();
  Press(9);
  Press(7);
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"clip 0", "variable list", "picture list"}));
  Press(3);
  // The fake does not open the window by itself, so the flag is set by hand to make the second F3
  // close it.
  services.debugWindowOpen = true;
  Press(3);
  EXPECT_TRUE(Called(services.calls, "OpenDebugWindow"));
  EXPECT_TRUE(Called(services.calls, "CloseDebugWindow"));
}

TEST_F(FunctionKeysTest, AWindowsKeyReloadsTheGraphicsOnceBackInFullScreen) {
  GameIni().WindowModeFlag = 0;
  GetInputState().windowsKeyPressed = 1;
  HandleFunctionKeys();
  EXPECT_EQ(PendingWindowsKeyReload(), 1);
  GetInputState().windowsKeyPressed = 0;
  // The reload must wait while the window is inactive, so the pending mark survives this pass.
  services.active = false;
  HandleFunctionKeys();
  EXPECT_EQ(PendingWindowsKeyReload(), 1);
  services.active = true;
  HandleFunctionKeys();
  EXPECT_EQ(PendingWindowsKeyReload(), 0);
  // The full list shows that three passes made exactly one reload.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"reload graphics"}));
}

TEST_F(FunctionKeysTest, F2CopiesTheChoiceOrTheTopmostStringPictureUnderThePointer) {
  GameIni().SelectedText_to_ClipBoard_F2 = 1;
  // Later entries lie on top. From the end, one is not under the pointer, one is no string picture
  // and one has opacity 0, so "top" wins over "low". The bytes 1, 2, 1 in its text come out as one
  // backslash.
  keys.pictures = {{true, true, 255, "low"}, {true, true, 255, "top \x01\x02\x01 x"}, {true, true, 0, "hidden"},
                   {true, false, 255, "image"}, {false, true, 255, "elsewhere"}};
  Press(2);
  EXPECT_EQ(services.clipboard, u"top \\ x");
  // A choice under the cursor wins over the pictures, which are still in place.
  keys.choice = 0;
  keys.choices[0] = "first choice";
  Press(2);
  EXPECT_EQ(services.clipboard, u"first choice");
  // Emptied first, so that text from the previous press cannot hide a copy that should not happen.
  services.clipboard.clear();
  GameIni().ClipBoard_Use = 0;
  Press(2);
  EXPECT_EQ(services.clipboard, u"");
  GameIni().ClipBoard_Use = 1;
  keys.choice = -1;
  keys.pictures = {{false, true, 255, "elsewhere"}};
  Press(2);
  EXPECT_EQ(services.clipboard, u"");
}

class ScreenShotTest : public FunctionKeysTest {
 protected:
  // The base set-up comes first because it renews the input state and devices, which would wipe
  // the held keys set here. Single-digit time fields make missing zero padding show up in file
  // names.
  void SetUp() override {
    FunctionKeysTest::SetUp();
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 23;
    t.wMinute = 5;
    t.wSecond = 9;
    ZdClockSetLocalTimeOverride(&t);
    GetInputState().systemKeyHeld = 1;
    devices.keys[key::Z] = 1;  // the notice is dismissed at its first poll
  }
};

TEST_F(ScreenShotTest, FileNamesFollowTheLocalTime) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 31;
  EXPECT_EQ(ScreenShotFileName(t), "ScreenShot_2026_1231_00_00_00.png");
  // No function key is needed: the held system key from the set-up triggers the shot.
  HandleFunctionKeys();
  ASSERT_EQ(keys.savedFiles.size(), 1u);
  EXPECT_EQ(keys.savedFiles[0], "ScreenShot_2024_0102_23_05_09.png");
  EXPECT_EQ(keys.noticeTexts,
            (std::vector<std::string>{"スクリーンショットを撮影しました", "ScreenShot_2024_0102_23_05_09.png"}));
  EXPECT_EQ(World().statusOverlayMode, -10);
  EXPECT_TRUE(Called(services.calls, "caption スクリーンショット撮影中です、しばらくお待ち下さい"));
}

TEST_F(ScreenShotTest, TwoShotsInOneSecondDoNotOverwriteEachOther) {
  // The plain name and the one ending in _2 are taken, so the search must go on to _3.
  services.files = {"ScreenShot_2024_0102_23_05_09.png", "ScreenShot_2024_0102_23_05_09_2.png"};
  HandleFunctionKeys();
  ASSERT_EQ(keys.savedFiles.size(), 1u);
  EXPECT_EQ(keys.savedFiles[0], "ScreenShot_2024_0102_23_05_09_3.png");
}

// A failure still shows two texts and still deletes the graph that held the screen copy.
TEST_F(ScreenShotTest, AFailedSaveShowsAFailureNotice) {
  keys.saveFails = true;
  HandleFunctionKeys();
  ASSERT_EQ(keys.noticeTexts.size(), 2u);
  EXPECT_EQ(keys.noticeTexts[0], "スクリーンショットの保存に失敗しました");
  EXPECT_TRUE(Called(keys.calls, "delete graph"));
}

TEST_F(ScreenShotTest, NoShotWithoutPermissionSettingOrActiveWindow) {
  for (int variant = 0; variant < 4; ++variant) {
    // Calls the screenshot set-up, which restores a state that would take a shot; each variant
    // then removes a single condition.
    SetUp();
    if (variant == 0) GameIni().ScreenShotFlag = 0;
    if (variant == 1) World().basic.bytes[27] = 0;
    if (variant == 2) services.active = false;
    if (variant == 3) GetInputState().systemKeyHeld = 0;
    HandleFunctionKeys();
    EXPECT_TRUE(keys.savedFiles.empty()) << variant;
  }
}

TEST_F(ScreenShotTest, AClosedWindowDuringTheNoticeEndsTheGame) {
  // With Z released nothing dismisses the notice, so it keeps pumping messages until the fourth
  // pump reports the close.
  devices.keys[key::Z] = 0;
  services.pumpsUntilClosed = 4;
  HandleFunctionKeys();
  EXPECT_EQ(World().sceneIndex, -1);
  EXPECT_EQ(World().commandsThisFrame, 5000000);
}

TEST_F(ScreenShotTest, F12DuringTheNoticeResetsWithoutAnotherShot) {
  devices.keys[key::Z] = 0;
  devices.keys[key::F12] = 1;
  // Print Screen is held throughout, so a second saved file would appear if the notice or the
  // reset triggered another shot.
  devices.keys[key::PrintScreen] = 1;
  HandleFunctionKeys();
  EXPECT_EQ(keys.savedFiles.size(), 1u);
  EXPECT_EQ(World().sceneIndex, 0);
  EXPECT_EQ(TitleReturnReason(), 1);
  EXPECT_EQ(World().statusOverlayMode, 0);  // the title keeps the notice's text
}

}  // namespace
}  // namespace engine
