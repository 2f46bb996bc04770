// The filter front end: rectangles clipped against source and destination, the arguments read
// by type, types without a software form, shrinking in place, the screen as destination and
// what a device with shaders is handed.
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_test;

using GraphFilterFrontEnd = SoftwareFilterTest;

// A source whose pixel x, y is 0xFF000000 | x << 8 | y, so a pixel tells where it came from.
Pixels Numbered(int width, int height) {
  // Both coordinates must stay below 256 to keep to their own byte. Pixel (5, 3) is 0xFF000503.
  Pixels p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(x << 8 | y);
  return p;
}

// One word for the whole graph makes any pixel that a filter wrote stand out.
Pixels Filled(int width, int height, std::uint32_t word) {
  return Pixels{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, word)};
}

TEST_F(GraphFilterFrontEnd, RectanglesAreClippedAgainstSourceAndDestination) {
  struct Case {
    const char* name;
    int sourceWidth, destWidth;
    // The rectangle spans left to right across and always rows 0 to 8 down; destX is where its
    // left edge lands before clipping. The factor is rounded up to a divisor of 2, 4 or 8, so 3
    // shrinks by 4.
    int left, right, destX, factor;
    int result;
    // Destination columns firstWritten to firstWritten + writtenCount - 1 change. The first reads
    // from source column firstSourceX, and each further one starts step columns later. With left
    // -10 and right 20, ten columns fall off the source, so source column 0 lands at destination
    // 10 and 20 columns are written.
    int firstWritten, writtenCount, firstSourceX, step;
  };
  // Type 2 with factor 0 copies, so the written pixels show which source pixels were read.
  const Case cases[] = {
      {"negative left moves the destination", 40, 40, -10, 20, 0, 0, 0, 10, 20, 0, 1},
      {"negative destination moves the source", 40, 40, 0, 20, -5, 0, 0, 0, 15, 5, 1},
      {"right beyond the source", 40, 40, 30, 60, 0, 0, 0, 0, 10, 30, 1},
      {"destination point beyond the right edge", 40, 40, 0, 10, 40, 0, 0, 0, 0, 0, 1},
      {"rectangle left of the source", 40, 40, -20, -10, 0, 0, 0, 0, 0, 0, 1},
      {"fit into a narrow destination", 40, 12, 0, 40, 2, 0, 0, 2, 10, 0, 1},
      {"shrink by 4 (factor 3)", 100, 100, 0, 100, 0, 3, 0, 0, 25, 0, 4},
      {"shrink by 8 of 100 pixels", 100, 100, 0, 100, 0, 8, 0, 0, 12, 0, 8},
      {"divisor 2 into 20 pixels at x 10", 100, 20, 0, 100, 10, 2, 0, 10, 10, 0, 2},
  };
  // A partial block is dropped: 100 columns shrunk by 8 give 12 pixels, and the last 4 columns are
  // not used. The destination limits the output, not the input: with 10 columns left and divisor
  // 2, 20 source columns are read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HandleValue source = GraphOf(Numbered(c.sourceWidth, 8));
    const HandleValue dest = GraphOf(Filled(c.destWidth, 8, 0x11223344u));
    EXPECT_EQ(ApplyGraphFilterRect(source, dest, c.left, 0, c.right, 8, c.destX, 0, 2, c.factor), c.result);
    const Pixels out = ReadGraph(dest);
    for (int x = 0; x < c.destWidth; ++x) {
      const bool written = x >= c.firstWritten && x < c.firstWritten + c.writtenCount;
      // Between two different graphs, pixels outside the result keep their old value; shrinking in
      // place clears them instead.
      if (!written) {
        EXPECT_EQ(out.At(x, 0), 0x11223344u) << "x " << x;
        continue;
      }
      // The block average of x's along a row of d pixels starting at sx is sx + (d - 1) / 2.
      const int sx = c.firstSourceX + (x - c.firstWritten) * c.step;
      // sumX adds the x values of one block row, and the division truncates as the filter does.
      // For step 4 and output column 1, sx is 4, sumX is 4 * 4 + 6 = 22, and 22 * 4 / 16 gives 5,
      // from an average of 5.5.
      const std::uint32_t sumX = static_cast<std::uint32_t>(c.step * sx + c.step * (c.step - 1) / 2);
      EXPECT_EQ((out.At(x, 0) >> 8) & 0xFF, (sumX * c.step) / (c.step * c.step)) << "x " << x;
    }
    DeleteGraph(source);
    DeleteGraph(dest);
  }
}

