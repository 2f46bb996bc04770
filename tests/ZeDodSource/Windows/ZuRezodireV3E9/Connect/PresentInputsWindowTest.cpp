// What the two device presents read of the window and of the front end, as the player joins
// them: the library started in a real window, each input of the Direct3D 11 present and of the
// Direct3D 9 present asked while the window or the setting behind it changes. An input left
// unjoined fails its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "tests/ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9WindowStart.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace present_inputs {

using namespace ZeDod;
using d3d9_window_start::Path;

class PresentInputsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (!ZdGpuAvailable()) GTEST_SKIP() << "no OpenGL 3.3 core context on this display";
  }
};

HWND Window() { return GetLibraryWindowHandle(); }

// One input: what puts the window or setting into a state, and what the input answers; the
// states are tried in the order given with the answers expected (an unjoined input answers -1).
struct InputRow {
  const char* name;
  std::function<void(int)> set;
  std::function<int()> ask;
  std::vector<std::pair<int, int>> statesAndAnswers;
};

template <typename Slot>
int AskSlot(Slot slot) {
  return slot != nullptr ? slot() : -1;
}

// The Direct3D 11 present reads the window system's answers and the front end's settings
// itself; these rows ask the same places.
std::vector<InputRow> Direct3D11Rows() {
  GraphicsBackendHost& p = GetGraphicsBackendHost();
  return {
      {"ScreenScalingIsNearest", [](int v) { SetScreenScalingFilter(v); },
       [] { return GetGraphicsState().ScalingFilter == 1 ? 1 : 0; }, {{1, 1}, {0, 0}, {2, 0}}},
      {"IsMinimised", [](int v) { ShowWindow(Window(), v ? SW_MINIMIZE : SW_RESTORE); },
       [&p] { return AskSlot(p.IsMinimised); }, {{1, 1}, {0, 0}}},
      {"RunsWhileInactive", [](int v) { SetRunWhileInactiveFlag(v); },
       [&p] { return AskSlot(p.RunsWhileInactive); }, {{1, 1}, {0, 0}}},
      {"GetBackgroundColour", [](int v) { SetScreenClearColour(v, 20, 30, 255); },
       [] {
         const int* rgba = GetDrawStateExtras().ClearColour;
         return rgba[1] == 20 && rgba[2] == 30 && rgba[3] == 255 ? rgba[0] : -2;
       },
       {{200, 200}, {7, 7}}},
      // Maximised, the display rectangle is the maximised client area (the window's work area).
      {"GetDisplayRect", [](int v) { ShowWindow(Window(), v ? SW_MAXIMIZE : SW_RESTORE); },
       [&p] {
         if (p.GetMaximisedClientRect == nullptr) return -1;
         RECT display{}, client{};
         if (p.GetMaximisedClientRect(&display) < 0) return 0;
         GetClientRect(Window(), &client);
         return display.right - display.left == client.right - client.left &&
                        display.bottom - display.top == client.bottom - client.top && client.right > 640
                    ? 1
                    : -2;
       },
       {{1, 1}, {0, 0}}},
      // The kept client rectangle has the client area's size, maximised (wider than the
      // screen) and back at the plain size (640 wide).
      {"GetMainClientRect", [](int v) { ShowWindow(Window(), v ? SW_MAXIMIZE : SW_RESTORE); },
       [&p] {
         if (p.GetMainClientRect == nullptr) return -1;
         RECT kept{}, client{};
         if (p.GetMainClientRect(&kept) < 0) return -3;
         GetClientRect(Window(), &client);
         if (kept.right - kept.left != client.right || kept.bottom - kept.top != client.bottom) return -2;
         return client.right > 640 ? 1 : client.right == 640 ? 0 : -4;
       },
       {{1, 1}, {0, 0}, {1, 1}, {0, 0}}},
      {"IsUserResizable", [](int v) { if (v) EnableWindowResize(); },
       [&p] { return AskSlot(p.IsUserResizable); }, {{0, 0}, {1, 1}}},
      {"HasExplicitScale", [](int v) { if (v) SetWindowScaleFactors(2.0, 2.0); },
       [&p] { return AskSlot(p.HasExplicitScale); }, {{0, 0}, {1, 1}}},
      // A new scale resizes the window where it stands (no move): the kept rectangle still
      // takes the new client width, 640 x the scale.
      {"GetMainClientRect after a scale change",
       [](int quarters) {
         SetWindowScaleFactors(quarters / 4.0, quarters / 4.0);
         RefitWindowSize();
       },
       [&p] {
         if (p.GetMainClientRect == nullptr) return -1;
         RECT kept{}, client{};
         if (p.GetMainClientRect(&kept) < 0) return -3;
         GetClientRect(Window(), &client);
         return kept.right - kept.left == client.right ? static_cast<int>(client.right) : -2;
       },
       {{6, 960}, {4, 640}, {5, 800}}},
      {"GetClientDrawRect",
       [](int v) {
         GraphicsBackendState& s = GetGraphicsBackendState();
         s.PresentRectFlag = v != 0;
         s.PresentRect = {10, 20, 10 + v, 300};
       },
       [] {
         const GraphicsBackendState& s = GetGraphicsBackendState();
         if (!s.PresentRectFlag) return 0;
         const RECT rect = s.PresentRect;
         return rect.left == 10 && rect.top == 20 && rect.bottom == 300 ? static_cast<int>(rect.right - 10) : -2;
       },
       {{0, 0}, {100, 100}}},
      {"DepthBufferBits",
       [](int v) {
         GraphicsBackendState& s = GetGraphicsBackendState();
         s.DepthBufferSettingOn = v != 0;
         s.DepthBufferBitDepth = v;
       },
       [] {
         const GraphicsBackendState& s = GetGraphicsBackendState();
         return s.DepthBufferSettingOn ? s.DepthBufferBitDepth : 16;
       },
       {{0, 16}, {24, 24}, {32, 32}}},
  };
}

