// The whole library started in a real window as the player starts it, on the software path,
// Direct3D 11 or Direct3D 9 (the mask back ends joined as the player joins them), and what the
// mask tests draw and read there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gpu/Gpu.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "testkit/LibraryWindowJoin.h"
#include "tests/support/PollUntil.h"
#include "tests/support/WindowPixels.h"
#include "tests/support/WindowPng.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/MaskScreenConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/Connect/D3D9Connect.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMask/ZdMask.h"

namespace mask_run {

enum class Api { Software, Direct3D11, Direct3D9 };

inline const char* Name(Api api) {
  return api == Api::Software ? "software" : api == Api::Direct3D11 ? "d3d11" : "d3d9";
}

// Starts the library in a 640 x 480 window of 32-bit colour on the path (or in full screen on
// the display); 0 on success.
inline int StartLibrary(Api api, bool fullScreen = false) {
  using namespace ZeDod;
  zd_test::JoinLibraryWindowed(
      std::string("/tmp/zd-mask-") + Name(api) + "-" + std::to_string(::getpid()),
      {ConnectDirect3D11Backend, ConnectDirect3D9Backend, ConnectMaskScreenBackEnds});
  SetScreenClearColour(0, 0, 0, 255);
  if (api == Api::Direct3D9) SelectDirect3D9NoEx();
  if (api == Api::Software) {
    SetUseHardwareRendering(0);
    SetDirect3D11Allowed(0);
  }
  if (SetScreenSizeAndDepth(640, 480, 32, 0) != 0) return -1;
  if (fullScreen && ChangeWindowMode(0) != 0) return -1;
  if (LibraryStartUp() != 0) return -1;
  const int expected = api == Api::Software ? 0 : api == Api::Direct3D9 ? 1 : 2;
  return GetGraphicsApi() == expected ? 0 : -1;
}

inline void EndLibrary() {
  ZeDod::LibraryShutDown();
  ZeDod::ResetLibraryParts();
  ZeDod::ResetMaskScreenDeviceForTest();
}

// Presents the back screen and reads the window until two frames in a row agree (a loaded
// machine may deliver the present late); the last reading.
inline zd_test::WindowPixels PresentAndRead() {
  ZeDod::PresentScreen();
  zd_test::WindowPixels last;
  int readings = 0;
  zd_test::PollUntil(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        zd_test::WindowPixels shown = zd_test::ReadWindowPixels(ZeDod::GetLibraryWindowHandle());
        const bool settled = ++readings > 2 && shown.width == 640 && shown.pixels == last.pixels;
        last = std::move(shown);
        return settled;
      },
      zd_test::kPollLimit, std::chrono::milliseconds(20));
  return last;
}

// The pixels that differ, and the first of them, for the failure message.
inline std::string Differences(const zd_test::WindowPixels& shown, const std::vector<std::uint32_t>& expected) {
  if (shown.pixels.size() != expected.size()) return "window of " + std::to_string(shown.width) + " x " +
                                                       std::to_string(shown.height);
  int wrong = 0, first = -1;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if ((shown.pixels[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF)) {
      if (first < 0) first = static_cast<int>(i);
      ++wrong;
    }
  if (wrong == 0) return "";
  char text[160];
  std::snprintf(text, sizeof text, "%d pixels differ, first at (%d, %d): shown %06X expected %06X", wrong,
                first % shown.width, first / shown.width, shown.pixels[std::size_t(first)] & 0xFFFFFF,
                expected[std::size_t(first)] & 0xFFFFFF);
  return text;
}

inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A mask file: an RGB PNG whose blue bytes are the mask values value(x, y).
template <typename Value>
std::vector<std::uint8_t> MaskPng(int width, int height, Value value) {
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), {0x55, 0x66, static_cast<std::uint8_t>(value(x, y))});
  return zd_test::EncodeRgbPng(width, height, rgb);
}

}  // namespace mask_run
