// The per-pixel colour kinds, the lightness and hue kinds and the YUV conversion: their edge
// cases as small images with expected bytes, and every kind on a random image against the
// references written from the integer formulas, plain and premultiplied.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/ZeDodSource/ZdGraphFilter/ColorReference.h"
#include "tests/ZeDodSource/ZdGraphFilter/FilterTestSupport.h"

namespace {

using namespace ZeDod;
using namespace zd_filter_test;
using zd_filter_ref::Px;

using ColorFilters = SoftwareFilterTest;

std::uint32_t Word(const Px& p) {
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[0]);
}
Px PxOf(std::uint32_t w) {
  return {static_cast<int>(w & 0xFF), static_cast<int>(w >> 8 & 0xFF), static_cast<int>(w >> 16 & 0xFF),
          static_cast<int>(w >> 24)};
}
// 0xAARRGGBB from red, green, blue, alpha.
std::uint32_t Rgba(int r, int g, int b, int a) { return Word({b, g, r, a}); }

Pixels Row(std::vector<std::uint32_t> words) {
  const int width = static_cast<int>(words.size());
  return Pixels{width, 1, std::move(words)};
}

// Filters a copy of the pixels in place with the call given and reads the graph back.
Pixels Filtered(const Pixels& in, const std::function<int(HandleValue)>& call, int* result = nullptr) {
  const HandleValue graph = GraphOf(in);
  const int r = call(graph);
  if (result) *result = r;
  Pixels out = ReadGraph(graph);
  DeleteGraph(graph);
  return out;
}

TEST_F(ColorFilters, EdgeCasesOfThePerPixelKinds) {
  const std::uint32_t white = Rgba(255, 255, 255, 255);
  const Pixels mixed = Row({white, Rgba(10, 200, 30, 128), Rgba(0, 0, 0, 255), Rgba(90, 90, 250, 7)});
  const Pixels random = RandomPixels(8, 4, 21);
  int r = 0;
  // Mono without tone: grey of the luma, white gives 254.
  Pixels out = Filtered(mixed, [](HandleValue g) { return ApplyGraphFilter(g, 0, 0, 0); });
  EXPECT_EQ(out.At(0, 0), Rgba(254, 254, 254, 255));
  for (int x = 0; x < 4; ++x) {
    const Px p = PxOf(mixed.At(x, 0));
    const int y = zd_filter_ref::RefLuma(p) >> 12;
    EXPECT_EQ(out.At(x, 0), Word({y, y, y, p[3]}));
  }
  // Brightness clip: everything kept at the extremes, mode 3 refused, no fill keeps pixels.
  EXPECT_EQ(Filtered(random, [](HandleValue g) { return ApplyGraphFilter(g, 3, 2, 0, 1, 0xFF0000, 255); }).Words,
            random.Words);
  EXPECT_EQ(Filtered(random, [](HandleValue g) { return ApplyGraphFilter(g, 3, 5, 255, 1, 0xFF0000, 255); }).Words,
            random.Words);
  EXPECT_EQ(Filtered(random, [](HandleValue g) { return ApplyGraphFilter(g, 3, 3, 100, 0, 0, 0); }, &r).Words,
            random.Words);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(Filtered(random, [](HandleValue g) { return ApplyGraphFilter(g, 3, 2, 128, 0, 0, 0); }, &r).Words,
            random.Words);
  EXPECT_EQ(r, 0);
  // Level 0..255, gamma 1, 0..255 out: 255 becomes 254.
  out = Filtered(mixed, [](HandleValue g) { return ApplyGraphFilter(g, 7, 0, 255, 100, 0, 255); });
  EXPECT_EQ(out.At(0, 0), Rgba(254, 254, 254, 255));
  // An empty input range is a step at the minimum (no division by zero).
  out = Filtered(mixed, [](HandleValue g) { return ApplyGraphFilter(g, 7, 90, 90, 100, 0, 255); });
  EXPECT_EQ(out.At(3, 0), Rgba(254, 254, 254, 7));
  EXPECT_EQ(out.At(1, 0), Rgba(0, 254, 0, 128));
  // Two colour with threshold 0: colour 2 everywhere, alpha included.
  out = Filtered(random, [](HandleValue g) {
    return ApplyGraphFilter(g, 8, 0, static_cast<int>(MakeScreenColor(255, 0, 0)), 255,
                            static_cast<int>(MakeScreenColor(0, 0, 255)), 128);
  });
  for (auto w : out.Words) EXPECT_EQ(w, Rgba(0, 0, 255, 128));
  // A gradient one pixel wide maps everything to its pixel.
  const HandleValue gradient = GraphOf(Row({Rgba(12, 34, 56, 78)}));
  out = Filtered(random, [&](HandleValue g) { return ApplyGraphFilter(g, 9, gradient, 0); });
  for (auto w : out.Words) EXPECT_EQ(w, Rgba(12, 34, 56, 78));
  EXPECT_EQ(Filtered(random, [](HandleValue g) { return ApplyGraphFilter(g, 9, -1, 0); }, &r).Words, random.Words);
  EXPECT_EQ(r, -1);
  DeleteGraph(gradient);
  // Replacement takes only exact four-byte matches.
  const Pixels near = Row({Rgba(1, 2, 3, 4), Rgba(1, 2, 3, 5), Rgba(1, 2, 4, 4), Rgba(0, 2, 3, 4)});
  out = Filtered(near, [](HandleValue g) { return ApplyGraphFilter(g, 10, 1, 2, 3, 4, 9, 8, 7, 6); });
  EXPECT_EQ(out.Words, (std::vector<std::uint32_t>{Rgba(9, 8, 7, 6), near.At(1, 0), near.At(2, 0), near.At(3, 0)}));
  // Premultiply shifts by 8; interpolating a transparent pixel gives black.
  out = Filtered(Row({white}), [](HandleValue g) { return ApplyGraphFilter(g, 11); });
  EXPECT_EQ(out.At(0, 0), Rgba(254, 254, 254, 255));
  out = Filtered(Row({Rgba(10, 20, 30, 0), Rgba(10, 20, 30, 40)}), [](HandleValue g) { return ApplyGraphFilter(g, 12); });
  EXPECT_EQ(out.At(0, 0), 0u);
  EXPECT_EQ(out.At(1, 0), Rgba(63, 127, 191, 40));
}