std::vector<InputRow> Direct3D9Rows() {
  D3D9ApiHooks& h = GetD3D9ApiHooks();
  return {
      // Only 1 is nearest; Direct3D 9 takes every other value as linear.
      {"ScreenScalingIsNearest", [](int v) { SetScreenScalingFilter(v); },
       [&h] { return AskSlot(h.ScreenScalingIsNearest); }, {{1, 1}, {0, 0}, {3, 0}}},
      {"IsMinimised", [](int v) { ShowWindow(Window(), v ? SW_MINIMIZE : SW_RESTORE); },
       [&h] { return AskSlot(h.IsMinimised); }, {{1, 1}, {0, 0}}},
      {"IsMaximised", [](int v) { ShowWindow(Window(), v ? SW_MAXIMIZE : SW_RESTORE); },
       [&h] { return AskSlot(h.IsMaximised); }, {{1, 1}, {0, 0}}},
      // A maximisation is reported to the first that asks, once.
      {"TakeFreshMaximisation", [](int v) { ShowWindow(Window(), v ? SW_MAXIMIZE : SW_RESTORE); },
       [&h] {
         const int first = AskSlot(h.TakeFreshMaximisation);
         return first < 0 ? -1 : first * 10 + h.TakeFreshMaximisation();
       },
       {{1, 10}, {0, 0}}},
      {"IsUserResizable", [](int v) { if (v) EnableWindowResize(); },
       [&h] { return AskSlot(h.IsUserResizable); }, {{0, 0}, {1, 1}}},
      {"HasExplicitScale", [](int v) { if (v) SetWindowScaleFactors(2.0, 2.0); },
       [&h] { return AskSlot(h.HasExplicitScale); }, {{0, 0}, {1, 1}}},
      {"IsOwnWindow", [](int) {}, [&h] { return AskSlot(h.IsOwnWindow); }, {{0, 1}}},
      {"RunsWhileInactive", [](int v) { SetRunWhileInactiveFlag(v); },
       [&h] { return AskSlot(h.RunsWhileInactive); }, {{1, 1}, {0, 0}}},
      {"FpuPreserve", [](int v) { SetFpuPreserveFlag(v); }, [&h] { return AskSlot(h.FpuPreserve); },
       {{1, 1}, {0, 0}}},
      {"SetGraphicsInterfaceName", [](int) {},
       [&h] {
         if (h.SetGraphicsInterfaceName == nullptr) return -1;
         h.SetGraphicsInterfaceName(u"Test Name");
         return std::u16string(GetGraphicsInterfaceName()) == u"Test Name" ? 1 : 0;
       },
       {{0, 1}}},
  };
}

