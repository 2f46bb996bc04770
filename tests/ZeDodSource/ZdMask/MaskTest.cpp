// The mask screen and mask handles on the software path: sizes, the masked-draw bracket,
// combining mask images, growth, failures, and what the window shows with the mask on.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <gtest/gtest.h>

#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"
#include "tests/ZeDodSource/ZdUseCLib/PngTestSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/SoftwareDraw.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace ZeDod {
namespace {

using namespace ImageTest;
namespace fs = std::filesystem;

// The top byte is zero in both colours because ScreenPixel masks it off before comparing.
constexpr std::uint32_t kBackground = 0x00102030;
constexpr std::uint32_t kDrawn = 0x00F0E0D0;

// A grey PNG; level(x, y) gives each pixel.
template <typename Level>
Bytes GreyImage(int width, int height, Level level) {
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    // Each PNG row starts with a filter byte; 0 means the samples follow unfiltered.
    rows.push_back(0);
    for (int x = 0; x < width; ++x) rows.push_back(static_cast<std::uint8_t>(level(x, y)));
  }
  // Bit depth 8 with colour type 0 is greyscale with one byte per pixel, so level values reach the
  // decoder as given.
  return MakePng(Ihdr(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 0), {}, rows);
}

// Gives each case a 32 by 24 software screen and a started mask module, but no mask screen: cases
// allocate it themselves, since some check what happens without one.
class MaskScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeLowLevelFileFunctions();
    ResetGraphicsBackendForTest();
    InitializeMemImgTables();
    // Set before the screens are made, and set back to 565 in TearDown so that later tests in the
    // process find the former default.
    SetMemImgDefaultColorType(MemImgColorXrgb8);
    SetMemImgBlendMode(0, 255);
    SetMemImgDrawBright(0xFFFFFF);
    ASSERT_EQ(InitializeGraphHandle(), 0);
    // The process id keeps test runs at the same time out of each other's files.
    root_ = fs::temp_directory_path() / ("zd_mask_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    UseScreen(32, 24);
    ASSERT_EQ(StartMaskModule(), 0);
  }
  void TearDown() override {
    EndMaskModule();
    ReleaseSoftwareScreens();
    GraphDrawTargetSlots()[0] = -2;
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
    SetMemImgDefaultColorType(MemImgColor565);
    fs::remove_all(root_);
  }
  // A 32-bit software screen of the size, filled with the background, drawing over all of it.
  void UseScreen(int width, int height) {
    GraphicsBackendState& state = GetGraphicsBackendState();
    state.ScreenWidth = width;
    state.ScreenHeight = height;
    state.ScreenColourBits = 32;
    ASSERT_EQ(SetupSoftwareScreens(), 0);
    FillMemImgRect(&GetSoftwareScreens().Screen, nullptr, kBackground);
    // Masked drawing and mask images are clipped to the draw area, so it has to cover the new
    // screen size.
    const int area[4] = {0, 0, width, height};
    SetMemImgDrawArea(area);
  }
  // Goes through a real file, so the normal file loading and decoding are used. A failed load
  // gives -1, which callers have to check.
  HandleValue LoadMask(const char* name, const Bytes& png) {
    WriteTestFile((root_ / name).string(), png);
    return LoadMaskFileCore(ZdUtf8ToUtf16((root_ / name).string()).c_str(), 0);
  }
  static std::uint32_t ScreenPixel(int x, int y) {
    const MEMIMG& s = GetSoftwareScreens().Screen;
    std::uint32_t p = 0;
    // Pitch counts bytes per row and each pixel takes four. memcpy reads the value without
    // assuming alignment.
    std::memcpy(&p, s.Pixels + y * s.Base->Pitch + x * 4, 4);
    return p & 0xFFFFFF;
  }
  // Returns a reference, so cases can set mask bytes as well as read them. The buffer is looked up
  // at every call, which keeps this right after the mask screen grows, but a mask screen must
  // exist.
  static std::uint8_t& MaskByte(int x, int y) { return GetMaskScreen().Buffer[y * GetMaskScreen().Pitch + x]; }
  fs::path root_;
};