TEST_F(ColorFilters, EdgeCasesOfTheLightnessAndHueKinds) {
  const Pixels greys = Row({Rgba(0, 0, 0, 255), Rgba(99, 99, 99, 255), Rgba(100, 100, 100, 9), Rgba(255, 255, 255, 1)});
  // Greys keep their value; white is rebuilt as 254 ((127 x 127 x 2) >> 8) + 128).
  Pixels kept = greys;
  kept.At(3, 0) = Rgba(254, 254, 254, 1);
  EXPECT_EQ(Filtered(greys, [](HandleValue g) { return ApplyGraphFilter(g, 4, 0, 255); }).Words, kept.Words);
  const Pixels dark = Row({Rgba(99, 0, 99, 255), Rgba(10, 20, 30, 255), Rgba(200, 0, 0, 255)});
  Pixels out = Filtered(dark, [](HandleValue g) { return ApplyGraphFilter(g, 4, 100, 100); });
  for (int x = 0; x < 3; ++x) EXPECT_EQ(out.At(x, 0), Rgba(0, 0, 0, 255));
  EXPECT_EQ(Filtered(dark, [](HandleValue g) { return ApplyGraphFilter(g, 4, 100, 101); }).Words, out.Words);

  const Pixels colours = RandomPixels(16, 4, 22);
  out = Filtered(colours, [](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 0, -255, 0); });
  for (int x = 0; x < 16; ++x) {
    const Px p = PxOf(colours.At(x, 0)), o = PxOf(out.At(x, 0));
    const int l = (std::min({p[0], p[1], p[2]}) + std::max({p[0], p[1], p[2]})) / 2;
    const int grey = l > 128 ? (((255 - 128) * (l - 128) * 2) >> 8) + 128 : (l * 128) >> 7;
    EXPECT_EQ(o, (Px{grey, grey, grey, p[3]})) << x;
  }
  out = Filtered(Row({Rgba(0, 200, 0, 255), Rgba(0, 0, 255, 255)}), [](HandleValue g) { return ApplyGraphFilter(g, 5, 1, 360, 0, 0); });
  EXPECT_EQ(out.At(0, 0), Rgba(199, 0, 0, 255));  // lightness 100: (100 x 255) >> 7
  EXPECT_EQ(out.At(1, 0), Rgba(253, 0, 0, 255));
  out = Filtered(colours, [](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 40, 0, -255); });
  for (int x = 0; x < 16; ++x) EXPECT_EQ(out.At(x, 0) & 0xFFFFFF, 0u);
  out = Filtered(Row({Rgba(255, 0, 0, 255)}), [](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 120, 0, 0); });
  EXPECT_EQ(out.At(0, 0), Rgba(0, 253, 0, 255));

  // Full brightness already turns every channel white (rebuilt as 254) or black: a brightness
  // beyond it gives the same pixels, never a channel outside 0..255.
  for (const int beyond : {256, 1000, 100000, -256, -1000, -100000}) {
    SCOPED_TRACE(beyond);
    const int full = beyond > 0 ? 255 : -255;
    const Pixels limit = Filtered(colours, [&](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 40, 30, full); });
    EXPECT_EQ(Filtered(colours, [&](HandleValue g) { return ApplyGraphFilter(g, 5, 0, 40, 30, beyond); }).Words,
              limit.Words);
    EXPECT_EQ(limit.At(0, 0) & 0xFFFFFF, beyond > 0 ? 0xFEFEFEu : 0u);
  }
}

