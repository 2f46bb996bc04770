// The engine's per-frame poll over the input layer with DirectInput: a key pressed through
// SDL lands on its DirectInput number in the engine's key table, the number the key-input
// command reports (plus 100).
#include <set>
#include <string>

#include "engine/core/input/InputState.h"
#include "engine/core/input/library/LibraryInputDevices.h"
#include "engine/core/replay/GameRandom.h"
#include "engine/core/replay/ReplayStream.h"
#include "platform/input/DirectInput8.h"
#include "platform/input/DirectInputKeys.h"
#include "tests/ZeDodSource/Windows/ZdInputWin/InputFixture.h"

namespace ZeDod::test {
namespace {

class EngineKeys : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    ZdDirectInputSetAvailable(true);
    ZdDirectInputNoteForeground(true);
    ForceDirectInputUse();
    engine::UseLibraryInputDevices();
    engine::SetGameRandomTickSource([] { return 1u; });
    engine::SetReplayReportFunction([](const std::string&) {});
    engine::ConstructInputState();
    engine::RenewReplayStream();
    OpenInputDevices();
  }
  void TearDown() override {
    engine::SetInputDevices(nullptr);
    InputFixture::TearDown();
    ZdKeyboardReleaseAll();
  }
  static std::set<int> EngineKeysDown() {
    NextMillisecond();
    engine::PollInput();
    std::set<int> down;
    for (int k = 0; k < 256; ++k)
      if (engine::GetInputState().keys[k]) down.insert(k);
    return down;
  }
};

TEST_F(EngineKeys, EveryScancodeArrivesWithItsDirectInputNumber) {
  std::size_t count = 0;
  const ZdScancodeDik* rows = ZdScancodeDikTable(&count);
  for (std::size_t i = 0; i < count; ++i) {
    auto sc = static_cast<SDL_Scancode>(rows[i].scancode);
    SCOPED_TRACE(SDL_GetScancodeName(sc));
    Key(sc, true);
    EXPECT_EQ(EngineKeysDown(), std::set<int>{rows[i].dik});
    Key(sc, false);
    EXPECT_TRUE(EngineKeysDown().empty());
  }
}

}  // namespace
}  // namespace ZeDod::test
