// The blit against the plain model of the rules, over random images, for every combination of
// format, source kind, blend mode, parameter, blend graph, draw-bright, alpha and
// transparency flag. Positions, draw areas, colour keys, views and run tables vary at random.
#include <gtest/gtest.h>

#include <random>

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

}  // namespace
}  // namespace ZeDod
