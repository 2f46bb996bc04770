// The layered shader constants on a recording device: the highest enabled set that uses a
// register is what the device sees, a mask change uploads only the runs whose owner changed,
// a release falls back to the lower set, and the used-register lists stay sorted and merged.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/D3D9StateFake.h"

namespace {

using namespace ZeDod;
using d3d9_state_test::StateFixture;

D3D9ShaderConstantCache& C = D3D9ShaderConstants;

class D3D9ShaderConstantsTest : public StateFixture {
 protected:
  void SetUp() override {
    StateFixture::SetUp();
    GetD3D9DeviceStateHooks().ShadersInUse = [] { return 1; };
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_Init(&C), 0);
    ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 1), 0);
    Take();
  }
  // One float register of four equal values.
  static std::vector<float> Registers(int count, float value) {
    return std::vector<float>(static_cast<std::size_t>(count) * 4, value);
  }
  int Set(int file, int set, int first, const std::vector<float>& values) {
    return Graphics_D3D9_ShaderConstants_Set(&C, file, set, first, values.data(),
                                             static_cast<int>(values.size() / 4), 1);
  }
};

TEST_F(D3D9ShaderConstantsTest, DisabledSetOnlyStoresUntilItsMaskIsApplied) {
  ASSERT_EQ(Set(kD3D9PixelFloat, 1, 3, Registers(2, 7.0f)), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(C.OwnerMap[kD3D9PixelFloat][3], 0xFF);
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 3), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"PSF 3 2"});
  EXPECT_EQ(device->pixelFloat[4][2], 7.0f);
  EXPECT_EQ(C.OwnerMap[kD3D9PixelFloat][4], 1);
  // The same mask again does nothing.
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 3), 0);
  EXPECT_TRUE(Take().empty());
  // Back to set 0 alone: registers nobody else uses keep the device's value.
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 1), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(C.OwnerMap[kD3D9PixelFloat][4], 0xFF);
  EXPECT_EQ(device->pixelFloat[4][2], 7.0f);
}

TEST_F(D3D9ShaderConstantsTest, LowerSetWritingAHigherSetsRegisterUploadsTheHigherValue) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 3), 0);
  ASSERT_EQ(Set(kD3D9VertexFloat, 1, 11, Registers(1, 5.0f)), 0);
  Take();
  std::vector<float> base = Registers(3, 2.0f);
  ASSERT_EQ(Set(kD3D9VertexFloat, 0, 10, base), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"VSF 10 3"});
  EXPECT_EQ(device->vertexFloat[10][0], 2.0f);
  EXPECT_EQ(device->vertexFloat[11][0], 5.0f) << "set 1 keeps its register";
  EXPECT_EQ(device->vertexFloat[12][0], 2.0f);
  EXPECT_EQ(C.OwnerMap[kD3D9VertexFloat][11], 1);
  // Set 0's value is kept for when set 1 goes.
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 1), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"VSF 11 1"});
  EXPECT_EQ(device->vertexFloat[11][0], 2.0f);
}

TEST_F(D3D9ShaderConstantsTest, ReleasingAHigherSetsRegistersHandsThemBackToTheLowerSet) {
  ASSERT_EQ(Set(kD3D9PixelFloat, 0, 0, {0.0f, 0.5f, 1.0f, 2.0f, 9.0f, 9.0f, 9.0f, 9.0f}), 0);
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 3), 0);
  ASSERT_EQ(Set(kD3D9PixelFloat, 1, 0, Registers(2, 4.0f)), 0);
  EXPECT_EQ(device->pixelFloat[0][1], 4.0f);
  Take();
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Release(&C, kD3D9PixelFloat, 1, 0, 2), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"PSF 0 2"});
  EXPECT_EQ(C.OwnerMap[kD3D9PixelFloat][0], 0);
  EXPECT_EQ(device->pixelFloat[0][1], 0.5f);
  EXPECT_EQ(device->pixelFloat[1][0], 9.0f);
  EXPECT_EQ(C.Files[kD3D9PixelFloat][1].RangeCount, 0);
  // A register no lower set uses has no owner afterwards and nothing is sent.
  ASSERT_EQ(Set(kD3D9PixelFloat, 1, 40, Registers(1, 1.0f)), 0);
  Take();
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Release(&C, kD3D9PixelFloat, 1, 40, 1), 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(C.OwnerMap[kD3D9PixelFloat][40], 0xFF);
}