// Every kind on a random image equals its reference, plain and premultiplied.
TEST_F(ColorFilters, EveryKindMatchesItsReferenceOnARandomImage) {
  using namespace zd_filter_ref;
  struct Case {
    std::string name;
    std::function<int(HandleValue, int premultiplied)> call;
    std::function<Px(const Px&)> reference;
    bool hasPremultipliedForm;
  };
  const std::vector<Case> cases = {
      {"mono", [](HandleValue g, int) { return ApplyGraphFilter(g, 0, 60, -200); },
       [](const Px& p) { return RefMono(p, 60, -200); }, false},
      {"invert", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 24 : 6); }, RefInvert, true},
      {"level", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 25 : 7, 30, 220, 180, 20, 240); },
       [](const Px& p) { return RefLevel(p, 30, 220, 180, 20, 240); }, true},
      {"level empty range", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 25 : 7, 200, 150, 60, 10, 250); },
       [](const Px& p) { return RefLevel(p, 200, 150, 60, 10, 250); }, true},
      {"brightness scale", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 22 : 4, 40, 200); },
       [](const Px& p) { return RefBrightnessScale(p, 40, 200); }, true},
      {"brightness scale inverted", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 22 : 4, 200, 40); },
       [](const Px& p) { return RefBrightnessScale(p, 200, 40); }, true},
      {"hsb relative", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 23 : 5, 0, 90, 100, 40); },
       [](const Px& p) { return RefHsb(p, 0, 90, 100, 40); }, true},
      {"hsb absolute", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 23 : 5, 1, 200, -100, -60); },
       [](const Px& p) { return RefHsb(p, 1, 200, -100, -60); }, true},
      {"hsb clamped shift", [](HandleValue g, int pm) { return ApplyGraphFilter(g, pm ? 23 : 5, 2, -50, 255, 255); },
       [](const Px& p) { return RefHsb(p, 2, -50, 255, 255); }, true},
      {"premultiply", [](HandleValue g, int) { return ApplyGraphFilter(g, 11); },
       [](const Px& p) { return Px{p[0] * p[3] >> 8, p[1] * p[3] >> 8, p[2] * p[3] >> 8, p[3]}; }, false},
      {"interpolate", [](HandleValue g, int) { return ApplyGraphFilter(g, 12); },
       [](const Px& p) { return Unpremultiply(p); }, false},
  };
  const Pixels start = RandomPixels(64, 64, 23);
  for (const Case& c : cases) {
    for (int pm = 0; pm < (c.hasPremultipliedForm ? 2 : 1); ++pm) {
      SCOPED_TRACE(c.name + (pm ? " premultiplied" : ""));
      int result = -1;
      const Pixels out = Filtered(start, [&](HandleValue g) { return c.call(g, pm); }, &result);
      EXPECT_EQ(result, 0);
      int wrong = 0;
      for (int i = 0; i < 64 * 64 && wrong < 3; ++i) {
        const Px p = PxOf(start.Words[i]);
        const Px want = pm ? PremultipliedForm(p, c.reference) : c.reference(p);
        if (out.Words[i] != Word(want)) {
          ++wrong;
          ADD_FAILURE() << "pixel " << i << ": " << std::hex << start.Words[i] << " gave " << out.Words[i]
                        << ", want " << Word(want);
        }
      }
    }
  }
}

// The hue/saturation/brightness rows, eight pixels at a time and one at a time, against the
// kind's formula for steps at and around the ends of their ranges: on every colour with two
// equal channels (greys included) and on every 13th (every 61st for most steps) of all the
// others; the level filter on every value of every channel.
TEST_F(ColorFilters, HsbRowsAndLevelMatchTheFormulaOnManyValues) {
  using namespace zd_filter_ref;
  struct Steps {
    int mode, hue, saturation, bright, stride;
  };
  const std::vector<Steps> steps = {
      {0, 384, 1536, 51, 13},  {0, 0, 256, 0, 61},       {0, -768, 0, -256, 61},  {0, 768, 1, 256, 61},
      {0, -1, 255, -1, 61},    {0, 1, 257, 1, 61},       {0, 767, 1024, 128, 61}, {1, 1536, 256, -60, 61},
      {1, 0, 700, 255, 61},    {1, 1000, 1535, -255, 61}, {2, 1536, 300, 10, 61},  {2, 0, 512, -128, 61},
  };
  std::vector<std::uint32_t> ties;
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t b = 0; b < 256; ++b) ties.insert(ties.end(), {a << 16 | a << 8 | b, a << 16 | b << 8 | a, b << 16 | a << 8 | a});
  }
  constexpr int kRow = 4096;
  std::vector<std::uint32_t> in(kRow), wide(kRow), narrow(kRow);
  std::mt19937 alphas(31);
  for (const Steps& st : steps) {
    SCOPED_TRACE(::testing::Message() << "mode " << st.mode << " hue " << st.hue << " saturation " << st.saturation
                                      << " bright " << st.bright);
    HsbSteps hsb;
    hsb.Mode = st.mode;
    hsb.Hue = st.hue;
    hsb.Saturation = st.saturation;
    hsb.Bright = st.bright;
    std::vector<std::uint32_t> colours = ties;
    for (std::uint32_t c = 0; c < (1u << 24); c += static_cast<std::uint32_t>(st.stride)) colours.push_back(c);
    int wrong = 0;
    for (std::size_t first = 0, row = 0; first < colours.size() && wrong < 3; first += kRow, ++row) {
      const int count = static_cast<int>(std::min<std::size_t>(kRow, colours.size() - first));
      for (int i = 0; i < count; ++i) in[i] = colours[first + i] | static_cast<std::uint32_t>(alphas()) << 24;
      // Each row in two calls, split so that both leave the eight-pixel loop a few pixels.
      const int split = std::max(count - 1 - static_cast<int>(row % 8), 0);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
      const bool was = SetHsbWideRows(true);
      HsbRow(bytes, reinterpret_cast<std::uint8_t*>(wide.data()), split, hsb);
      HsbRow(bytes + 4 * split, reinterpret_cast<std::uint8_t*>(wide.data() + split), count - split, hsb);
      SetHsbWideRows(false);
      HsbRow(bytes, reinterpret_cast<std::uint8_t*>(narrow.data()), count, hsb);
      SetHsbWideRows(was);
      for (int i = 0; i < count && wrong < 3; ++i) {
        const std::uint32_t want = Word(RefHsbSteps(PxOf(in[i]), st.mode, st.hue, st.saturation, st.bright));
        if (wide[i] != want || narrow[i] != want) {
          ++wrong;
          ADD_FAILURE() << std::hex << in[i] << " gave " << wide[i] << " (eight at a time), " << narrow[i]
                        << " (one at a time), want " << want;
        }
      }
    }
  }

  // Every channel through all 256 values (the other two running beside it at other speeds),
  // in rows that leave the sixteen-pixel loop a few pixels, sixteen at a time and one at a time.
  Pixels all{259, 16, std::vector<std::uint32_t>(259 * 16)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 259; ++x) {
      all.At(x, y) = Word({x & 255, (x * 7 + y * 16) & 255, (255 - x + y * 37) & 255, (x * 13 + y) & 255});
    }
  }
  const int levels[][5] = {{0, 255, 100, 0, 255}, {30, 220, 180, 20, 240}, {1, 254, 37, 255, 0}, {128, 128, 250, 5, 250}};
  for (const auto& lv : levels) {
    for (int form = 0; form < 4; ++form) {
      const int pm = form & 1;
      const bool wideBefore = SetLevelWideRows(form < 2);
      SCOPED_TRACE(::testing::Message() << "level " << lv[0] << " " << lv[1] << " " << lv[2] << " " << lv[3] << " "
                                        << lv[4] << (pm ? " premultiplied" : "") << (form < 2 ? " wide" : ""));
      const Pixels out = Filtered(all, [&](HandleValue g) { return ApplyGraphFilter(g, pm ? 25 : 7, lv[0], lv[1], lv[2], lv[3], lv[4]); });
      auto ref = [&](const Px& p) { return RefLevel(p, lv[0], lv[1], lv[2], lv[3], lv[4]); };
      int wrong = 0;
      for (std::size_t i = 0; i < all.Words.size() && wrong < 3; ++i) {
        const Px p = PxOf(all.Words[i]);
        const std::uint32_t want = Word(pm ? PremultipliedForm(p, ref) : ref(p));
        if (out.Words[i] != want) {
          ++wrong;
          ADD_FAILURE() << std::hex << all.Words[i] << " gave " << out.Words[i] << ", want " << want;
        }
      }
      SetLevelWideRows(wideBefore);
    }
  }
}