TEST_F(MaskScreenTest, PitchIsTheWidthRoundedUpToFour) {
  struct Case {
    int width, pitch;
  } cases[] = {{100, 100}, {101, 104}, {1, 4}, {103, 104}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The screens must be rebuilt at the new width, because AllocateMaskScreen takes its size from
    // the backend state.
    ReleaseSoftwareScreens();
    UseScreen(c.width, 3);
    ASSERT_EQ(AllocateMaskScreen(), 0);
    EXPECT_EQ(GetMaskScreen().Pitch, c.pitch);
    EXPECT_EQ(GetMaskScreen().Width, c.width);
    // The last padding byte of the last row: new mask memory is cleared over the whole pitch, not
    // just the visible width. For width 101 this is x = 103.
    EXPECT_EQ(MaskByte(c.pitch - 1, 2), 0);
    ASSERT_EQ(ReleaseMaskScreen(), 0);
    EXPECT_EQ(GetMaskScreen().Buffer, nullptr);
  }
}

TEST_F(MaskScreenTest, NestedBracketsCombineOnceAndAnyNonZeroByteBlocks) {
  ASSERT_EQ(AllocateMaskScreen(), 0);
  EXPECT_EQ(IsMaskScreenActive(), 1);
  EXPECT_EQ(GetSoftwareDrawTarget(), &GetMaskScreen().DrawTarget);
  // Only the 0 lets drawing through. The other values show that the test is for non-zero, not for
  // 0xFF or the top bit.
  const std::uint8_t row[4] = {0, 1, 0xFF, 0x80};
  for (int x = 0; x < 4; ++x) MaskByte(x, 5) = row[x];
  const RECT outer{0, 0, 32, 24}, inner{0, 5, 4, 6};
  // Begin raises the nesting count and End lowers it; the picture is combined with the screen only
  // when the count returns to 0, using the outer rectangle.
  EXPECT_EQ(BeginMaskedDraw(outer), 0);
  EXPECT_EQ(BeginMaskedDraw(inner), 0);
  // This fills the mask's separate draw target, so the screen stays untouched until the outer end.
  FillMemImgRect(GetSoftwareDrawTarget(), nullptr, kDrawn);
  EXPECT_EQ(EndMaskedDraw(inner), 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(ScreenPixel(x, 5), kBackground) << x;  // the inner end does nothing
  EXPECT_EQ(EndMaskedDraw(outer), 0);
  const std::uint32_t expected[4] = {kDrawn, kBackground, kBackground, kBackground};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(ScreenPixel(x, 5), expected[x]) << x;
  // This pixel lies outside the inner rectangle, so it shows that the outer one decided what was
  // copied.
  EXPECT_EQ(ScreenPixel(31, 23), kDrawn);
  EXPECT_EQ(GetMaskScreen().Nesting, 0);
  EXPECT_EQ(EndMaskedDraw(outer), 0);  // an unmatched end stays harmless
  EXPECT_EQ(GetMaskScreen().Nesting, 0);
  // Mask off: drawing goes straight to the screen again.
  ASSERT_EQ(SetMaskScreenUse(0), 0);
  EXPECT_EQ(GetSoftwareDrawTarget(), &GetSoftwareScreens().Screen);
}

TEST_F(MaskScreenTest, BracketOutsideTheDrawAreaCombinesNothing) {
  ASSERT_EQ(AllocateMaskScreen(), 0);
  const int area[4] = {0, 0, 8, 8};
  SetMemImgDrawArea(area);
  // The rectangle shares nothing with the 8 by 8 draw area. (12, 12) is in the rectangle only and
  // (2, 2) in the area only, so neither alone is enough for a pixel to be copied.
  const RECT outside{10, 10, 20, 20};
  BeginMaskedDraw(outside);
  FillMemImgRect(GetSoftwareDrawTarget(), nullptr, kDrawn);
  EndMaskedDraw(outside);
  EXPECT_EQ(ScreenPixel(12, 12), kBackground);
  EXPECT_EQ(ScreenPixel(2, 2), kBackground);
}

TEST_F(MaskScreenTest, MaskImagesCombineByModeAndClipToTheDrawArea) {
  ASSERT_EQ(AllocateMaskScreen(), 0);
  // The left column is 0x0F and the rest 0xF0 plus the row, so (1, 1) holds 0xF1 and a wrong row
  // or column would show.
  const HandleValue mask = LoadMask("m.png", GreyImage(4, 2, [](int x, int y) { return x == 0 ? 0x0F : 0xF0 + y; }));
  ASSERT_GE(mask, 0);
  int width = 0, height = 0;
  ASSERT_EQ(GetMaskSize(&width, &height, mask), 0);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 2);
  // Mode 0 is a bitwise AND (0x3C & 0x0F = 0x0C, 0x3C & 0xF1 = 0x30), mode 1 an OR (0x3F and
  // 0xFD), mode 2 a plain copy, and mode 3 leaves the screen byte as it was.
  struct Case {
    int mode;
    std::uint8_t first, second;  // the bytes at (0, 0) and (1, 1) over a screen byte of 0x3C
  } cases[] = {{0, 0x0C, 0x30}, {1, 0x3F, 0xFD}, {2, 0x0F, 0xF1}, {3, 0x3C, 0x3C}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::memset(GetMaskScreen().Buffer, 0x3C, static_cast<std::size_t>(GetMaskScreen().Pitch) * 24);
    EXPECT_EQ(DrawMaskData(0, 0, mask, c.mode), 0);
    EXPECT_EQ(MaskByte(0, 0), c.first);
    EXPECT_EQ(MaskByte(1, 1), c.second);
    // One column past the 4 pixel wide image, so it must keep the fill value in every mode.
    EXPECT_EQ(MaskByte(4, 0), 0x3C);
  }
  // Placed up and to the left: the part inside lands at its own place.
  PaintMaskScreen(0);
  // Screen (0, 0) now takes image (1, 1) and (2, 0) takes (3, 1). Screen (3, 0) would need column
  // 4 and (0, 1) row 2, which do not exist, so both stay 0.
  EXPECT_EQ(DrawMaskData(-1, -1, mask, 2), 0);
  EXPECT_EQ(MaskByte(0, 0), 0xF1);
  EXPECT_EQ(MaskByte(2, 0), 0xF1);
  EXPECT_EQ(MaskByte(3, 0), 0);
  EXPECT_EQ(MaskByte(0, 1), 0);
  PaintMaskScreen(1);
  EXPECT_EQ(MaskByte(31, 23), 0xFF);
  EXPECT_EQ(DrawMaskData(0, 0, mask + 1, 2), -1);
  DeleteAllMasks();
  EXPECT_EQ(GetMaskSize(&width, &height, mask), -1);
}

