// The library started in a real window on one back end, as the player starts it, and the
// window read back once a frame shows: shared by the Direct3D 9 window tests. Also the loaders'
// PNG fixture those tests draw.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "tests/support/PollUntil.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"

namespace d3d9_window_start {

enum class Path { Direct3D9, Direct3D11, Software };
inline const char* Name(Path p) {
  return p == Path::Direct3D9 ? "d3d9" : p == Path::Direct3D11 ? "d3d11" : "software";
}
inline int ApiOf(Path p) { return p == Path::Direct3D9 ? 1 : p == Path::Direct3D11 ? 2 : 0; }

// A screen of the background colour (black unless given), 640 x 480 in 32 bits on every path.
inline int StartLibraryInWindow(Path path, const char* tag, int red = 0, int green = 0, int blue = 0) {
  using namespace ZeDod;
  zd_test::JoinLibraryWindowed(
      std::string("/tmp/zd-") + tag + "-" + Name(path) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend});
  SetScreenClearColour(red, green, blue, 255);
  if (path == Path::Direct3D9) SelectDirect3D9NoEx();
  if (path == Path::Software) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
    SetScreenSizeAndDepth(640, 480, 32, 0);
  }
  return LibraryStartUp();
}

// Shows the frame: Direct3D 9's own present may not be joined, so its sub back buffer goes to
// the window through the transfer; the others present as the player does.
inline void ShowFrame(Path path) {
  using namespace ZeDod;
  Graphics_Backend_VertexBatch_Flush(0);
  if (path == Path::Direct3D9)
    Graphics_D3D9_SubBackBuffer_Transfer();
  else
    PresentScreen();
}

// Polls the window until the pixel at (x, y) shows rgb (a loaded machine may deliver late).
inline zd_test::WindowPixels ShownWhen(int x, int y, std::uint32_t rgb) {
  zd_test::WindowPixels shown;
  zd_test::PollUntil([&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    shown = zd_test::ReadWindowPixels(ZeDod::GetLibraryWindowHandle());
    return shown.width > 0 && x < shown.width && y < shown.height && shown.At(x, y) == rgb;
  });
  return shown;
}

// Ends the library however the test leaves, so the next start is a fresh one.
struct StartedLibrary {
  ~StartedLibrary() {
    ZeDod::SetWindowScaleFactors(1.0, 1.0);
    ZeDod::LibraryShutDown();
    ZeDod::ResetLibraryParts();
    ZeDod::SetScreenSizeAndDepth(640, 480, 16, 0);  // the start's own default again
    ZeDod::SetScreenScalingFilter(0);
  }
};

// Channels of two pixels that differ by more than the tolerance.
inline int ChannelsApart(std::uint32_t a, std::uint32_t b, int tolerance) {
  int apart = 0;
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    apart += d > tolerance || d < -tolerance;
  }
  return apart;
}

// The loaders' PNG fixture: 100 x 60, every pixel its own opaque colour (0x00RRGGBB).
inline std::uint32_t FixtureColour(int x, int y) {
  return static_cast<std::uint32_t>(20 + 2 * x) << 16 | static_cast<std::uint32_t>(10 + 4 * y) << 8 |
         static_cast<std::uint32_t>((7 * x + 13 * y) & 255);
}
inline std::vector<std::uint8_t> FixturePng() {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) {
      const std::uint32_t p = FixtureColour(x, y);
      rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    }
  return zd_test::EncodeRgbPng(100, 60, rgb);
}

// Writes bytes to a file of the test's own under /tmp; its path.
inline std::string WriteTestFile(const std::string& tag, const std::string& name,
                                 const std::vector<std::uint8_t>& bytes) {
  const std::string path = "/tmp/zd-" + tag + "-" + std::to_string(::getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace d3d9_window_start