// The kinds that look at colours and luma on the un-premultiplied pixel and write colours of
// their own, premultiplied by those colours' alpha.
TEST_F(ColorFilters, ThresholdKindsMatchTheirReferencesPlainAndPremultiplied) {
  using namespace zd_filter_ref;
  const Pixels start = RandomPixels(64, 64, 24);
  const HandleValue gradient = GraphOf(RandomPixels(100, 2, 25));
  const Pixels gradientPixels = ReadGraph(gradient);
  const int red = static_cast<int>(MakeScreenColor(250, 10, 20)), blue = static_cast<int>(MakeScreenColor(5, 6, 200));
  for (int pm = 0; pm < 2; ++pm) {
    SCOPED_TRACE(pm);
    auto premul = [&](Px c) { return pm ? Px{RefMultiply(c[0], c[3]), RefMultiply(c[1], c[3]), RefMultiply(c[2], c[3]), c[3]} : c; };
    auto seen = [&](const Px& p) { return pm ? Unpremultiply(p) : p; };
    // Brightness clip with fill: mode 2 keeps the bright pixels whole.
    Pixels out = Filtered(start, [&](HandleValue g) { return ApplyGraphFilter(g, pm ? 21 : 3, 2, 120, 1, red, 77); });
    const Px fill = premul({static_cast<int>(20.0f / 255 * 255), static_cast<int>(10.0f / 255 * 255), static_cast<int>(250.0f / 255 * 255), static_cast<int>(77.0f / 255 * 255)});
    for (int i = 0; i < 64 * 64; ++i) {
      const Px p = PxOf(start.Words[i]);
      const bool kept = RefLuma(seen(p)) >= static_cast<int>(120.0f / 255.0f * 255.0f * 4096.0f);
      ASSERT_EQ(out.Words[i], kept ? start.Words[i] : Word(fill)) << "clip " << i;
    }
    // Two colour at threshold 100.
    out = Filtered(start, [&](HandleValue g) { return ApplyGraphFilter(g, pm ? 26 : 8, 100, red, 255, blue, 128); });
    const Px one = premul({20, 10, 250, 255}), two = premul({200, 6, 5, 128});
    for (int i = 0; i < 64 * 64; ++i) {
      ASSERT_EQ(out.Words[i], Word(RefLuma(seen(PxOf(start.Words[i]))) < 100 * 4096 ? one : two)) << "two " << i;
    }
    // Gradient map, reversed: entry 255 - i is the gradient pixel (i x 100) >> 8.
    out = Filtered(start, [&](HandleValue g) { return ApplyGraphFilter(g, pm ? 27 : 9, gradient, 1); });
    for (int i = 0; i < 64 * 64; ++i) {
      const int index = RefLuma(seen(PxOf(start.Words[i]))) >> 12;
      const Px entry = PxOf(gradientPixels.At(((255 - index) * 100) >> 8, 0));
      ASSERT_EQ(out.Words[i], Word(premul(entry))) << "gradient " << i;
    }
    // Replacement of one colour that is there.
    const Px target = seen(PxOf(start.Words[5]));
    out = Filtered(start, [&](HandleValue g) {
      return ApplyGraphFilter(g, pm ? 28 : 10, target[2], target[1], target[0], target[3], 1, 2, 3, 200);
    });
    for (int i = 0; i < 64 * 64; ++i) {
      const bool hit = seen(PxOf(start.Words[i])) == target;
      ASSERT_EQ(out.Words[i], hit ? Word(premul({3, 2, 1, 200})) : start.Words[i]) << "replace " << i;
    }
  }
  DeleteGraph(gradient);
}

