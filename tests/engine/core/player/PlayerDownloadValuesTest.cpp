// The download in the player: system values 43-48 show the job's progress, writing -1 to 48
// aborts it, the body reaches a string variable, and system strings 20 and 21 are Game.ini's
// proxy settings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "app/PlayerServices.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/GameIni.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventContext.h"
#include "platform/process/Process.h"
#include "tests/engine/core/TestSupport.h"
#include "tests/support/EngineStateScope.h"
#include "testkit/LoopbackServer.h"
#include "tests/support/PollUntil.h"

namespace {

std::int32_t Value(std::int32_t kind) { return GetSystemValue(kind); }

class PlayerDownloadValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::SetEngineServices(&player);
    engine::GameIni() = engine::GameIniSettings();
    engine::GameIni().Proxy = "NO";  // the machine's proxy settings stay out of the loopback
    player.GameData().RenewVariableStore();
    player.Screen().RenewScreenState();
    ZdSetModuleFolder(folder.Path().string());
  }
  void TearDown() override {
    ZdSetModuleFolder("");
    engine::GameIni() = engine::GameIniSettings();
    engine::SetEngineServices(nullptr);
  }
  PlayerTools& Tools() { return static_cast<PlayerTools&>(player.Tools()); }
  std::string Url(const std::string& path) const { return "http://localhost:" + std::to_string(server.Port()) + path; }

  engine::testing::CoreStateScope state;
  engine::testing::ScratchGameFolder folder;
  PlayerServices player;
  zd_test::LoopbackServer server{{"http"}};
};

TEST_F(PlayerDownloadValuesTest, ProgressValuesFollowTheJobAndMinusOneAborts) {
  ASSERT_GT(server.Port(), 0);
  EXPECT_EQ(Value(48), -1);  // no download yet

  std::int32_t wait = 0;
  ASSERT_TRUE(player.Tools().StartDownload(Url("/stall"), "s.bin", false, 0, &wait, false, "", false));
  EXPECT_EQ(server.ReadLine(), "STALLED");
  // The worker takes the headers at its own pace; the frames go on meanwhile.
  zd_test::PollUntil([&] {
    player.Tools().PollDownload();
    return Value(44) != 0;
  });
  EXPECT_EQ(Value(44), 100000);
  EXPECT_EQ(Value(48), 0);
  SetSystemValue(48, 5);  // only -1 means something
  EXPECT_TRUE(Tools().Job().Busy());
  SetSystemValue(48, -1);
  EXPECT_FALSE(Tools().Job().Busy());
  EXPECT_EQ(wait, 0);
  EXPECT_EQ(Value(48), -1);
  player.Tools().PollDownload();
  EXPECT_EQ(Value(43), -1);
  EXPECT_EQ(Value(44), -1);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "s.bin"));

  // The body also goes to string variable 1 (converted from the game's code page).
  ASSERT_TRUE(player.Tools().StartDownload(Url("/file/v.txt"), "v.txt", false, 3000001, nullptr, false, "", true));
  ASSERT_TRUE(Tools().Job().WaitForWorker(5000));
  player.Tools().PollDownload();
  player.Tools().PollDownload();
  EXPECT_EQ(Value(43), 13);  // "body of v.txt"
  EXPECT_EQ(Value(44), 13);
  EXPECT_EQ(Value(47), 0);
  EXPECT_EQ(Value(48), 1);
  EXPECT_EQ(folder.ReadFile("v.txt"), "body of v.txt");
  EXPECT_EQ(GetStringVariable(3000001), "body of v.txt");
}

// The download command hands the job its context's wait flag. A context that goes away before
// the download ends (a new game, a load or the end of a parallel event frees it) takes the flag
// back, so the end writes into no freed context (AddressSanitizer would stop the program);
// a context that moved (its vector grew) is woken where it lives now, and one that stays is
// woken as before.
TEST_F(PlayerDownloadValuesTest, WaitFlagFollowsItsContextAndIsDroppedWithIt) {
  ASSERT_GT(server.Port(), 0);
  enum class Fate { Destroyed, Moved, Stays };
  for (Fate fate : {Fate::Destroyed, Fate::Moved, Fate::Stays}) {
    SCOPED_TRACE(static_cast<int>(fate));
    auto contexts = std::make_unique<std::vector<EventContext>>(1);
    ASSERT_TRUE(player.Tools().StartDownload(Url("/file/w.txt"), "w.txt", false, 0, &(*contexts)[0].downloadWait,
                                             false, "", false));
    EXPECT_EQ((*contexts)[0].downloadWait, 1);
    if (fate == Fate::Destroyed) contexts.reset();
    if (fate == Fate::Moved) {
      const EventContext* before = contexts->data();
      contexts->resize(contexts->capacity() + 8);
      ASSERT_NE(contexts->data(), before);
    }
    // The job ends on the main thread, in the frame's poll after its worker has ended.
    ASSERT_TRUE(Tools().Job().WaitForWorker(5000));
    player.Tools().PollDownload();
    player.Tools().PollDownload();
    EXPECT_FALSE(Tools().Job().Busy());
    if (contexts) {
      EXPECT_EQ((*contexts)[0].downloadWait, 0);
    }
    EXPECT_EQ(folder.ReadFile("w.txt"), "body of w.txt");
  }
}

TEST_F(PlayerDownloadValuesTest, ProxyStringsAreTheGameIniSettings) {
  engine::GameIni().Proxy = "proxy.example";
  engine::GameIni().ProxyPort = "3128";
  EXPECT_EQ(GetSystemString(20), "proxy.example");
  EXPECT_EQ(GetSystemString(21), "3128");
  SetSystemString(20, "NO");
  SetSystemString(21, std::string(5000, '9'));
  EXPECT_EQ(engine::GameIni().Proxy, "NO");
  EXPECT_EQ(engine::GameIni().ProxyPort.size(), engine::kGameIniTextValueLimit);
}

}  // namespace