TEST_F(MaskScreenTest, GrowingKeepsTheOldContentsAndAFailedAllocationKeepsTheOldScreen) {
  ASSERT_EQ(AllocateMaskScreen(), 0);
  // Marks the same spot in the mask bytes and in the draw target, since growing has to carry both
  // over.
  MaskByte(3, 3) = 7;
  const RECT pixel{3, 3, 4, 4};
  FillMemImgRect(&GetMaskScreen().DrawTarget, &pixel, kDrawn);
  ASSERT_EQ(AllocateMaskScreen(), 0);  // the same size again: nothing changes
  EXPECT_EQ(MaskByte(3, 3), 7);
  // Each side becomes the larger of the old and requested size: 32 by 24 and 40 by 8 give 40 by
  // 24. The added columns start at 0.
  ASSERT_EQ(CreateMaskScreenCore(1, 40, 8), 0);
  EXPECT_EQ(GetMaskScreen().Width, 40);
  EXPECT_EQ(GetMaskScreen().Height, 24);
  EXPECT_EQ(GetMaskScreen().Pitch, 40);
  EXPECT_EQ(MaskByte(3, 3), 7);
  EXPECT_EQ(MaskByte(35, 3), 0);
  EXPECT_EQ(GetMaskScreen().DrawTarget.Width, 40);
  std::uint32_t kept = 0;
  const MEMIMG& target = GetMaskScreen().DrawTarget;
  // Row 3, and 12 bytes in for x = 3 at four bytes per pixel. The new pitch is used, so this also
  // proves the rows were moved to their new places.
  std::memcpy(&kept, target.Pixels + 3 * target.Base->Pitch + 12, 4);
  EXPECT_EQ(kept & 0xFFFFFF, kDrawn);
  EXPECT_EQ(GetSoftwareDrawTarget(), &GetMaskScreen().DrawTarget);
  // More than any screen: refused, the old screen stays.
  EXPECT_EQ(CreateMaskScreenCore(1, 1 << 16, 1 << 16), -1);
  EXPECT_EQ(GetMaskScreen().Width, 40);
  EXPECT_EQ(MaskByte(3, 3), 7);
  ReleaseMaskScreen();
  // This time the oversized request comes from the backend's screen size. With the old mask screen
  // already released, the failure must leave none marked as created.
  GetGraphicsBackendState().ScreenWidth = 1 << 16;
  GetGraphicsBackendState().ScreenHeight = 1 << 16;
  EXPECT_EQ(AllocateMaskScreen(), -1);
  EXPECT_EQ(GetMaskScreen().Created, 0);
}