TEST_F(ColorFilters, YuvToRgbConvertsWithEachChromaSampling) {
  // Luma in the blue byte of the Y graph, U and V in blue and green of the UV graph.
  auto yuv = [](int y, int u, int v) {
    const HandleValue luma = GraphOf(Row({Rgba(0, 0, y, 255), Rgba(0, 0, y, 255)}));
    const HandleValue chroma = GraphOf(Row({Rgba(0, v, u, 255), Rgba(0, v, u, 255)}));
    const HandleValue out = GraphOf(Row({0, 0}));
    EXPECT_EQ(ApplyGraphFilterTo(luma, out, 14, chroma), 0);
    const std::uint32_t w = ReadGraph(out).At(0, 0);
    DeleteGraph(luma);
    DeleteGraph(chroma);
    DeleteGraph(out);
    return w;
  };
  EXPECT_EQ(yuv(128, 128, 128), Rgba(128, 128, 128, 255));
  EXPECT_EQ(yuv(255, 128, 128), Rgba(255, 255, 255, 255));
  EXPECT_EQ(yuv(0, 128, 255) >> 16 & 0xFF, 178u);

  auto ref = [](int y, int u, int v, int alpha) {
    auto c = [](int x) { return x < 0 ? 0 : x > 255 * 32768 ? 255 : x >> 15; };
    return Word({c(y * 32768 + (u - 128) * 58064), c(y * 32768 - u * 11272 - v * 23396 + 4437504),
                 c(y * 32768 + v * 45940 - 5880320), alpha});
  };
  // Sampling by size: every combination the software form converts, odd sizes included.
  struct Sampling {
    int width, height, uvWidth, uvHeight, fx, fy;
  };
  const Sampling samplings[] = {{8, 6, 8, 6, 1, 1}, {8, 6, 4, 3, 2, 2}, {9, 7, 4, 3, 2, 2},
                                {8, 6, 4, 6, 2, 1}, {8, 6, 8, 3, 1, 2}, {8, 6, 2, 6, 4, 1}};
  for (const Sampling& s : samplings) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " uv " + std::to_string(s.uvWidth) +
                 "x" + std::to_string(s.uvHeight));
    const Pixels y = RandomPixels(s.width, s.height, 30);
    const Pixels uv = RandomPixels(s.uvWidth, s.uvHeight, 31);
    const HandleValue luma = GraphOf(y), chroma = GraphOf(uv);
    const HandleValue out = GraphOf(Pixels{s.width, s.height, std::vector<std::uint32_t>(s.width * s.height, 1u)});
    ASSERT_EQ(ApplyGraphFilterTo(luma, out, 14, chroma), 0);
    const Pixels got = ReadGraph(out);
    for (int py = 0; py < s.height; ++py) {
      for (int px = 0; px < s.width; ++px) {
        const Px c = PxOf(uv.At(std::min(px / s.fx, s.uvWidth - 1), std::min(py / s.fy, s.uvHeight - 1)));
        ASSERT_EQ(got.At(px, py), ref(PxOf(y.At(px, py))[0], c[0], c[1], 255)) << px << "," << py;
      }
    }
    DeleteGraph(luma);
    DeleteGraph(chroma);
    DeleteGraph(out);
  }
  // A quarter of the height is admitted by the front end but not converted: -1, nothing written.
  const HandleValue luma = GraphOf(RandomPixels(8, 8, 32)), chroma = GraphOf(RandomPixels(8, 2, 33));
  const Pixels before = RandomPixels(8, 8, 34);
  const HandleValue out = GraphOf(before);
  EXPECT_EQ(ApplyGraphFilterTo(luma, out, 14, chroma), -1);
  EXPECT_EQ(ReadGraph(out).Words, before.Words);
  DeleteGraph(luma);
  DeleteGraph(chroma);
  DeleteGraph(out);
}