void CheckRows(const char* table, const std::vector<InputRow>& rows) {
  for (const InputRow& row : rows)
    for (const auto& [state, answer] : row.statesAndAnswers) {
      row.set(state);
      EXPECT_EQ(row.ask(), answer) << table << " " << row.name << " in state " << state;
    }
}

TEST_F(PresentInputsWindow, EachInputOfBothPresentsFollowsTheWindowAndTheFrontEnd) {
  ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(Path::Direct3D9, "present-inputs"), 0);
  d3d9_window_start::StartedLibrary started;
  ASSERT_EQ(GetGraphicsApi(), 1);
  // The device creation stored the interface's name in the window state through its input.
  EXPECT_EQ(std::u16string(GetGraphicsInterfaceName()), u"DirectX 9");
  CheckRows("Direct3D 11", Direct3D11Rows());
  // The window back at its plain size before the second table.
  ResetWindowSettings();
  StoreWindowModeFlag(1);
  RefitWindowSize();
  CheckRows("Direct3D 9", Direct3D9Rows());
  ResetWindowSettings();
  StoreWindowModeFlag(1);
  RefitWindowSize();
  GetGraphicsBackendState().PresentRectFlag = 0;
  SetRunWhileInactiveFlag(0);
}

// The layered window's picture is the back screen's, and a user-supplied screen image comes
// into the sub back buffer's format: the two transfers the Direct3D 9 present leaves to the
// library.
TEST_F(PresentInputsWindow, Direct3D9TransfersOfTheLayeredPictureAndTheUserScreenImage) {
  ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(Path::Direct3D9, "present-transfers"), 0);
  d3d9_window_start::StartedLibrary started;
  D3D9ApiHooks& h = GetD3D9ApiHooks();
  ASSERT_NE(h.UpdateLayeredWindowFromScreen, D3D9ApiHooks{}.UpdateLayeredWindowFromScreen);
  ASSERT_NE(h.ConvertUserScreenImage, D3D9ApiHooks{}.ConvertUserScreenImage);

  // The back screen filled with one colour reaches the layered update as that colour; the
  // draw target the program had is back afterwards.
  static std::uint32_t seen = 0;
  static int seenWidth = 0;
  GetGraphicsBackendHost().UpdateLayeredWindowImage = [](const MEMIMG* image, int, int, int) {
    seenWidth = image->Width;
    std::uint32_t first = 0;
    std::memcpy(&first, image->Pixels, 4);
    seen = first & 0xFFFFFF;
    return 0;
  };
  SetDrawTarget(-2);
  SetScreenClearColour(0x12, 0x9A, 0xE4, 255);
  ClearDrawTarget();
  SetDrawTarget(-4);
  EXPECT_EQ(h.UpdateLayeredWindowFromScreen(), 0);
  EXPECT_EQ(seenWidth, 640);
  EXPECT_EQ(seen, 0x129AE4u);
  EXPECT_EQ(GetDrawTarget(), -4);
  GetGraphicsBackendHost().UpdateLayeredWindowImage = GraphicsBackendHost{}.UpdateLayeredWindowImage;
  EXPECT_EQ(h.UpdateLayeredWindowFromScreen(), -1) << "no layered update: refused";

  // Two X8R8G8B8 pixels of the user's image (format 4) into R5G6B5 rows: each channel keeps
  // its high bits (red 0xF8 -> 31, green 0x84 -> 33, blue 0x10 -> 2).
  const std::uint32_t user[2] = {0x00F88410u, 0x00000000u};
  GraphicsBackendState& s = GetGraphicsBackendState();
  s.UserScreenPixels = user;
  s.UserScreenFormat = 4;
  std::uint16_t rows[2] = {0xFFFF, 0xFFFF};
  EXPECT_EQ(h.ConvertUserScreenImage(rows, 4, D3DFMT_R5G6B5, 2, 1), 0);
  EXPECT_EQ(rows[0], (31 << 11) | (33 << 5) | 2);
  EXPECT_EQ(rows[1], 0);
  s.UserScreenPixels = nullptr;
  SetDrawTarget(-2);
}

