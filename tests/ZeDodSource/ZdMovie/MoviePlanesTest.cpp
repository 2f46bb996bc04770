// A frame's two planes handed to their graphs through recording calls: the graphs made at the
// first frame with the planes' sizes and channels and tied to their handle variables, each
// plane sent whole with its pitch, nothing made again while the graphs live, a deleted graph
// made again, and a graph that cannot be made sending nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ZeDodSource/ZdMovie/MoviePlanes.h"

namespace {

using namespace ZeDod;

struct PlanesMade {
  int width, height, channels;
};
struct PlanesSent {
  int graph, width, height, pitch, channels, channelBits;
  const std::uint8_t* data;
};
struct PlanesTied {
  int graph;
  int* variable;
};

struct PlanesRecord {
  std::vector<PlanesMade> made;
  std::vector<PlanesSent> sent;
  std::vector<PlanesTied> tied;
  int nextGraph = 100;
  int failChannels = 0;  // graphs of this many channels cannot be made
};

PlanesRecord& Planes() {
  static PlanesRecord record;
  return record;
}

int PlanesCreate(int width, int height, int channels) {
  Planes().made.push_back({width, height, channels});
  return channels == Planes().failChannels ? -1 : Planes().nextGraph++;
}
int PlanesTransfer(int graph, const BaseImage* plane) {
  Planes().sent.push_back({graph, plane->Width, plane->Height, plane->Pitch, plane->Format.ChannelCount,
                           plane->Format.ChannelBits, plane->Data});
  return 0;
}
int PlanesTie(int handle, int* pointer) {
  Planes().tied.push_back({handle, pointer});
  return 0;
}

constexpr MoviePlaneGraphCalls kPlanesCalls{PlanesCreate, PlanesTransfer, PlanesTie};

class MoviePlanesTest : public ::testing::Test {
 protected:
  void SetUp() override { Planes() = PlanesRecord{}; }

  // A 6 x 4 frame of 4:2:0: Y rows 8 bytes apart, UV (3 x 2 pairs) rows 8 bytes apart.
  std::uint8_t y_[8 * 4] = {};
  std::uint8_t uv_[8 * 2] = {};
  MoviePlanes frame_{y_, 6, 4, 8, uv_, 3, 2, 8};
  int yGraph_ = -1, uvGraph_ = -1;
};

TEST_F(MoviePlanesTest, FirstFrameMakesBothGraphsAndSendsEachPlaneWhole) {
  ASSERT_TRUE(SendMoviePlanes(frame_, &yGraph_, &uvGraph_, kPlanesCalls));
  EXPECT_EQ(yGraph_, 100);
  EXPECT_EQ(uvGraph_, 101);
  ASSERT_EQ(Planes().made.size(), 2u);
  EXPECT_EQ(Planes().made[0].width, 6);
  EXPECT_EQ(Planes().made[0].height, 4);
  EXPECT_EQ(Planes().made[0].channels, 1);
  EXPECT_EQ(Planes().made[1].width, 3);
  EXPECT_EQ(Planes().made[1].height, 2);
  EXPECT_EQ(Planes().made[1].channels, 2);
  // Each graph's deletion sets its own variable back.
  ASSERT_EQ(Planes().tied.size(), 2u);
  EXPECT_EQ(Planes().tied[0].graph, 100);
  EXPECT_EQ(Planes().tied[0].variable, &yGraph_);
  EXPECT_EQ(Planes().tied[1].graph, 101);
  EXPECT_EQ(Planes().tied[1].variable, &uvGraph_);

  struct Expected {
    int graph, width, height, pitch, channels;
    const std::uint8_t* data;
  };
  const Expected expected[] = {{100, 6, 4, 8, 1, y_}, {101, 3, 2, 8, 2, uv_}};
  ASSERT_EQ(Planes().sent.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const PlanesSent& s = Planes().sent[static_cast<std::size_t>(i)];
    EXPECT_EQ(s.graph, expected[i].graph);
    EXPECT_EQ(s.width, expected[i].width);
    EXPECT_EQ(s.height, expected[i].height);
    EXPECT_EQ(s.pitch, expected[i].pitch);
    EXPECT_EQ(s.channels, expected[i].channels);
    EXPECT_EQ(s.channelBits, 8);
    EXPECT_EQ(s.data, expected[i].data);
  }
}

TEST_F(MoviePlanesTest, LaterFramesReuseTheGraphsAndADeletedOneIsMadeAgain) {
  ASSERT_TRUE(SendMoviePlanes(frame_, &yGraph_, &uvGraph_, kPlanesCalls));
  ASSERT_TRUE(SendMoviePlanes(frame_, &yGraph_, &uvGraph_, kPlanesCalls));
  EXPECT_EQ(Planes().made.size(), 2u);
  EXPECT_EQ(Planes().sent.size(), 4u);

  uvGraph_ = -1;  // what the UV graph's deletion does to its variable
  ASSERT_TRUE(SendMoviePlanes(frame_, &yGraph_, &uvGraph_, kPlanesCalls));
  ASSERT_EQ(Planes().made.size(), 3u);
  EXPECT_EQ(Planes().made[2].channels, 2);
  EXPECT_EQ(yGraph_, 100);
  EXPECT_EQ(uvGraph_, 102);
  ASSERT_EQ(Planes().sent.size(), 6u);
  EXPECT_EQ(Planes().sent[5].graph, 102);
}

TEST_F(MoviePlanesTest, AGraphThatCannotBeMadeSendsNothing) {
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    Planes() = PlanesRecord{};
    Planes().failChannels = failing;
    yGraph_ = uvGraph_ = -1;
    EXPECT_FALSE(SendMoviePlanes(frame_, &yGraph_, &uvGraph_, kPlanesCalls));
    EXPECT_TRUE(Planes().sent.empty());
    EXPECT_EQ(failing == 1 ? yGraph_ : uvGraph_, -1);
  }
}

}  // namespace