// Where the planes and the result lie does not change a pixel: graphs with and without
// alpha, parts cut out of larger graphs (their rows a pitch apart), the luma graph as its own
// destination and a destination sharing the luma's pixels; nothing outside the destination
// rectangle changes. Expected words from the full-range formula.
TEST_F(ColorFilters, YuvGivesTheSamePixelsWhereverItsPlanesAndResultLie) {
  const auto clamp = [](int x) { return x < 0 ? 0 : x > 255 * 32768 ? 255 : x >> 15; };
  const auto formula = [&](int y, std::uint32_t uvWord) {
    const int u = static_cast<int>(uvWord & 0xFF), v = static_cast<int>(uvWord >> 8 & 0xFF);
    return Word({clamp(y * 32768 + (u - 128) * 58064), clamp(y * 32768 - u * 11272 - v * 23396 + 4437504),
                 clamp(y * 32768 + v * 45940 - 5880320), 255});
  };
  const auto opaqueImage = [](const Pixels& p) {
    BaseImage image{};
    CreateXrgb8BaseImage(p.Width, p.Height, &image);
    for (int y = 0; y < p.Height; ++y) std::memcpy(image.Data + y * image.Pitch, &p.Words[y * p.Width], p.Width * 4);
    const HandleValue graph = MakeGraphFromBaseImage(&image);
    DisposeBaseImage(&image);
    return graph;
  };
  enum Place { AlphaGraph, OpaqueGraph, CutParts, InPlace, SharesLuma, AtOffset };
  for (const Place place : {AlphaGraph, OpaqueGraph, CutParts, InPlace, SharesLuma, AtOffset}) {
    SCOPED_TRACE("place " + std::to_string(place));
    const int w = 14, h = 10;
    // A 40 x 30 picture: the luma from (3, 2), the chroma (7 x 5) from (20, 21), the result at (5, 4).
    const Pixels big = RandomPixels(40, 30, 60), before = RandomPixels(40, 30, 61);
    const HandleValue bigGraph = GraphOf(big);
    const HandleValue outer = place == OpaqueGraph ? opaqueImage(before) : GraphOf(before);
    Pixels y = RandomPixels(w, h, 62), uv = RandomPixels(w / 2, h / 2, 63);
    HandleValue luma = GraphOf(y), chroma = GraphOf(uv), out = -1;
    int destX = 0, destY = 0;
    switch (place) {
      case AlphaGraph:
      case OpaqueGraph:
      case AtOffset:
        out = outer;
        if (place == AtOffset) destX = 5, destY = 4;
        break;
      case CutParts:
        DeleteGraph(luma);
        DeleteGraph(chroma);
        luma = CutGraph(3, 2, w, h, bigGraph);
        chroma = CutGraph(20, 21, w / 2, h / 2, bigGraph);
        for (int py = 0; py < h; ++py)
          for (int px = 0; px < w; ++px) y.At(px, py) = big.At(3 + px, 2 + py);
        for (int py = 0; py < h / 2; ++py)
          for (int px = 0; px < w / 2; ++px) uv.At(px, py) = big.At(20 + px, 21 + py);
        out = CutGraph(5, 4, w, h, outer);
        destX = 0, destY = 0;
        break;
      case InPlace:
        out = luma;
        break;
      case SharesLuma:
        // The luma is the graph's top left, the result goes below it, rows interleaved in memory.
        DeleteGraph(luma);
        luma = CutGraph(0, 0, w, h, outer);
        out = CutGraph(5, 4, w, h, outer);
        for (int py = 0; py < h; ++py)
          for (int px = 0; px < w; ++px) y.At(px, py) = before.At(px, py);
        break;
    }
    ASSERT_GE(luma, 0);
    ASSERT_GE(out, 0);
    if (place == OpaqueGraph) {
      ASSERT_EQ(GetGraphRecord(out, 0)->Image.Base->ColorKeyInUse, 1);
    }
    ASSERT_EQ(ApplyGraphFilterRect(luma, out, 0, 0, w, h, destX, destY, 14, chroma), 0);
    const Pixels got = ReadGraph(out);
    const int ox = (place == CutParts || place == InPlace || place == SharesLuma) ? 0 : destX;
    const int oy = (place == CutParts || place == InPlace || place == SharesLuma) ? 0 : destY;
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        ASSERT_EQ(got.At(ox + px, oy + py), formula(static_cast<int>(y.At(px, py) & 0xFF), uv.At(px / 2, py / 2)))
            << px << "," << py;
      }
    if (place == CutParts || place == SharesLuma || place == AtOffset) {
      // The rest of the larger graph keeps its pixels.
      const Pixels whole = ReadGraph(outer);
      const int left = place == AtOffset ? destX : 5, top = place == AtOffset ? destY : 4;
      for (int py = 0; py < 30; ++py)
        for (int px = 0; px < 40; ++px) {
          if (px >= left && px < left + w && py >= top && py < top + h) continue;
          ASSERT_EQ(whole.At(px, py), before.At(px, py)) << px << "," << py;
        }
    }
    if (place == OpaqueGraph) {
      // A graph without alpha made with the colour key loses it as with any transfer of the result.
      EXPECT_EQ(GetGraphRecord(out, 0)->Image.Base->AlphaFlag, 0);
      EXPECT_EQ(GetGraphRecord(out, 0)->Image.Base->ColorKeyInUse, 0);
    }
    std::vector<HandleValue> made{luma, chroma, out, outer, bigGraph};
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end()), made.end());
    for (HandleValue g : made) DeleteGraph(g);
  }
}

