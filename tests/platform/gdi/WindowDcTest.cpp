// Painting into a real window through its device context, checked against what the X server
// shows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/DibDecode.h"
#include "platform/gdi/Gdi.h"
#include "platform/user32/User32.h"
#include "tests/support/WindowPixels.h"

namespace {

class WindowDc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ZdIgnoreDisplayFocus(true);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GdiWindowDcTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    window = CreateWindowExW(0, u"GdiWindowDcTest", u"gdi", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    Drain();
    dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
  }
  void TearDown() override {
    if (dc) ReleaseDC(window, dc);
    if (window) DestroyWindow(window);
    UnregisterClassW(u"GdiWindowDcTest", nullptr);
    Drain();
  }
  void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  HWND window = nullptr;
  HDC dc = nullptr;
};

// A top-down 32-bit DIB of width x height with pixel (x, y) = colour(x, y).
struct Dib {
  std::vector<std::uint8_t> info = std::vector<std::uint8_t>(40, 0);
  std::vector<std::uint32_t> bits;
  Dib(int width, int height, std::uint32_t (*colour)(int, int)) {
    BITMAPINFOHEADER h{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(info.data(), &h, 40);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) bits.push_back(colour(x, y));
    }
  }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

std::uint32_t Gradient(int x, int y) { return static_cast<std::uint32_t>((x * 8) << 16 | (y * 8) << 8 | 0x40); }

TEST_F(WindowDc, SetDIBitsToDeviceShowsTheImageOneToOne) {
  Dib dib(16, 8, Gradient);
  EXPECT_EQ(SetDIBitsToDevice(dc, 4, 2, 16, 8, 0, 0, 0, 8, dib.bits.data(), dib.Info(), DIB_RGB_COLORS), 8);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_EQ(shown.width, 64);
  ASSERT_EQ(shown.height, 48);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(shown.At(4 + x, 2 + y), Gradient(x, y)) << x << "," << y;
  }
  EXPECT_EQ(shown.At(3, 2), 0u);
  EXPECT_EQ(shown.At(20, 2), 0u);
}

TEST_F(WindowDc, StretchDIBitsScalesByTheNearestPixel) {
  Dib dib(16, 8, Gradient);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 32, 16, 0, 0, 16, 8, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 8);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_FALSE(shown.pixels.empty());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(shown.At(x, y), Gradient(x / 2, y / 2)) << x << "," << y;
  }
  // Other raster operations are not offered.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 32, 16, 0, 0, 16, 8, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, 0), 0);
}

// In HALFTONE mode a stretched picture is smoothed as a texture filtered linearly with clamped
// edges: each window pixel mixes the two source pixels around the source point under its
// centre. A two-column picture (colours A and B) stretched to four columns shows A, 3/4 A +
// 1/4 B, 1/4 A + 3/4 B, B; back in COLORONCOLOR mode the nearest pixel again.
std::uint32_t TwoColumns(int x, int) { return x == 0 ? 0x204060u : 0xA0C0E0u; }

TEST_F(WindowDc, HalftoneStretchModeSmoothsAndTheOtherModesTakeTheNearestPixel) {
  Dib dib(2, 2, TwoColumns);
  EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 2);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_FALSE(shown.pixels.empty());
  const std::uint32_t smooth[4] = {0x204060, 0x406080, 0x80A0C0, 0xA0C0E0};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(shown.At(x, y), smooth[x]) << x << "," << y;

  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), HALFTONE);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 4, 0, 0, 2, 2, dib.bits.data(), dib.Info(), DIB_RGB_COLORS, SRCCOPY), 2);
  shown = zd_test::ReadWindowPixels(window);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(shown.At(x, 1), TwoColumns(x / 2, 0)) << x;
  // Only window contexts and the four modes.
  EXPECT_EQ(SetStretchBltMode(dc, 9), 0);
  EXPECT_EQ(SetStretchBltMode(nullptr, HALFTONE), 0);
}

