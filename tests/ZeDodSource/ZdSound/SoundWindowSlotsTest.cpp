// The window services of the sound layer: every entry starts at the answer without a window, and
// joining the sound parts to the library gives it every one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/ZdSound/Connect/ConnectSoundParts.h"
#include "ZeDodSource/ZdSound/SoundParts.h"
#include "ZeDodSource/ZdSound/ZdSound.h"
#include "tests/support/SlotTables.h"

namespace ZeDod {
namespace {

std::vector<std::string> SoundWindowSlotsAtFreshBody() {
  return zd_test::SlotsAtFreshBody(
      GetSoundWindowHooks(),
      {ZD_SLOT(SoundWindowHooks, ProcessWindowMessages), ZD_SLOT(SoundWindowHooks, IsWindowActiveOrActivating),
       ZD_SLOT(SoundWindowHooks, WaitWhileInactive), ZD_SLOT(SoundWindowHooks, LogicalProcessorCount),
       ZD_SLOT(SoundWindowHooks, LibraryWindowHandle)});
}

TEST(SoundWindowSlots, JoiningTheSoundPartsLeavesNoEntryAtItsFreshBody) {
  SetSoundWindowHooks(SoundWindowHooks{});
  EXPECT_EQ(SoundWindowSlotsAtFreshBody().size(), sizeof(SoundWindowHooks) / sizeof(void (*)()));
  // Without a window: nothing to pump, always active, one processor, no window to notify.
  const SoundWindowHooks& fresh = GetSoundWindowHooks();
  EXPECT_EQ(fresh.ProcessWindowMessages(), 0);
  EXPECT_EQ(fresh.IsWindowActiveOrActivating(), 1);
  EXPECT_EQ(fresh.WaitWhileInactive(), 0);
  EXPECT_EQ(fresh.LogicalProcessorCount(), 1);
  EXPECT_EQ(fresh.LibraryWindowHandle(), nullptr);
  SoundParts parts;
  ConnectSoundParts(parts);
  EXPECT_EQ(SoundWindowSlotsAtFreshBody(), std::vector<std::string>{});
  SetSoundWindowHooks(SoundWindowHooks{});  // the window's hooks stay out of the other tests
}

}  // namespace
}  // namespace ZeDod