TEST_F(ColorFilters, TheAlphaFormTakesTheRightHalvesAsAlpha) {
  const Pixels y = RandomPixels(640, 240, 40);
  const Pixels uv = RandomPixels(320, 120, 41);
  const HandleValue luma = GraphOf(y), chroma = GraphOf(uv);
  const HandleValue out = GraphOf(Pixels{320, 240, std::vector<std::uint32_t>(320 * 240, 0)});
  ASSERT_EQ(ApplyGraphFilterRect(luma, out, 0, 0, 320, 240, 0, 0, 16, chroma), 0);
  const Pixels got = ReadGraph(out);
  auto c = [](int x) { return x < 0 ? 0 : x > 255 * 32768 ? 255 : x >> 15; };
  for (int py = 0; py < 240; py += 7) {
    for (int px = 0; px < 320; px += 3) {
      const int lumaValue = y.Channel(px, py, 0), alphaLuma = y.Channel(px + 320, py, 0);
      const int u = uv.Channel(px / 2, py / 2, 0), v = uv.Channel(px / 2, py / 2, 1);
      const int alphaV = uv.Channel(px / 2 + 160, py / 2, 1);
      const Px want{c(lumaValue * 32768 + (u - 128) * 58064), c(lumaValue * 32768 - u * 11272 - v * 23396 + 4437504),
                    c(lumaValue * 32768 + v * 45940 - 5880320), c(alphaLuma * 32768 + alphaV * 45940 - 5880320)};
      ASSERT_EQ(got.At(px, py), Word(want)) << px << "," << py;
    }
  }
  // Any rectangle but the left half fails.
  EXPECT_EQ(ApplyGraphFilterRect(luma, out, 0, 0, 300, 240, 0, 0, 16, chroma), -1);
  EXPECT_EQ(ApplyGraphFilterRect(luma, out, 10, 0, 330, 240, 0, 0, 16, chroma), -1);
  DeleteGraph(luma);
  DeleteGraph(chroma);
  DeleteGraph(out);
}

// The row-wise conversion against a plain per-pixel computation of the formulas, in both
// ranges and both colour matrices, over odd and tiny sizes and every chroma sampling the
// software form converts, with the values where the clamps and offsets turn (0, 15, 16, 235,
// 240, 255 and their neighbours). Full-range BT.601 is the filter's own rule; the others are
// the matrix's coefficients (BT.601: Kr 0.299, Kb 0.114; BT.709: Kr 0.2126, Kb 0.0722), in
// studio range scaled for black 16 and white 235 (luma x 255 / 219, chroma x 255 / 224),
// rounded to 1/32768.
TEST_F(ColorFilters, YuvRowsAreThePerPixelFormulasInEveryRangeAndMatrixAtEverySize) {
  const auto unit = [](double c) { return static_cast<int>(std::lround(c * 32768.0)); };
  struct Range {
    int lumaScale, lumaBlack, blueU, greenU, greenV, redV;
  };
  const auto matrix = [&](double kr, double kb, bool studio) {
    const double kg = 1.0 - kr - kb, chroma = studio ? 255.0 / 224.0 : 1.0;
    return Range{studio ? unit(255.0 / 219.0) : 32768, studio ? 16 : 0, unit(2 * (1 - kb) * chroma),
                 unit(2 * kb * (1 - kb) / kg * chroma), unit(2 * kr * (1 - kr) / kg * chroma), unit(2 * (1 - kr) * chroma)};
  };
  // By form: full range BT.601, studio BT.601, full range BT.709, studio BT.709.
  const Range forms[4] = {Range{32768, 0, 58064, 11272, 23396, 45940}, matrix(0.299, 0.114, true),
                          matrix(0.2126, 0.0722, false), matrix(0.2126, 0.0722, true)};
  static const char* const kFormNames[4] = {" full", " studio", " full BT.709", " studio BT.709"};
  const auto clamp = [](long long x) { return static_cast<int>(x < 0 ? 0 : x > 255 * 32768 ? 255 : x >> 15); };
  const auto pixel = [&](const Range& r, int y, int u, int v, int alpha) {
    const long long l = static_cast<long long>(y - r.lumaBlack) * r.lumaScale;
    return Word({clamp(l + static_cast<long long>(u - 128) * r.blueU),
                 clamp(l - static_cast<long long>(u - 128) * r.greenU - static_cast<long long>(v - 128) * r.greenV),
                 clamp(l + static_cast<long long>(v - 128) * r.redV), alpha});
  };
  const auto alphaOf = [&](const Range& r, int y, int v) {
    return clamp(static_cast<long long>(y - r.lumaBlack) * r.lumaScale + static_cast<long long>(v - 128) * r.redV);
  };
  static const int kEdges[] = {0, 1, 15, 16, 17, 127, 128, 129, 234, 235, 236, 239, 240, 241, 254, 255};
  std::mt19937 rng(77);
  // Edge values first, then random ones; the other bytes random.
  const auto values = [&](int width, int height, unsigned salt) {
    Pixels p{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    for (std::size_t i = 0; i < p.Words.size(); ++i) {
      const std::uint32_t r = static_cast<std::uint32_t>(rng());
      const std::size_t k = i * 7 + salt;
      const std::uint32_t a = k < 16 * 16 ? static_cast<std::uint32_t>(kEdges[k % 16]) : r & 0xFF;
      const std::uint32_t b = k < 16 * 16 ? static_cast<std::uint32_t>(kEdges[(k / 16) % 16]) : r >> 8 & 0xFF;
      p.Words[i] = (r & 0xFFFF0000u) | b << 8 | a;
    }
    return p;
  };
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {5, 7}, {16, 2}, {17, 5}, {33, 3}, {40, 9}};
  for (int form = 0; form < 4; ++form) {
    const Range& r = forms[form];
    for (const Size& size : sizes) {
      const int w = size.width, h = size.height;
      // Chroma of the same size, half (rounded up and down) both ways, half one way, a quarter wide.
      const std::vector<std::tuple<int, int, int, int>> samplings = {
          {w, h, 1, 1},           {(w + 1) / 2, (h + 1) / 2, 2, 2}, {w / 2, h / 2, 2, 2},
          {(w + 1) / 2, h, 2, 1}, {w, (h + 1) / 2, 1, 2},          {(w + 3) / 4, h, 4, 1}};
      for (const auto& [uw, uh, fx, fy] : samplings) {
        // A size that reads as a finer sampling too (1 wide is whole, 2 of 5 is half) is that one.
        const bool finerX = (fx > 1 && uw == w) || (fx == 4 && (uw == w / 2 || uw == (w + 1) / 2));
        if (uw <= 0 || uh <= 0 || finerX || (fy > 1 && uh == h)) continue;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " uv " + std::to_string(uw) + "x" +
                     std::to_string(uh) + kFormNames[form]);
        const Pixels y = values(w, h, 0), uv = values(uw, uh, 3);
        const HandleValue luma = GraphOf(y), chroma = GraphOf(uv);
        const HandleValue out = GraphOf(Pixels{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 1u)});
        ASSERT_EQ(ApplyYuvFilterWithForm(luma, out, 14, nullptr, chroma, form), 0);
        const Pixels got = ReadGraph(out);
        for (int py = 0; py < h; ++py)
          for (int px = 0; px < w; ++px) {
            const int cx = std::min(px / fx, uw - 1), cy = std::min(py / fy, uh - 1);
            ASSERT_EQ(got.At(px, py), pixel(r, y.Channel(px, py, 0), uv.Channel(cx, cy, 0), uv.Channel(cx, cy, 1), 255))
                << px << "," << py;
          }
        DeleteGraph(luma);
        DeleteGraph(chroma);
        DeleteGraph(out);
      }
    }
    // The alpha form: the right halves hold the alpha picture (half-size chroma).
    const Pixels y = values(32, 6, 1), uv = values(16, 3, 5);
    const HandleValue luma = GraphOf(y), chroma = GraphOf(uv);
    const HandleValue out = GraphOf(Pixels{16, 6, std::vector<std::uint32_t>(16 * 6, 0)});
    const RECT left{0, 0, 16, 6};
    ASSERT_EQ(ApplyYuvFilterWithForm(luma, out, 16, &left, chroma, form), 0);
    const Pixels got = ReadGraph(out);
    for (int py = 0; py < 6; ++py)
      for (int px = 0; px < 16; ++px) {
        const int cx = px / 2, cy = py / 2;
        ASSERT_EQ(got.At(px, py), pixel(r, y.Channel(px, py, 0), uv.Channel(cx, cy, 0), uv.Channel(cx, cy, 1),
                                        alphaOf(r, y.Channel(px + 16, py, 0), uv.Channel(cx + 8, cy, 1))))
            << px << "," << py << kFormNames[form];
      }
    DeleteGraph(luma);
    DeleteGraph(chroma);
    DeleteGraph(out);
  }
}

