// Shared set-up of the loading and restore tests: a software-path graph handle table, the file
// layer, a temporary folder, hand-made PNG files and pixel reads of graphs.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/Utf16.h"
#include "platform/kernel32/Kernel32Debug.h"
#include "tests/ZeDodSource/ZdUseCLib/PngTestSupport.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphSettings.h"

namespace ZeDod::GraphLoadTest {

using namespace ImageTest;
namespace fs = std::filesystem;

// An 8-bit RGBA PNG whose pixel (x, y) is colour(x, y).
template <typename Colour>
Bytes RgbaPng(int width, int height, Colour colour) {
  Bytes rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      Append(rows, {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b),
                    static_cast<std::uint8_t>(c.a)});
    }
  }
  return MakePng(Ihdr(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 8, 6), {}, rows);
}

// A grey PNG of the given levels, one row.
inline Bytes GreyPng(const Bytes& levels) {
  Bytes rows{0};
  Append(rows, levels);
  return MakePng(Ihdr(static_cast<std::uint32_t>(levels.size()), 1, 8, 0), {}, rows);
}

// A pixel of a software-path graph as red, green, blue and alpha (255 without alpha).
inline Rgba GraphPixel(HandleValue graph, int x, int y) {
  const GraphRecord* record = GetGraphRecord(graph, 0);
  if (record == nullptr || !CheckValidMemImg(&record->Image)) return {-1, -1, -1, -1};
  const MEMIMG& view = record->Image;
  std::uint32_t raw = 0;
  std::memcpy(&raw, view.Pixels + y * view.Base->Pitch + x * GetMemImgPixelBytes(&view),
              static_cast<std::size_t>(GetMemImgPixelBytes(&view)));
  Rgba c{};
  UnpackPixelColor(view.Base->Format, raw, &c.r, &c.g, &c.b, &c.a);
  if (!view.Base->AlphaFlag) c.a = 255;
  return c;
}

class GraphLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeLowLevelFileFunctions();
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    SetGraphCreateOptionB();  // no palette form, as the engine sets it on the software path
    GetGraphicsBackendState().ScreenColourBits = 32;
    GetGraphLoadHost() = GraphLoadHost{};
    ASSERT_EQ(InitializeGraphHandle(), 0);
    root_ = fs::temp_directory_path() / ("zd_graph_load_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    SetLogOutputEnabled(1);  // the log's debugger copy is what these tests read
    ZdSetDebugOutputCapture([this](std::string_view text) { log_ += text; });
  }
  void TearDown() override {
    ZdSetDebugOutputCapture({});
    TerminateGraphHandle();
    ResetGraphicsBackendForTest();
    ResetGraphCreateOptionsForTest();
    fs::remove_all(root_);
  }

 public:
  std::u16string Write(const char* name, const Bytes& bytes) {
    WriteTestFile((root_ / name).string(), bytes);
    return ZdUtf8ToUtf16((root_ / name).string());
  }

 protected:
  std::string log_;
  fs::path root_;
};

}  // namespace ZeDod::GraphLoadTest