TEST_F(MaskScreenTest, NothingWorksBeforeTheModuleStartsOrWithoutAScreen) {
  // The module is running here but has no mask screen, so painting and switching on fail, while
  // drawing a mask below counts as done.
  EXPECT_EQ(PaintMaskScreen(0), -1);
  EXPECT_EQ(SetMaskScreenUse(1), -1);
  const HandleValue mask = LoadMask("m.png", GreyImage(2, 2, [](int, int) { return 0; }));
  EXPECT_EQ(DrawMaskData(0, 0, mask, 2), 0);  // no screen: nothing to do
  EXPECT_EQ(LoadMaskFileCore(u"/nonexistent/mask.png", 0), -1);
  // A second start is refused while the module runs, and after the end a second end is refused
  // too.
  EXPECT_EQ(StartMaskModule(), -1);
  ASSERT_EQ(EndMaskModule(), 0);
  EXPECT_EQ(GetMaskSize(nullptr, nullptr, mask), -1);
  EXPECT_EQ(AllocateMaskScreen(), -1);
  EXPECT_EQ(DeleteAllMasks(), -1);
  EXPECT_EQ(EndMaskModule(), -1);
  // Leaves the module running as SetUp did, so TearDown ends a started module.
  ASSERT_EQ(StartMaskModule(), 0);
}

// With the mask on, a masked rectangle keeps the background in the window.
HWND gWindow = nullptr;

TEST_F(MaskScreenTest, WindowShowsTheBackgroundWhereTheMaskBlocks) {
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  ZdIgnoreDisplayFocus(true);
  EnsureWinApiTable();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"MaskWindowTest";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  // A popup style window has no frame, so its 32 by 24 client area matches the screen pixel for
  // pixel.
  gWindow = CreateWindowExW(0, u"MaskWindowTest", u"mask", WS_POPUP, 0, 0, 32, 24, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gWindow, nullptr);
  ShowWindow(gWindow, SW_SHOW);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  GetGraphicsBackendHost().GetOutputWindowHandle = [] { return gWindow; };

  ASSERT_EQ(AllocateMaskScreen(), 0);
  const HandleValue block = LoadMask("block.png", GreyImage(10, 6, [](int, int) { return 0xFF; }));
  // The 10 by 6 block covers x 8 to 17 and y 4 to 9. The checks below take its first and last
  // blocked pixels, (8, 4) and (17, 9), and the first free ones beyond, (18, 9) and (17, 10).
  ASSERT_EQ(DrawMaskData(8, 4, block, 2), 0);
  const HandleValue graph = CreateBlankGraph(32, 24);
  FillGraph(graph, 0xF0, 0xE0, 0xD0, 255);
  const RECT whole{0, 0, 32, 24};
  BeginMaskedDraw(whole);
  SoftBlitGraph(0, 0, GetGraphRecord(graph, 0), 0);
  EndMaskedDraw(whole);
  ASSERT_EQ(PresentScreenToWindow(), 0);
  const zd_test::WindowPixels shown = zd_test::ReadWindowPixels(gWindow);
  DestroyWindow(gWindow);
  gWindow = nullptr;
  UnregisterClassW(u"MaskWindowTest", nullptr);
  // Checked only after the window and its class are gone, because a failed ASSERT returns at once
  // and would leave them behind.
  ASSERT_FALSE(shown.pixels.empty());
  EXPECT_EQ(shown.At(2, 2), kDrawn);
  EXPECT_EQ(shown.At(8, 4), kBackground);
  EXPECT_EQ(shown.At(17, 9), kBackground);
  EXPECT_EQ(shown.At(18, 9), kDrawn);
  EXPECT_EQ(shown.At(17, 10), kDrawn);
}

}  // namespace
}  // namespace ZeDod
