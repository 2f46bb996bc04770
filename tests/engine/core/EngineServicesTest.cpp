// The services holder: every subsystem answers as a player without it until an
// implementation is installed, and every default operation reports its name to the holder it
// is installed in, whichever subsystem it belongs to.
#include "engine/core/EngineServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace engine {
namespace {

// Collects the reported names in call order. The services pass their names to the holder they are
// installed in, so one recorder sees the calls of all its subsystems.
class NameRecorder : public EngineServices {
 public:
  std::vector<std::string> names;
  void Note(const char* name) override { names.emplace_back(name); }
};

// The whole list is compared at the end, so a call that reports nothing, reports twice or reports
// to another holder fails the test. Some names depend on the arguments: the range -100000 to 0 is
// reported as below the map, and 0 to 100 as behind the characters.
TEST(EngineServicesTest, EveryBaseReportsItsCallNamesToTheHolder) {
  NameRecorder s;
  const struct {
    std::function<void()> call;
    const char* name;
  } cases[] = {
      {[&] { s.Library().LibraryStartUp(); }, "LibraryStartUp"},
      {[&] { s.Clock().SleepMilliseconds(0); }, "SleepMilliseconds"},
      {[&] { s.Window().SetWindowCaption("x"); }, "SetWindowCaption"},
      {[&] { s.Input().PollInput(); }, "PollInput"},
      {[&] { s.Graphics().PresentScreen(); }, "PresentScreen"},
      {[&] { s.Fonts().SetupGameFonts(); }, "SetupGameFonts"},
      {[&] { s.Screen().DrawPicturesInRange(-100000, 0); }, "DrawPicturesBelowMap"},
      {[&] { s.Screen().DrawPicturesInRange(0, 100); }, "DrawPicturesBehindCharacters"},
      {[&] { s.Map().UpdatePlayer(1, 0); }, "UpdatePlayer(1,0)"},
      {[&] { s.Map().DrawMapLayers(2, 0); }, "DrawMapLayers(top)"},
      {[&] { s.Events().RunMainEventContext(); }, "RunEventContext(main)"},
      {[&] { s.Events().ResetMainEventContext(); }, "ResetEventContext"},
      {[&] { s.Sound().GGS4Stop(); }, "GGS4Stop"},
      {[&] { s.Tools().PollDownload(); }, "PollDownload"},
      {[&] { s.GameData().ReadTilesetFile("t"); }, "ReadTilesetFile"},
      {[&] { s.Archives().FreePreloadBuffers(); }, "FreePreloadBuffers"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    c.call();
    expected.emplace_back(c.name);
  }
  EXPECT_EQ(s.names, expected);
}

TEST(EngineServicesTest, BaseAnswersAreThoseOfAPlayerWithoutTheSubsystem) {
  EngineServices s;
  int width = 0, height = 0;
  s.Window().GetFullScreenArea(width, height);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(s.Window().GetDesktopColorDepth(), 32);
  // Without a translation table the text itself comes back.
  EXPECT_EQ(s.Window().LookupUiText("はい"), "はい");
  // An English system makes an English UI.
  EXPECT_EQ(s.Window().ChooseUiLanguageFromSystem(), 1);
  // Red goes to the top byte: 0x12 << 16 | 0x34 << 8 | 0x56 is 0x123456.
  EXPECT_EQ(s.Graphics().MakeScreenColor(0x12, 0x34, 0x56), 0x123456u);
  EXPECT_EQ(s.Graphics().GetDisplayCount(), 1);
  EXPECT_EQ(s.Fonts().GetStringWidthDefaultFont("abc"), 24);
  EXPECT_FALSE(s.Fonts().AddPrivateFont(u"a.ttf"));
  EXPECT_FALSE(s.Screen().CaptureScreenImage());
  EXPECT_FALSE(s.Sound().LoadMidiPlayerDll());
  EXPECT_FALSE(s.Tools().DebugWindowOpen());
  EXPECT_EQ(s.GameData().ReadGameDatFile("Game.dat", true), 0);
  EXPECT_EQ(s.GameData().ReadCommonEventFile("CommonEvent.dat"), 1);
  EXPECT_EQ(s.Archives().ProbeArchiveVersion("no/such/Data.moss"), -1);
  EXPECT_EQ(s.Library().LibraryProcessMessages(), 0);
  EXPECT_FALSE(s.Input().ReplayStopHeld());
}

// A Japanese system, reported by an installed window that keeps the base UI language rule.
class JapaneseWindow : public WindowServices {
 public:
  // The base rule asks for this name through a virtual call, so overriding it alone changes the
  // language choice from 1 to 0.
  std::string GetSystemLanguageName() override { return "Japanese"; }
};

// The holder keeps the address of the installed window, which must stay alive until
// SetWindow(nullptr) brings the base one back.
TEST(EngineServicesTest, InstalledImplementationsReplaceOnlyTheirSubsystem) {
  NameRecorder s;
  JapaneseWindow window;
  s.SetWindow(&window);
  EXPECT_EQ(&s.Window(), &window);
  // Its default operations still report to the holder.
  EXPECT_EQ(s.Window().ChooseUiLanguageFromSystem(), 0);
  s.Map().LoadMap(1);
  // Choosing the language reports SetUiLanguage, and LoadMap shows that the map still uses its
  // base. The list is checked before the last call, which chooses the language again.
  EXPECT_EQ(s.names, (std::vector<std::string>{"SetUiLanguage", "LoadMap"}));
  s.SetWindow(nullptr);
  EXPECT_NE(&s.Window(), &window);
  EXPECT_EQ(s.Window().ChooseUiLanguageFromSystem(), 1);
}

TEST(EngineServicesTest, ServicesInUseFollowTheInstalledHolder) {
  NameRecorder s;
  SetEngineServices(&s);
  // The free function World() reaches the world of the installed holder, so the value is then
  // found in s.
  World().currentMap = 7;
  Services().Sound().UpdateSoundManager();
  EXPECT_EQ(s.World().currentMap, 7);
  EXPECT_EQ(s.names, (std::vector<std::string>{"UpdateSoundManager"}));
  // Must happen before s goes out of scope, or Services() would refer to a destroyed holder. The
  // fallback holder has its own world, where map 7 was not set.
  SetEngineServices(nullptr);
  EXPECT_NE(&Services(), &s);
  EXPECT_NE(World().currentMap, 7);
}

}  // namespace
}  // namespace engine
