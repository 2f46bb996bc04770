// The library started with its real parts: a typed character and a wheel notch from the
// display reach the input layers through the window procedure, the start and end run the archive
// and file layers, and no slot of any part table is ever left empty.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/ZdArchive/ZdArchiveAccess.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "testkit/LibraryWindowJoin.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace ZeDod;

namespace {

// The player's way in: every part connected, a window of this test process.
class LibraryConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    zd_test::JoinLibraryWindowed("/tmp/zd-library-connect-test-" + std::to_string(::getpid()));
    SetWindowCaption("接続");
  }
  void TearDown() override { ResetLibraryParts(); }
};

TEST_F(LibraryConnect, TypedTextAndWheelReachTheInputLayers) {
  ASSERT_EQ(LibraryStartUp(), 0);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  ResetInputCharBuffer();
  Uint32 id = SDL_GetWindowID(ZdGetSdlWindow(GetLibraryWindowHandle()));
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = id;
  SDL_strlcpy(text.text.text, "z", sizeof(text.text.text));
  SDL_PushEvent(&text);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = id;
  wheel.wheel.y = 1;
  SDL_PushEvent(&wheel);
  ASSERT_EQ(LibraryProcessMessages(), 0);
  WCHAR units[2] = {};
  ASSERT_EQ(PopInputChar(units), 1);
  EXPECT_EQ(units[0], u'z');
  EXPECT_EQ(GetMouseWheelSteps(), 1);
  EXPECT_EQ(LibraryShutDown(), 0);
  EXPECT_FALSE(IsWindow(GetLibraryWindowHandle()));
  // The end released the function table; later calls load it again and find no window.
  EXPECT_EQ(SetWindowScaleFactors(2.0, 0), 0);
  EXPECT_EQ(SetWindowCaption("後"), 0);
  EXPECT_EQ(LibraryProcessMessages(), -1);
}

// Each table lists function slots only, so its bytes are a row of pointers; an empty slot is
// an all-zero one. The sizes must add up, so a table added to the holder is checked too.
std::vector<std::string> EmptySlots(const LibraryParts& p) {
  struct Table {
    const char* name;
    const void* slots;
    std::size_t bytes;
  };
  const Table tables[] = {{"Log", &p.Log, sizeof p.Log},
                          {"Core", &p.Core, sizeof p.Core},
                          {"Files", &p.Files, sizeof p.Files},
                          {"Graphics", &p.Graphics, sizeof p.Graphics},
                          {"Movies", &p.Movies, sizeof p.Movies},
                          {"Models", &p.Models, sizeof p.Models},
                          {"Sound", &p.Sound, sizeof p.Sound},
                          {"Input", &p.Input, sizeof p.Input},
                          {"TextInput", &p.TextInput, sizeof p.TextInput},
                          {"Network", &p.Network, sizeof p.Network}};
  std::size_t covered = 0;
  std::vector<std::string> empty;
  for (const Table& t : tables) {
    covered += t.bytes;
    EXPECT_EQ(t.bytes % sizeof(std::uintptr_t), 0u) << t.name;
    for (std::size_t i = 0; i < t.bytes / sizeof(std::uintptr_t); ++i) {
      std::uintptr_t slot = 0;
      std::memcpy(&slot, static_cast<const char*>(t.slots) + i * sizeof slot, sizeof slot);
      if (slot == 0) empty.push_back(std::string(t.name) + " slot " + std::to_string(i));
    }
  }
  EXPECT_EQ(covered, sizeof(LibraryParts)) << "a table of the holder is missing from this list";
  return empty;
}

TEST(LibraryPartTables, NoSlotOfAnyTableIsEmpty) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> empty;
  };
  const Case cases[] = {
      {"after the reset tests start from", [] { ResetLibraryParts(); }, {}},
      {"after connecting", [] {
         ResetLibraryParts();
         ConnectLibraryParts();
       }, {}},
      // The check itself sees an emptied slot: the sound table's MCI notification, its 15th.
      {"with one slot emptied on purpose", [] {
         ResetLibraryParts();
         GetLibraryParts().Sound.OnMciNotify = nullptr;
       }, {"Sound slot 14"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(EmptySlots(GetLibraryParts()), c.empty);
  }
  ResetLibraryParts();
}

// The archive, file and image layers start with the library and end with it: once it runs, a second
// start of either is refused as already done, and once it has ended, so is a second end.
TEST_F(LibraryConnect, StartAndEndRunTheArchiveAndFileLayers) {
  struct Layer {
    const char* name;
    int (*start)();
    int (*end)();
  };
  const Layer layers[] = {{"archives", InitializeArchiveAccess, TerminateArchiveAccess},
                          {"files", InitializeFileAccess, TerminateFileAccess},
                          {"images", InitializeBaseImage, TerminateBaseImage}};
  ASSERT_EQ(LibraryStartUp(), 0);
  EXPECT_EQ(IsSelectedLowLevelSetInstalled(), 1);
  for (const Layer& layer : layers) EXPECT_EQ(layer.start(), -1) << layer.name << " not started by the library";
  EXPECT_EQ(LibraryShutDown(), 0);
  for (const Layer& layer : layers) EXPECT_EQ(layer.end(), -1) << layer.name << " not ended by the library";
}

}  // namespace
