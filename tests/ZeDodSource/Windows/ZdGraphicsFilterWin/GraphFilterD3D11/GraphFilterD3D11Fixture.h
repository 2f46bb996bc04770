// The whole library started once, as the player starts it, in a window on Direct3D 11 with the
// graph filters joined to the device; the filter pack may be replaced by shaders of the test's
// own (every member a plain copy unless the test gives it a body), and the filter steps the
// front end makes are recorded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdGraphicsD3D11/Connect/D3D11Connect.h"
#include "ZeDodSource/Windows/ZdGraphicsD3D11/D3D11ShaderPack.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/Connect/GraphFilterConnect.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterD3D11.h"
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterShaderCache.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/process/Process.h"
#include "platform/user32/User32.h"
#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"
#include "testkit/LibraryWindowJoin.h"
#include "tools/archive/ArchivePacker.h"

namespace zd_filter_d3d11_test {

// The pixel-shader frame every test member shares: the pass source on Texture0 at zdTex0, the
// second texture on Texture1 at zdTex1, the constants as registers c[0..79].
inline std::string TestShader(const std::string& body) {
  return "#version 330 core\n"
         "in vec2 zdTex0;\n"
         "in vec2 zdTex1;\n"
         "out vec4 zdTarget;\n"
         "uniform sampler2D Texture0;\n"
         "uniform sampler2D Texture1;\n"
         "layout(std140) uniform PSConstants3 { vec4 c[80]; };\n"
         "void main() {\n" +
         body + "}\n";
}

inline const char* const kPlainCopy = "  zdTarget = texture(Texture0, zdTex0);\n";

// Every member name of the device filter kinds.
inline const std::vector<std::string>& AllMembers() {
  static const std::vector<std::string> names = {
      "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
      "DownScaleX4.pso", "DownScaleX8.pso", "BrightClipLess.pso", "BrightClipLess_PMA.pso",
      "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso",
      "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso",
      "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso",
      "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso", "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso",
      "TwoColor.pso", "TwoColor_PMA.pso", "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
      "GradientMapRev_PMA.pso", "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso",
      "InterpolatedAlpha.pso", "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
      "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso"};
  return names;
}

// A filter archive text blob: each named member with its body, every other member a plain
// copy, the members in `left` out.
inline std::string FilterArchiveBlob(const std::map<std::string, std::string>& bodies,
                                     const std::vector<std::string>& left) {
  std::vector<ZeDod::ArchivePacker::PackEntry> entries;
  for (const std::string& name : AllMembers()) {
    bool skip = false;
    for (const std::string& l : left) skip = skip || l == name;
    if (skip) continue;
    const auto body = bodies.find(name);
    const std::string code = TestShader(body != bodies.end() ? body->second : kPlainCopy);
    entries.push_back({name, std::vector<std::uint8_t>(code.begin(), code.end())});
  }
  ZeDod::ArchivePacker::PackOptions options;
  options.encipher = false;
  options.form = ZeDod::ArchivePacker::kStored;
  const std::vector<std::uint8_t> archive = ZeDod::ArchivePacker::PackArchive(entries, options);
  return ZeDod::ArchivePacker::EncodeTextBlob(archive.data(), archive.size());
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The library in a window on Direct3D 11 with the filter back ends joined; blob (when not
// empty) replaces the built-in filter pack. 0 on success, 1 when no device came up.
inline int StartFilterLibrary(const std::string& tag, const std::string& blob) {
  static std::string kept;
  kept = blob;
  static ZeDod::BuiltInShaderBlobs blobs{};
  blobs = ZeDod::GetBuiltInShaderBlobs();
  if (!kept.empty()) {
    blobs.Base2DArchive = kept.c_str();
    blobs.Base2DArchiveLength = kept.size();
  }
  ZeDod::SetShaderBlobsForTest(&blobs);
  zd_test::JoinLibraryWindowed(
      "/tmp/zd-filter-d3d11-" + tag + "-" + std::to_string(::getpid()),
      {ZeDod::ConnectDirect3D11Backend, ZeDod::ConnectGraphFilterBackEnds});
  std::remove("Log.txt");
  ZeDod::ResetLogFolder();
  ZeDod::SetLogOutputEnabled(1);
  if (ZeDod::LibraryStartUp() != 0) return -1;
  return ZeDod::IsSoftwareRendering() == 1 ? 1 : 0;
}

inline void EndFilterLibrary() {
  ZeDod::LibraryShutDown();
  ZeDod::SetLogOutputEnabled(0);
  ZeDod::ResetGraphFilterD3D11ForTest();
  ZeDod::ResetGraphFilterDeviceForTest();
  ZeDod::ResetLibraryParts();
  ZeDod::SetShaderBlobsForTest(nullptr);
}

// A suite that starts the library once for all its tests (StartFilterLibrary with the suite's
// tag and filter archive) and ends it after them. SetUp skips without a display or without a
// Direct3D 11 device and fails when the library did not start; a suite's own SetUp calls it
// first and stops when it skipped or failed.
class FilterLibrarySuite : public ::testing::Test {
 protected:
  static void StartSuite(const std::string& tag, const std::string& blob) {
    if (ZdHasDisplay()) started_ = StartFilterLibrary(tag, blob);
  }
  static void TearDownTestSuite() {
    if (started_ >= 0) EndFilterLibrary();
    started_ = -1;
  }
  void SetUp() override {
    if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
    ASSERT_GE(started_, 0) << "the library did not start";
    if (started_ == 1) GTEST_SKIP() << "no Direct3D 11 device here";
    ZeDod::ResetGaussWeightCacheForTest();
  }
  bool Stopped() const { return IsSkipped() || HasFatalFailure(); }
  static bool DeviceStarted() { return started_ == 0; }

 private:
  static inline int started_ = -1;
};

// What the front end handed the device in one run.
struct FilterSteps {
  std::vector<ZeDod::HandleValue> PassSources, PassDests;  // after each Begin
  std::vector<int> WorkFlags;
  ZeDod::HandleValue EndLastDest = 0;
  int Ends = 0;
};

inline FilterSteps& Steps() {
  static FilterSteps steps;
  return steps;
}

// Wraps the joined Begin and End so that what they decided is kept in Steps() (the joined
// slots are the same functions at every start: they are kept from the first call).
inline void RecordFilterSteps() {
  static ZeDod::GraphFilterDevice joined;
  static bool kept = false;
  if (!kept) joined = ZeDod::GetGraphFilterDevice();
  kept = true;
  ZeDod::GraphFilterDevice& device = ZeDod::GetGraphFilterDevice();
  device.Begin = [](ZeDod::GraphFilterContext* context, ZeDod::HandleValue* dest) {
    const int result = joined.Begin(context, dest);
    Steps().PassSources.push_back(context->PassSource);
    Steps().PassDests.push_back(*dest);
    Steps().WorkFlags.push_back(context->WorkFlag);
    return result;
  };
  device.End = [](ZeDod::GraphFilterContext* context, ZeDod::HandleValue last, int result) {
    Steps().EndLastDest = last;
    ++Steps().Ends;
    return joined.End(context, last, result);
  };
}

// The largest difference of any channel between two images of one size (256 when they differ
// in size).
inline int LargestDifference(const zd_filter_test::Pixels& a, const zd_filter_test::Pixels& b) {
  if (a.Width != b.Width || a.Height != b.Height) return 256;
  int largest = 0;
  for (int y = 0; y < a.Height; ++y)
    for (int x = 0; x < a.Width; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        const int d = static_cast<int>(a.Channel(x, y, ch)) - static_cast<int>(b.Channel(x, y, ch));
        if ((d > 2 || d < -2) && std::getenv("ZD_FILTER_DEBUG") && largest <= 2)
          std::printf("first difference at %d,%d: %08x against %08x\n", x, y, a.At(x, y), b.At(x, y));
        largest = std::max(largest, d < 0 ? -d : d);
      }
  return largest;
}

// A part of an image.
inline zd_filter_test::Pixels Part(const zd_filter_test::Pixels& p, int left, int top, int width, int height) {
  zd_filter_test::Pixels out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.At(x, y) = p.At(left + x, top + y);
  return out;
}

}  // namespace zd_filter_d3d11_test