TEST_F(GraphFilterFrontEnd, BadCallsFailAndTypesWithoutSoftwareFormChangeNothing) {
  const Pixels start = Numbered(24, 12);
  // This one graph is the source of nearly all the calls below, so the comparison of its words at
  // the end covers them together.
  const HandleValue graph = GraphOf(start);
  const HandleValue uvThird = GraphOf(Filled(8, 12, 0));
  const HandleValue uvHalf = GraphOf(Filled(12, 6, 0x80808080u));
  // Valid types run from 0 to 28, so these two lie just outside either end.
  EXPECT_EQ(ApplyGraphFilter(graph, 29), -1);
  EXPECT_EQ(ApplyGraphFilter(graph, -1), -1);
  EXPECT_EQ(ApplyGraphFilter(-1, 6), -1);
  EXPECT_EQ(ApplyGraphFilterTo(graph, 12345, 6), -1);
  EXPECT_EQ(ApplyGraphFilterRect(graph, graph, 5, 0, 5, 4, 0, 0, 2, 0), -1);  // empty rectangle
  // Here the bottom edge lies above the top, which is refused like the zero-width rectangle before
  // it.
  EXPECT_EQ(ApplyGraphFilterRect(graph, graph, 0, 4, 8, 2, 0, 0, 2, 0), -1);
  EXPECT_EQ(ApplyGraphFilter(graph, 14, uvThird), -1);
  EXPECT_EQ(ApplyGraphFilter(graph, 16, uvThird), -1);
  // Scalers, ambient occlusion and the float colour scale have no software form.
  EXPECT_EQ(ApplyGraphFilter(graph, 17, 48, 24), 0);
  // These types answer 0 although no pixel changes, so on the software path a result of 0 does not
  // prove that a filter ran.
  EXPECT_EQ(ApplyGraphFilter(graph, 18, 48, 24), 0);
  EXPECT_EQ(ApplyGraphFilter(graph, 19, uvHalf, 1.0, 2.0, 3.0, 4.0, 0xFFFFFF, 5.0), 0);
  EXPECT_EQ(ApplyGraphFilter(graph, 20, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
  // Without a UV graph the conversion is the device's only.
  EXPECT_EQ(ApplyGraphFilter(graph, 13), -1);
  EXPECT_EQ(ApplyGraphFilter(graph, 15), -1);
  EXPECT_EQ(ReadGraph(graph).Words, start.Words);
  DeleteGraph(graph);
  DeleteGraph(uvThird);
  DeleteGraph(uvHalf);
}

TEST_F(GraphFilterFrontEnd, ShrinkingInPlaceLeavesTransparentBlackAroundTheResult) {
  Pixels start = RandomPixels(10, 6, 7);
  const HandleValue graph = GraphOf(start);
  // The graph is both source and destination, so 10 x 6 pixels become 5 x 3 in its top-left
  // corner.
  ASSERT_EQ(ApplyGraphFilter(graph, 2, 2), 0);
  const Pixels out = ReadGraph(graph);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      if (x >= 5 || y >= 3) {
        EXPECT_EQ(out.At(x, y), 0u) << x << "," << y;
        continue;
      }
      for (int ch = 0; ch < 4; ++ch) {
        // Each channel, alpha included, is averaged on its own over a 2 x 2 block, with no
        // weighting by alpha. The shift truncates: a sum of 7 gives 1.
        const int sum = start.Channel(2 * x, 2 * y, ch) + start.Channel(2 * x + 1, 2 * y, ch) +
                        start.Channel(2 * x, 2 * y + 1, ch) + start.Channel(2 * x + 1, 2 * y + 1, ch);
        EXPECT_EQ(out.Channel(x, y, ch), sum >> 2) << x << "," << y << " channel " << ch;
      }
    }
  }
  DeleteGraph(graph);
}

TEST_F(GraphFilterFrontEnd, TheScreenTakesTheResultAtTheDestinationPoint) {
  const Pixels source = Numbered(16, 8);
  const HandleValue graph = GraphOf(source);
  BaseImage before{};
  // Both images are converted only after the filter has run, so the check outside the rectangle
  // means something only if this lock hands out a copy of the screen.
  ASSERT_EQ(LockGraphForFilter(GraphFilterScreen, &before, nullptr), 0);
  ASSERT_EQ(ApplyGraphFilterRect(graph, GraphFilterScreen, 0, 0, 16, 8, 100, 50, 2, 0), 0);
  BaseImage after{};
  ASSERT_EQ(LockGraphForFilter(GraphFilterScreen, &after, nullptr), 0);
  const Pixels a = PixelsOf(before), b = PixelsOf(after);
  for (int y = 0; y < 480; y += 1) {
    for (int x = 0; x < 640; x += 1) {
      // The 16 x 8 source at (100, 50) covers columns 100 to 115 and rows 50 to 57.
      const bool inside = x >= 100 && x < 116 && y >= 50 && y < 58;
      const std::uint32_t want = inside ? source.At(x - 100, y - 50) : a.At(x, y);
      // The top byte is left out because only the colour of the screen is under test.
      if ((b.At(x, y) & 0xFFFFFF) != (want & 0xFFFFFF)) {
        ADD_FAILURE() << x << "," << y;
        // Ends the outer loop as well, so a wrong screen reports one pixel rather than up to
        // 307200.
        y = 480;
        break;
      }
    }
  }
  DisposeBaseImage(&before);
  DisposeBaseImage(&after);
  DeleteGraph(graph);
}

// What a device with shaders is handed, in order.
std::vector<std::string> DeviceCalls;

