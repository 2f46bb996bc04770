// The blit against the plain model of the rules, over random images, for every combination of
// format, source kind, blend mode, parameter, blend graph, draw-bright, alpha and
// transparency flag. Positions, draw areas, colour keys, views and run tables vary at random.
#include <gtest/gtest.h>

#include <random>

#include "ZeDodSource/ZdMemImgDrawFunction1/BlendRules32.h"
#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitScenario.h"

namespace ZeDod {
namespace {

using testing_support::BlitVariant;
using testing_support::RunBlitScenario;
using testing_support::ScenarioPicker;

class SeededPicker : public ScenarioPicker {
 public:
  explicit SeededPicker(std::uint32_t seed) : random_(seed) {}
  std::uint32_t Next() override { return static_cast<std::uint32_t>(random_()); }

 private:
  std::mt19937 random_;
};

TEST(PointBlitModel, EveryCombinationMatchesTheModel) {
  InitializeMemImgTables();
  SeededPicker pick(20261213);
  const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 9, 12, -1};
  const int params[] = {0, 1, 128, 254, 255, -7, 300};
  const std::uint32_t brights[] = {0xFFFFFF, 0xFFFFFFFF, 0x00FFFFFE, 0x7F80C040};
  const int flags[] = {0, 1, 2};
  int failures = 0;
  for (int colorType : {0, 1}) {
    for (int kind : {0, 1, 2}) {
      for (int mode : modes) {
        for (int param : params) {
          for (bool graph : {false, true}) {
            for (std::uint32_t bright : brights) {
              for (int flag : flags) {
                const BlitVariant v{colorType, kind, mode, param, graph, bright, flag};
                for (int round = 0; round < 3; ++round) {
                  const std::string failure = RunBlitScenario(v, pick);
                  if (!failure.empty() && ++failures <= 10) {
                    ADD_FAILURE() << "type " << colorType << " kind " << kind << " mode " << mode << " p " << param
                                  << " graph " << graph << " bright " << std::hex << bright << std::dec << " flag "
                                  << flag << ": " << failure;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Long rows of 32-bit sources, where the common rules draw four or eight pixels at a time:
// every alpha value at every position of a group, and sprite-like rows (stretches of clear,
// solid and soft pixels, so that whole groups are clear or solid), beside keyed, transparent
// and opaque pixels, for the copy, the alpha blend and the inverse blend, by the per-pixel walk
// and by the run walk, whole and started part-way into a group; with the eight-pixel rows
// where the processor has them and with the four-pixel rows alone. A source without alpha
// goes the same ways.
class LongRows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { wasWide_ = Blend32::Rows::SetWideRows(GetParam()); }
  void TearDown() override { Blend32::Rows::SetWideRows(wasWide_); }

 private:
  bool wasWide_ = false;
};

TEST_P(LongRows, MatchTheModelForEveryAlpha) {
  using namespace testing_support;
  InitializeMemImgTables();
  std::mt19937 random(74);
  constexpr int kWidth = 259, kHeight = 8;
  const std::uint32_t key = 0x00123456;
  const struct {
    int mode, param;
  } rules[] = {{0, 255}, {1, 255}, {1, 1}, {1, 128}, {1, 254}, {10, 77}, {10, 255}};
  enum class Pattern { EveryAlpha, Sprite, NoAlpha };
  int failures = 0;
  for (const Pattern pattern : {Pattern::EveryAlpha, Pattern::Sprite, Pattern::NoAlpha}) {
    const bool alpha = pattern != Pattern::NoAlpha;
    MEMIMG source{}, destination{};
    SetupMemImg(&source, kWidth, kHeight, key, MemImgColorXrgb8, 0, alpha ? 1 : 0);
    source.Base->ColorKeyInUse = 1;
    for (int y = 0; y < kHeight; ++y) {
      std::uint32_t stretchAlpha = 0;
      int stretchLeft = 0;
      for (int x = 0; x < kWidth; ++x) {
        std::uint32_t word = static_cast<std::uint32_t>(random());
        if (pattern == Pattern::EveryAlpha) {
          word = (word & 0xFFFFFF) | static_cast<std::uint32_t>((x + y * 37) & 0xFF) << 24;
        } else if (pattern == Pattern::Sprite) {
          if (stretchLeft-- <= 0) {
            const std::uint32_t kinds[] = {0, 255, 0, 255, 1, 254, 128};
            stretchAlpha = kinds[random() % 7];
            stretchLeft = static_cast<int>(random() % 24);
          }
          const std::uint32_t a = stretchAlpha == 128 ? static_cast<std::uint32_t>(random() & 0xFF) : stretchAlpha;
          word = (word & 0xFFFFFF) | a << 24;
        } else if (random() % 7 == 0) {
          word = key;
        }
        StoreScenarioPixel(source, x, y, word);
      }
    }
    SetupMemImg(&destination, kWidth + 3, kHeight, 0, MemImgColorXrgb8, 0, 0);
    for (const bool runs : {false, true}) {
      if (runs) {
        AttachRunTable(source);
      } else {
        source.Base->RunTableValid = 0;
      }
      for (const auto& rule : rules) {
        for (const int flag : {0, 1}) {
          for (const int px : {0, 3, -2}) {
            std::vector<std::uint32_t> expected;
            for (int y = 0; y < kHeight; ++y) {
              for (int x = 0; x < destination.Width; ++x) {
                const std::uint32_t word = static_cast<std::uint32_t>(random());
                StoreScenarioPixel(destination, x, y, word);
                expected.push_back(word);
              }
            }
            const int area[4] = {0, 0, destination.Width, destination.Height};
            SetMemImgDrawArea(area);
            SetMemImgBlendMode(rule.mode, rule.param);
            SetMemImgDrawBright(0xFFFFFF);
            const RefState st{rule.mode, rule.param, 0xFFFFFF, {area[0], area[1], area[2], area[3]},
                              MemImgBorderTable};
            ReferenceBlit(st, destination, expected, source, px, 0, flag, nullptr);
            MemImg_BlitAtPoint(&destination, &source, px, 0, flag, nullptr);
            for (int y = 0; y < kHeight; ++y) {
              for (int x = 0; x < destination.Width; ++x) {
                const std::uint32_t got = LoadScenarioPixel(destination, x, y);
                const std::uint32_t want = expected[static_cast<std::size_t>(y * destination.Width + x)];
                if (got != want && ++failures <= 10) {
                  ADD_FAILURE() << "pattern " << static_cast<int>(pattern) << " runs " << runs << " mode " << rule.mode << " p "
                                << rule.param << " flag " << flag << " at " << px << ": pixel (" << x << ", " << y
                                << ") blit 0x" << std::hex << got << ", model 0x" << want;
                }
              }
            }
          }
        }
      }
    }
    ReleaseMemImg(&source);
    ReleaseMemImg(&destination);
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(FourAndEightPixelGroups, LongRows, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "EightWhereThereIsAvx2" : "FourOnly";
                         });

}  // namespace
}  // namespace ZeDod