// Direct-colour DIBs (16 and 32 bits, plain and with bit fields, either row order) are painted
// straight from their rows: the window shows what the same image shows when first decoded to
// 24-bit rows (DecodeDibToRgb24's scaling) and painted from those, stretched and placed
// partly outside the window.
TEST_F(WindowDc, DirectColourDibsShowWhatTheirTwentyFourBitRowsShow) {
  struct Layout {
    int bits;
    DWORD compression;
    std::uint32_t masks[3];
    bool topDown;
  };
  const Layout layouts[] = {{16, BI_RGB, {}, true},
                            {16, BI_BITFIELDS, {0xF800, 0x7E0, 0x1F}, false},
                            {32, BI_RGB, {}, false},
                            {32, BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}, true},
                            {32, BI_BITFIELDS, {0x3FF00000, 0xFFC00, 0x3FF}, true}};
  constexpr int kWidth = 13, kHeight = 7;
  for (const Layout& l : layouts) {
    std::vector<std::uint8_t> info(52, 0);
    const BITMAPINFOHEADER h{40, kWidth, l.topDown ? -kHeight : kHeight, 1, static_cast<WORD>(l.bits), l.compression,
                             0, 0, 0, 0, 0};
    std::memcpy(info.data(), &h, 40);
    std::memcpy(info.data() + 40, l.masks, 12);
    const int rowBytes = (kWidth * l.bits + 31) / 32 * 4;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(rowBytes * kHeight));
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const auto* dibInfo = reinterpret_cast<const BITMAPINFO*>(info.data());
    // The reference: the rows decoded to 24 bits, as a 24-bit DIB of the same row order.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth * 3 * kHeight));
    ASSERT_TRUE(zd_gdi::DecodeDibToRgb24(dibInfo, bits.data(), bits.size(), rgb.data(), kWidth * 3));
    const int rgbRow = (kWidth * 24 + 31) / 32 * 4;
    std::vector<std::uint8_t> rgbBits(static_cast<std::size_t>(rgbRow * kHeight));
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(rgbBits.data() + (l.topDown ? y : kHeight - 1 - y) * rgbRow, rgb.data() + y * kWidth * 3,
                  kWidth * 3);
    std::vector<std::uint8_t> rgbInfo(40, 0);
    const BITMAPINFOHEADER rh{40, kWidth, l.topDown ? -kHeight : kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(rgbInfo.data(), &rh, 40);
    const auto paint = [&](const void* data, const void* header) {
      const auto* i = static_cast<const BITMAPINFO*>(header);
      EXPECT_EQ(SetDIBitsToDevice(dc, -3, 1, kWidth, kHeight, 0, 0, 0, kHeight, data, i, DIB_RGB_COLORS), kHeight);
      EXPECT_EQ(StretchDIBits(dc, 55, 20, 25, 19, 1, 2, 11, 5, data, i, DIB_RGB_COLORS, SRCCOPY), 5);
      return zd_test::ReadWindowPixels(window);
    };
    const zd_test::WindowPixels direct = paint(bits.data(), info.data());
    const zd_test::WindowPixels decoded = paint(rgbBits.data(), rgbInfo.data());
    ASSERT_EQ(direct.pixels.size(), decoded.pixels.size());
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(direct.At(x, y), decoded.At(x, y)) << l.bits << " bits, masks " << l.masks[0] << " at " << x << ","
                                                     << y;
  }
}

TEST_F(WindowDc, BrushesPaintRectanglesAndHollowOrForeignBrushesPaintNothing) {
  HBRUSH red = CreateSolidBrush(0x0000FF);  // COLORREF 0x00BBGGRR
  RECT area{8, 4, 24, 12};
  EXPECT_EQ(FillRect(dc, &area, red), 1);
  EXPECT_EQ(FillRect(dc, &area, GetStockBrush(NULL_BRUSH)), 1);
  int notABrush = 0;
  EXPECT_EQ(FillRect(dc, &area, reinterpret_cast<HBRUSH>(&notABrush)), 0);
  zd_test::WindowPixels shown = zd_test::ReadWindowPixels(window);
  ASSERT_FALSE(shown.pixels.empty());
  EXPECT_EQ(shown.At(8, 4), 0xFF0000u);
  EXPECT_EQ(shown.At(23, 11), 0xFF0000u);
  EXPECT_EQ(shown.At(24, 11), 0u);
  EXPECT_EQ(shown.At(8, 12), 0u);

  // Rectangle: the selected brush inside, a one-pixel black edge.
  HGDIOBJ previous = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(previous, GetStockObject(WHITE_BRUSH));  // a new context starts with the white brush
  EXPECT_EQ(Rectangle(dc, 30, 20, 40, 30), TRUE);
  SelectObject(dc, previous);
  shown = zd_test::ReadWindowPixels(window);
  EXPECT_EQ(shown.At(30, 20), 0u);
  EXPECT_EQ(shown.At(39, 29), 0u);
  EXPECT_EQ(shown.At(31, 21), 0xFFFFFFu);
  EXPECT_EQ(shown.At(38, 28), 0xFFFFFFu);
  EXPECT_EQ(shown.At(8, 4), 0xFF0000u);  // a later paint keeps what the window showed beside it
  EXPECT_EQ(DeleteObject(red), TRUE);
  EXPECT_EQ(DeleteObject(red), FALSE);
}

TEST_F(WindowDc, ContextsAreBoundToTheirWindow) {
  EXPECT_EQ(ZdWindowOfDc(dc), window);
  EXPECT_EQ(ZdWindowOfDc(GetDC(nullptr)), nullptr);
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);
  // One context per window, valid until the window goes.
  EXPECT_EQ(GetDC(window), dc);
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  int notADc = 0;
  EXPECT_EQ(ReleaseDC(window, reinterpret_cast<HDC>(&notADc)), 0);
}

}  // namespace
