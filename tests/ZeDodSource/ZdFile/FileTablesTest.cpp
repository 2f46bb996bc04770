// The file layer's tables: every table the layer hands out is a copy of one of its complete sets
// (the plain-file and archive sets of the low-level operations, the file and memory stream
// sets), so its callers call every slot without asking whether it is filled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "tests/support/SlotTables.h"

namespace ZeDod {
namespace {

const std::vector<zd_test::SlotName> LowLevelSlotNames = {
    ZD_SLOT(LowLevelFileFunctions, Open),
    ZD_SLOT(LowLevelFileFunctions, Close),
    ZD_SLOT(LowLevelFileFunctions, Tell),
    ZD_SLOT(LowLevelFileFunctions, Seek),
    ZD_SLOT(LowLevelFileFunctions, Read),
    ZD_SLOT(LowLevelFileFunctions, Eof),
    ZD_SLOT(LowLevelFileFunctions, IdleCheck),
    ZD_SLOT(LowLevelFileFunctions, IsInArchive),
    ZD_SLOT(LowLevelFileFunctions, SetCurrentDirectory),
    ZD_SLOT(LowLevelFileFunctions, GetCurrentDirectory),
    ZD_SLOT(LowLevelFileFunctions, GetCurrentDirectoryBounded),
    ZD_SLOT(LowLevelFileFunctions, FindFirst),
    ZD_SLOT(LowLevelFileFunctions, FindNext),
    ZD_SLOT(LowLevelFileFunctions, FindClose),
};

const std::vector<zd_test::SlotName> StreamSlotNames = {
    ZD_SLOT(StreamFunctions, Tell), ZD_SLOT(StreamFunctions, Seek),      ZD_SLOT(StreamFunctions, Read),
    ZD_SLOT(StreamFunctions, Eof),  ZD_SLOT(StreamFunctions, IdleCheck), ZD_SLOT(StreamFunctions, Close),
};

TEST(FileTables, EverySetTheLayerHandsOutFillsEverySlot) {
  // A table of plain function pointers starts with every slot empty: SlotsAtFreshBody names the
  // slots still empty.
  const std::vector<std::string> none;
  EXPECT_EQ(zd_test::SlotsAtFreshBody(LowLevelFileFunctions{}, LowLevelSlotNames).size(),
            sizeof(LowLevelFileFunctions) / sizeof(void (*)()));
  EXPECT_EQ(zd_test::SlotsAtFreshBody(PlainFileSet(), LowLevelSlotNames), none);
  EXPECT_EQ(zd_test::SlotsAtFreshBody(ArchiveDispatchSet(), LowLevelSlotNames), none);
  EXPECT_EQ(zd_test::SlotsAtFreshBody(GetLowLevelFileFunctions(), LowLevelSlotNames), none);

  EXPECT_EQ(zd_test::SlotsAtFreshBody(StreamFunctions{}, StreamSlotNames).size(),
            sizeof(StreamFunctions) / sizeof(void (*)()));
  EXPECT_EQ(zd_test::SlotsAtFreshBody(GetFileStreamFunctions(), StreamSlotNames), none);
  EXPECT_EQ(zd_test::SlotsAtFreshBody(GetMemoryStreamFunctions(), StreamSlotNames), none);
}

}  // namespace
}  // namespace ZeDod