TEST_F(ColorFilters, TheDeviceGetsTheLevelCurveInItsGraph) {
  std::vector<int> kinds;
  static std::vector<int>* seen = nullptr;
  seen = &kinds;
  GetGraphFilterDevice().ShaderAvailable = [] { return 1; };
  GetGraphFilterDevice().ColorKind = [](GraphFilterContext*, int kind, const GraphFilterParams*) {
    seen->push_back(kind);
    return 0;
  };
  const HandleValue graph = GraphOf(RandomPixels(4, 4, 50));
  ASSERT_EQ(ApplyGraphFilter(graph, 7, 0, 255, 200, 0, 255), 0);
  const HandleValue curve = GetLevelCurveGraph();
  ASSERT_GE(curve, 0);
  const Pixels first = ReadGraph(curve);
  EXPECT_EQ(first.Width, 256);
  EXPECT_EQ(first.At(255, 0) & 0xFFFFFF, 0xFFFFFFu);
  // sqrt(64 / 255) x 255 = 127.75
  EXPECT_EQ(first.At(64, 0) & 0xFF, 127u);
  // Deleted with every graph, it is made again.
  DeleteGraph(curve);
  EXPECT_EQ(GetLevelCurveGraph(), -1);
  ASSERT_EQ(ApplyGraphFilter(graph, 25, 0, 255, 100, 0, 255), 0);
  ASSERT_GE(GetLevelCurveGraph(), 0);
  EXPECT_EQ(ReadGraph(GetLevelCurveGraph()).At(64, 0) & 0xFF, 64u);
  ASSERT_EQ(ApplyGraphFilter(graph, 5, 0, 10, 10, 10), 0);
  ASSERT_EQ(ApplyGraphFilter(graph, 14, graph), 0);
  EXPECT_EQ(kinds, (std::vector<int>{7, 7, 5, 13}));
  DeleteGraph(graph);
}

}  // namespace