TEST_F(D3D9ShaderConstantsTest, RunsOfChangedOwnersAreUploadedFileByFileUpToTheLastRegister) {
  ASSERT_EQ(Set(kD3D9VertexFloat, 1, 250, Registers(6, 3.0f)), 0);
  ASSERT_EQ(Set(kD3D9VertexFloat, 1, 20, Registers(2, 3.0f)), 0);
  const BOOL on[2] = {TRUE, TRUE};
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Set(&C, kD3D9PixelBool, 1, 14, on, 2, 1), 0);
  const int ints[4] = {1, 2, 3, 4};
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Set(&C, kD3D9VertexInt, 1, 0, ints, 1, 1), 0);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 3), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"VSF 20 2", "VSF 250 6", "VSI 0 1", "PSB 14 2"}));
  EXPECT_EQ(device->vertexFloat[255][3], 3.0f);
  EXPECT_EQ(device->vertexInt[0][3], 4);
  EXPECT_EQ(device->pixelBool[15], TRUE);
  EXPECT_EQ(C.DeviceValues[kD3D9VertexFloat].Values[255 * 16],
            C.Files[kD3D9VertexFloat][1].Values[255 * 16]);
}

TEST_F(D3D9ShaderConstantsTest, WithoutProgrammableShadersUploadsOnlyKeepTheDevicesCopy) {
  // The state's own answer without the shader set: fixed function.
  GetD3D9DeviceStateHooks().ShadersInUse = D3D9DeviceStateHooks{}.ShadersInUse;
  ASSERT_EQ(Set(kD3D9PixelFloat, 0, 5, Registers(1, 6.0f)), 0);
  EXPECT_TRUE(Take().empty());
  float kept[4];
  std::memcpy(kept, C.DeviceValues[kD3D9PixelFloat].Values + 5 * 16, sizeof kept);
  EXPECT_EQ(kept[2], 6.0f);
  // A mask change sends its runs whatever the shaders.
  ASSERT_EQ(Set(kD3D9PixelFloat, 1, 6, Registers(1, 1.0f)), 0);
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 3), 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"PSF 6 1"});
  // Without a device: Apply refuses and keeps its mask; Set still records.
  D3D9ApiState.Device = nullptr;
  EXPECT_EQ(Graphics_D3D9_ShaderConstants_Apply(&C, 1), -1);
  EXPECT_EQ(C.EnabledMask, 3);
  EXPECT_EQ(Set(kD3D9PixelFloat, 0, 7, Registers(1, 2.0f)), 0);
  EXPECT_EQ(C.UsedMap[kD3D9PixelFloat][0][7], 1);
  D3D9ApiState.Device = device;
  // Bad ranges are refused.
  EXPECT_EQ(Set(kD3D9PixelFloat, 0, 224, Registers(1, 2.0f)), -1);
  EXPECT_EQ(Set(kD3D9VertexInt, 0, 15, Registers(2, 2.0f)), -1);
  EXPECT_EQ(Set(kD3D9VertexFloat, 4, 0, Registers(1, 2.0f)), -1);
}

TEST_F(D3D9ShaderConstantsTest, UsedRegisterListsStaySortedDisjointAndMerged) {
  using Ranges = std::vector<std::pair<int, int>>;
  struct Step {
    int add, start, count;
    Ranges after;
  } steps[] = {
      {1, 10, 2, {{10, 12}}},
      {1, 20, 5, {{10, 12}, {20, 25}}},
      {1, 12, 3, {{10, 15}, {20, 25}}},          // touches the end of [10, 12)
      {1, 0, 4, {{0, 4}, {10, 15}, {20, 25}}},   // goes first
      {1, 14, 7, {{0, 4}, {10, 25}}},            // bridges two
      {1, 30, 0, {{0, 4}, {10, 25}}},            // a count of 0 changes nothing
      {0, 12, 3, {{0, 4}, {10, 12}, {15, 25}}},  // splits
      {0, 0, 11, {{11, 12}, {15, 25}}},          // cuts a whole range and a start
      {0, 20, 10, {{11, 12}, {15, 20}}},         // cuts an end
      {1, 255, 1, {{11, 12}, {15, 20}, {255, 256}}},
  };
  D3D9ConstantSetBlock& block = C.Files[kD3D9VertexFloat][2];
  for (const Step& step : steps) {
    Graphics_D3D9_ShaderConstants_UpdateRangeList(&block, step.add, step.start, step.count);
    Ranges got;
    for (int i = 0; i < block.RangeCount; ++i)
      got.emplace_back(block.Ranges[i].Start, block.Ranges[i].End);
    EXPECT_EQ(got, step.after) << (step.add ? "add " : "remove ") << step.start << " + "
                               << step.count;
  }
}

}  // namespace
