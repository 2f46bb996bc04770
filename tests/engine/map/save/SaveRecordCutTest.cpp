// A character record and a picture section cut short at every byte: the readers take the runs
// of fixed fields whole when their bytes are there, so a cut inside a run must still leave
// every field that lies wholly before the cut read (as the field-by-field reader would) and
// every later one as a fresh record has it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/data/SaveBuffer.h"
#include "engine/map/GameCharacter.h"
#include "engine/screen/Picture.h"
#include "tests/support/SavedBytes.h"

namespace {

using engine::Game_Character;
using engine::Picture;

// A field of a record and the offset just past its item in the written bytes (a run ends
// with its last value): a cut at or after it keeps the field, a cut before it leaves it fresh.
template <typename Record>
struct CutField {
  const char* name;
  std::size_t end;
  std::function<std::int64_t(const Record&)> value;
};

TEST(SaveRecordCut, EveryFieldBeforeTheCutIsReadAndNoneAfterIt) {
  Game_Character c;
  c.characterId = 4;
  c.x = 6;
  c.height = 5;
  c.tileGraphic = 12;
  c.SetCharacterGraphic("heroT.png");
  c.opacity = 100;
  c.passThrough = 1;
  c.runningRoute.routeFlags = 5;
  c.runningRoute.commands = {{3, {1, 2}, "t"}};
  c.moveType = 3;
  c.idleCountKeep = 1;
  c.valueList = {7, 8, 9};
  c.walkingAnimation = 0;
  c.step = 3;
  c.effects2[2] = 9;
  c.SetCharacterOverlayGraphic("hat.png", 2);
  c.pixelOffsetX = 3;
  c.standingPattern = 4;
  c.pageDirection = 6;
  const std::vector<std::uint8_t> bytes =
      zd_test::SavedBytes([&](SaveBuffer& out) { c.WriteCharacterToSave(out); });

  // Offsets counted by hand from the record's layout (version 140): the head of 21 bytes, the
  // graphic name "heroT.png" (2 + 10), four int16 and two bytes, the running route (10 + one
  // command of 13), the saved route (10), six int16 and three bytes, the value list (4 + 12),
  // two bytes, the cycle (16), the step, three effects, the overlay count and names (2 + 3 +
  // 10), the overlay effect, the effect byte, two pixel offsets, animate-standing, two int16.
  ASSERT_EQ(bytes.size(), 177u);
  const CutField<Game_Character> fields[] = {
      {"characterId", 4, [](const Game_Character& r) { return r.characterId; }},
      {"x", 8, [](const Game_Character& r) { return r.x; }},
      {"height", 16, [](const Game_Character& r) { return r.height; }},
      {"tileGraphic", 21, [](const Game_Character& r) { return r.tileGraphic; }},
      {"opacity", 35, [](const Game_Character& r) { return r.opacity; }},
      {"passThrough", 43, [](const Game_Character& r) { return r.passThrough; }},
      {"route flags", 49, [](const Game_Character& r) { return r.runningRoute.routeFlags; }},
      {"moveType", 78, [](const Game_Character& r) { return r.moveType; }},
      {"idleCountKeep", 91, [](const Game_Character& r) { return r.idleCountKeep; }},
      {"walkingAnimation", 108, [](const Game_Character& r) { return r.walkingAnimation; }},
      {"step", 129, [](const Game_Character& r) { return r.step; }},
      {"effects2[2]", 141, [](const Game_Character& r) { return r.effects2[2]; }},
      {"pixelOffsetX", 165, [](const Game_Character& r) { return r.pixelOffsetX; }},
      {"standingPattern", 175, [](const Game_Character& r) { return r.standingPattern; }},
      {"pageDirection", 177, [](const Game_Character& r) { return r.pageDirection; }},
  };
  const Game_Character fresh;
  for (const CutField<Game_Character>& f : fields) ASSERT_NE(f.value(fresh), f.value(c)) << f.name;

  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SaveBuffer in;
    in.BeginReading(
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    in.version = 140;
    Game_Character r;
    const bool whole = n == bytes.size();
    EXPECT_EQ(r.ReadCharacterFromSave(in), whole) << n;
    EXPECT_EQ(in.overflow, whole ? 0 : 1) << n;
    EXPECT_LE(in.position, static_cast<std::int32_t>(n)) << n;
    for (const CutField<Game_Character>& f : fields) {
      EXPECT_EQ(f.value(r), n >= f.end ? f.value(c) : f.value(fresh)) << f.name << " cut at " << n;
    }
  }
}

TEST(SaveRecordCut, PictureFieldsBeforeTheCutAreReadAndNoneAfterIt) {
  Picture c;
  c.id = 7;
  c.erasing = true;
  c.anchorTarget = 3;
  c.sizeMode = true;
  c.source = "a.png";
  c.divisionsY = 2;
  c.opacityTarget = 128;
  c.tint[2] = 5;
  c.mapLinked = true;
  c.fourCorner = true;
  c.blink[0] = 9;
  c.shapeKind = 2;
  c.opacityAdd[0] = 4;
  c.movieVolume = 50;
  c.maskSetting = 1;
  c.layerKey = 3;
  c.lineWidth = 2;
  const std::vector<std::uint8_t> bytes =
      zd_test::SavedBytes([&](SaveBuffer& out) { engine::WritePictureToSave(out, c); });

  // Offsets counted by hand from the section's layout (version 146): 12 bytes before the text,
  // the text "a.png" and its zero, then runs of int32 (4, 14, 4, 6, 8), the map-link byte, two
  // corner bytes, runs of 8, 4, 5, 6, 6, 3, 6, 6, 4, 1, 4 and 5, the filter count, the run of
  // 7, the layer key and the line width. A run is read whole or not at all.
  ASSERT_EQ(bytes.size(), 437u);
  const CutField<Picture> fields[] = {
      {"id", 4, [](const Picture& r) { return r.id; }},
      {"erasing", 5, [](const Picture& r) { return r.erasing; }},
      {"anchorTarget", 8, [](const Picture& r) { return r.anchorTarget; }},
      {"sizeMode", 10, [](const Picture& r) { return r.sizeMode; }},
      {"divisionsY", 34, [](const Picture& r) { return r.divisionsY; }},
      {"opacityTarget", 90, [](const Picture& r) { return r.opacityTarget; }},
      {"tint[2]", 106, [](const Picture& r) { return r.tint[2]; }},
      {"mapLinked", 163, [](const Picture& r) { return r.mapLinked; }},
      {"fourCorner", 165, [](const Picture& r) { return r.fourCorner; }},
      {"blink[0]", 213, [](const Picture& r) { return r.blink[0]; }},
      {"shapeKind", 293, [](const Picture& r) { return r.shapeKind; }},
      {"opacityAdd[0]", 377, [](const Picture& r) { return r.opacityAdd[0]; }},
      {"movieVolume", 397, [](const Picture& r) { return r.movieVolume; }},
      {"maskSetting", 429, [](const Picture& r) { return r.maskSetting; }},
      {"layerKey", 433, [](const Picture& r) { return r.layerKey; }},
      {"lineWidth", 437, [](const Picture& r) { return r.lineWidth; }},
  };
  const Picture fresh;
  for (const CutField<Picture>& f : fields) ASSERT_NE(f.value(fresh), f.value(c)) << f.name;

  engine::PictureSaveHost host;
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    SaveBuffer in;
    in.BeginReading(
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
    in.version = 146;
    Picture r;
    const bool whole = n == bytes.size();
    EXPECT_EQ(engine::ReadPictureFromSave(in, r, false, host), whole) << n;
    EXPECT_EQ(in.overflow, whole ? 0 : 1) << n;
    EXPECT_LE(in.position, static_cast<std::int32_t>(n)) << n;
    EXPECT_EQ(r.source, n >= 18 ? c.source : fresh.source) << n;
    for (const CutField<Picture>& f : fields) {
      EXPECT_EQ(f.value(r), n >= f.end ? f.value(c) : f.value(fresh)) << f.name << " cut at " << n;
    }
  }
}

}  // namespace