// The callbacks capture nothing and write to the shared DeviceCalls, which is cleared here, so
// install the device before the calls to be recorded. SetUp and TearDown reset the device, so it
// does not outlive its test.
void InstallRecordingDevice() {
  DeviceCalls.clear();
  GraphFilterDevice& d = GetGraphFilterDevice();
  // A nonzero answer sends the filter to the device instead of the software forms.
  d.ShaderAvailable = [] { return 1; };
  d.Plan = [](GraphFilterContext* c, const GraphFilterParams*) {
    // Type 1, the Gauss blur, runs once across and once down; the other types used here need one
    // pass.
    c->PassCount = c->Type == 1 ? 2 : 1;
    DeviceCalls.push_back("plan");
    return 0;
  };
  d.Begin = [](GraphFilterContext* c, HandleValue* work) {
    *work = c->PassDest;
    DeviceCalls.push_back("begin " + std::to_string(c->PassIndex));
    return 0;
  };
  d.ReleaseWork = [](GraphFilterContext*) {
    DeviceCalls.push_back("release");
    return 0;
  };
  d.End = [](GraphFilterContext*, HandleValue, int result) {
    DeviceCalls.push_back("end " + std::to_string(result));
    return 0;
  };
  d.Gauss = [](GraphFilterContext*, int widthClass, float strength, const float* w) {
    // The weights are logged only as 1 when they are positive and fall away from the centre, so
    // the expected text does not depend on exact floats.
    DeviceCalls.push_back("gauss " + std::to_string(widthClass) + " " + std::to_string(strength) + " " +
                          std::to_string(w[0] > w[1] && w[1] > 0.0f));
    return 0;
  };
  d.DownScale = [](GraphFilterContext*, int divisor) {
    DeviceCalls.push_back("down " + std::to_string(divisor));
    return 0;
  };
  d.Bicubic = [](GraphFilterContext*, int w, int h) {
    DeviceCalls.push_back("bicubic " + std::to_string(w) + "x" + std::to_string(h));
    return 0;
  };
  d.FloatColorScale = [](GraphFilterContext*, const float* s, const float* b) {
    // The first scale and the last offset are the two ends of the eight arguments, enough to show
    // that they arrive in order.
    DeviceCalls.push_back("scale " + std::to_string(s[0]) + " " + std::to_string(b[3]));
    return 0;
  };
}

TEST_F(GraphFilterFrontEnd, WithShadersEachPassIsHandedToTheDevice) {
  InstallRecordingDevice();
  const Pixels start = RandomPixels(32, 16, 3);
  const HandleValue graph = GraphOf(start);
  // Width 12 is raised to the width class 16, and strength is given in hundredths, so 300 reaches
  // the device as 3.0.
  EXPECT_EQ(ApplyGraphFilter(graph, 1, 12, 300), 0);
  // Divisor 5 is rounded up to 8.
  EXPECT_EQ(ApplyGraphFilter(graph, 2, 5), 0);
  EXPECT_EQ(ApplyGraphFilter(graph, 17, 64, 48), 0);
  EXPECT_EQ(ApplyGraphFilter(graph, 20, 2.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.5), 0);
  const std::vector<std::string> want = {
      "plan",          "begin 0",  "gauss 16 3.000000 1", "begin 1",  "gauss 16 3.000000 1",
      "release",       "end 0",    "plan",                "begin 0",  "down 8",
      "release",       "end 0",    "plan",                "begin 0",  "bicubic 64x48",
      "release",       "end 0",    "plan",                "begin 0",  "scale 2.000000 0.500000",
      "release",       "end 0"};
  // Plan, release and end come once for each call, while begin and the filter step come once for
  // each pass. Release comes before end.
  EXPECT_EQ(DeviceCalls, want);
  EXPECT_EQ(ReadGraph(graph).Words, start.Words);  // the device did the work, not the software forms
  DeleteGraph(graph);
}

TEST_F(GraphFilterFrontEnd, APassThatCannotBeginStopsTheRunAndFails) {
  InstallRecordingDevice();
  // Only Begin is replaced, so this must follow InstallRecordingDevice. Pass 0 gets a usable work
  // graph, and pass 1 gets a handle that names none.
  GetGraphFilterDevice().Begin = [](GraphFilterContext* c, HandleValue* work) {
    DeviceCalls.push_back("begin " + std::to_string(c->PassIndex));
    *work = c->PassIndex == 0 ? c->PassDest : 77;  // not a graph
    return 0;
  };
  const HandleValue graph = GraphOf(RandomPixels(8, 8, 4));
  EXPECT_EQ(ApplyGraphFilter(graph, 1, 8, 100), -1);
  // No second gauss follows begin 1, yet release and end still run, so the device can close what
  // plan and the first pass opened. End is handed 0 while the call itself answers -1.
  const std::vector<std::string> want = {"plan", "begin 0", "gauss 8 1.000000 1", "begin 1", "release", "end 0"};
  EXPECT_EQ(DeviceCalls, want);
  DeleteGraph(graph);
}

}  // namespace