// An inactive program shows nothing on Direct3D 11 until the window procedure paints the
// inactive window's picture: then the present goes through.
TEST_F(PresentInputsWindow, Direct3D11PresentsWhileInactiveOnlyWhenTheWindowPaintsItsPicture) {
  ResetGraphicsBackendForTest();  // Direct3D 11 allowed again after the Direct3D 9 starts
  ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(Path::Direct3D11, "present-inactive", 0, 0, 255), 0);
  d3d9_window_start::StartedLibrary started;
  ASSERT_EQ(GetGraphicsApi(), 2);
  SetDrawTarget(-2);
  ClearDrawTarget();
  PresentScreen();
  d3d9_window_start::ShownWhen(320, 240, 0x0000FF);

  SetAppActiveFlag(0);
  SetScreenClearColour(255, 0, 0, 255);
  ClearDrawTarget();
  PresentScreen();
  EXPECT_EQ(zd_test::ReadWindowPixels(Window()).At(320, 240), 0x0000FFu) << "inactive: the present shows nothing";

  // The window procedure paints the whole client area: its present shows the frame.
  RECT client{};
  GetClientRect(Window(), &client);
  InvalidateRect(Window(), &client, FALSE);
  UpdateWindow(Window());
  EXPECT_EQ(d3d9_window_start::ShownWhen(320, 240, 0xFF0000).At(320, 240), 0xFF0000u);
  SetAppActiveFlag(1);
}

// A maximised window that the user cannot resize and the program did not scale shows the
// screen at the largest scale that fits, centred in the client area, with the background colour
// above and below it: Direct3D 11 clears its buffer to that colour, Direct3D 9 paints the strips
// for the presents after the maximisation.
TEST_F(PresentInputsWindow, MaximisedPictureIsCentredWithTheBackgroundColourAroundIt) {
  constexpr std::uint32_t kBack = 0x301860, kPicture = 0xE08020;
  for (Path path : {Path::Direct3D11, Path::Direct3D9}) {
    SCOPED_TRACE(d3d9_window_start::Name(path));
    ResetGraphicsBackendForTest();
    ASSERT_EQ(d3d9_window_start::StartLibraryInWindow(path, "present-maximised", 0x30, 0x18, 0x60), 0);
    d3d9_window_start::StartedLibrary started;
    ASSERT_EQ(GetGraphicsApi(), d3d9_window_start::ApiOf(path));
    ShowWindow(Window(), SW_MAXIMIZE);
    RECT client{};
    GetClientRect(Window(), &client);
    ASSERT_GT(client.bottom, 960) << "the display's work area holds about twice the screen";
    SetDrawTarget(-2);
    DrawBoxShape(0, 0, 640, 480, MakeScreenColor(0xE0, 0x80, 0x20), 1);
    d3d9_window_start::ShowFrame(path);
    // The scale that fits: the smaller of (client - 1) / screen on the two axes.
    const double scale = std::min((client.right - 1) / 640.0, (client.bottom - 1) / 480.0);
    const int height = static_cast<int>(480 * scale), top = (client.bottom - height) / 2;
    const zd_test::WindowPixels shown = d3d9_window_start::ShownWhen(client.right / 2, top + height / 2, kPicture);
    ASSERT_EQ(shown.height, client.bottom);
    EXPECT_EQ(shown.At(client.right / 2, top / 2), kBack) << "above the picture";
    EXPECT_EQ(shown.At(client.right / 2, top + 1), kPicture) << "the picture's first rows";
    EXPECT_EQ(shown.At(client.right / 2, top + height - 2), kPicture) << "the picture's last rows";
    EXPECT_EQ(shown.At(client.right / 2, (top + height + client.bottom) / 2), kBack) << "below the picture";
    ShowWindow(Window(), SW_RESTORE);
  }
}

}  // namespace present_inputs
