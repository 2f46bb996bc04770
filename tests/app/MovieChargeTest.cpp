// A movie of the platform's decoder (H.264 and the rest through libavcodec) holds that
// decoder's frames beside what every movie holds: its reference frames, the frames it holds
// back for their order and two for each decode thread. Its open asks for all of it, and the
// budget for graphs counts it at that.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

#include "app/PictureMemoryBudget.h"
#include "platform/base/ImageSizeBudget.h"

namespace {

TEST(MovieCharge, ThePlatformDecodersFramesAreAskedForAndCounted) {
  struct Case {
    const char* what;
    int width, height, references, delay, threads;
    std::int64_t pool;  // by hand: frames x 1.75 bytes a pixel
  };
  // 3840 x 2160 at level 5.1 keeps 184,320 / 32,400 = 5 reference frames: 5 + 2 + 2 x 4 + 1 =
  // 16 frames of 14,515,200 bytes; 1920 x 1080 at level 4.0: 4 + 2 + 2 x 4 + 1 = 15 frames of
  // 3,628,800; one decode thread: 5 + 2 + 2 + 1 = 10.
  const Case cases[] = {{"4K, four threads", 3840, 2160, 5, 2, 4, 232243200},
                        {"HD, four threads", 1920, 1080, 4, 2, 4, 54432000},
                        {"4K, one thread", 3840, 2160, 5, 2, 1, 145152000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZdDecoderFramePoolBytes(c.width, c.height, c.references, c.delay, c.threads), c.pool);
    const std::int64_t bytes = ZdMovieHeldBytes(c.width, c.height) + c.pool;
    std::map<int, std::pair<int, int>> graphs;
    const auto sizeOf = [&](int graph, int& width, int& height) {
      const auto it = graphs.find(graph);
      if (it == graphs.end()) return false;
      width = it->second.first;
      height = it->second.second;
      return true;
    };
    // The opener asks with the decoder's frames; the graph it makes has the movie's size.
    const auto open = [&] {
      if (!ZdPlatformMovieSizeAllowed(c.width, c.height, c.references, c.delay, c.threads)) return -1;
      graphs[7] = {c.width, c.height};
      return 7;
    };
    PictureMemoryBudget tight(bytes - 1, sizeOf);
    EXPECT_EQ(tight.Load(open, true), -1);
    PictureMemoryBudget::Refusal refusal;
    ASSERT_TRUE(tight.LastLoadRefused(refusal));
    EXPECT_EQ(refusal.asked, bytes);
    PictureMemoryBudget exact(bytes, sizeOf);
    EXPECT_EQ(exact.Load(open, true), 7);
    EXPECT_EQ(exact.Held(), bytes);
  }
  // 3840 x 2160 with four threads: 136,857,600 + 232,243,200 bytes (352 MiB).
  EXPECT_EQ(ZdMovieHeldBytes(3840, 2160) + ZdDecoderFramePoolBytes(3840, 2160, 5, 2, 4), 369100800);
}

}  // namespace
