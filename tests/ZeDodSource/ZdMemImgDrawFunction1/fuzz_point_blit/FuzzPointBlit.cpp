// Fuzz target: the input chooses one point blit (format, source kind, blend mode, parameter,
// blend graph, draw-bright, transparency flag) and then its images, sizes, position and draw
// area; the blit must leave exactly the pixels that the plain model of the rules computes.
// Input: 8 bytes of variants, then the bytes the scenario draws its choices from; past the
// end, a generator seeded by the input goes on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/ZeDodSource/ZdMemImgDrawFunction1/BlitScenario.h"

namespace {

class BytePicker : public ZeDod::testing_support::ScenarioPicker {
 public:
  BytePicker(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ull;
  }
  std::uint32_t Next() override {
    if (at_ + 4 <= size_) {
      const std::uint32_t v = static_cast<std::uint32_t>(data_[at_]) | static_cast<std::uint32_t>(data_[at_ + 1]) << 8 |
                              static_cast<std::uint32_t>(data_[at_ + 2]) << 16 |
                              static_cast<std::uint32_t>(data_[at_ + 3]) << 24;
      at_ += 4;
      return v;
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint64_t state_ = 0xCBF29CE484222325ull;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZeDod;
  using namespace ZeDod::testing_support;
  static const bool tables = (InitializeMemImgTables(), true);
  (void)tables;
  if (size < 8) return 0;
  static const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 12, -1};
  BlitVariant v{};
  v.colorType = data[0] & 1;
  v.sourceKind = (data[0] >> 1) % 3;
  v.mode = modes[data[1] % 10];
  v.param = data[2] == 0xFE ? 300 : data[2] == 0xFD ? -4 : data[2];
  v.graph = (data[3] & 1) != 0;
  v.flag = (data[3] >> 1) % 3;
  v.bright = (data[3] & 0x80) != 0 ? 0xFFFFFFFFu
                                   : static_cast<std::uint32_t>(data[4] | data[5] << 8 | data[6] << 16 | data[7] << 24);
  BytePicker pick(data + 8, size - 8);
  const std::string failure = RunBlitScenario(v, pick);
  if (!failure.empty()) {
    std::fprintf(stderr, "point blit differs from the model (type %d kind %d mode %d p %d graph %d flag %d): %s\n",
                 v.colorType, v.sourceKind, v.mode, v.param, v.graph ? 1 : 0, v.flag, failure.c_str());
    std::abort();
  }
  return 0;
}
