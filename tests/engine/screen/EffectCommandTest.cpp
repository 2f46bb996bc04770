// The effect command on characters, the map view and the mask screen through fakes of the map
// layer and the mask host; the picture-watch lines of the picture and effect commands through
// a fake debug window.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/EngineServices.h"
#include "engine/event/EventContext.h"
#include "engine/event/commands/EffectCommand.h"
#include "engine/event/commands/PictureCommand.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureWatch.h"
#include "engine/text/TextHelpers.h"
#include "tests/engine/data/FakeGameState.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"
#include "tools/scripts/ScriptWriter.h"

namespace {

// The map fake with the effect settings, the zoom and the map-mask setting kept.
class EffectFakeMap : public FakeMap {
 public:
  // Keyed by the character's address, so an entry belongs to one character object of the fake.
  std::map<const GameCharacterAccess*, CharacterEffectSettings> settings;
  std::vector<std::int32_t> zoom;
  // Starts at a value that neither mask kind writes, so a missing call cannot pass for a 0 or a 1.
  std::int32_t mapMask = -5;
  std::vector<std::string> overlays;
  int chipReloads = 0;

  // A character without an entry reads as defaults and gets no entry, so a command that only reads
  // leaves the map empty.
  bool ReadCharacterEffects(GameCharacterAccess& c, CharacterEffectSettings& out) override {
    auto it = settings.find(&c);
    out = it == settings.end() ? CharacterEffectSettings{} : it->second;
    return true;
  }
  void WriteCharacterEffects(GameCharacterAccess& c, const CharacterEffectSettings& in) override { settings[&c] = in; }
  // Compares addresses, not contents. A character that is not among the events, party members
  // included, comes back as -2, the id these tests use for the player.
  std::int32_t CharacterIdOf(GameCharacterAccess& c) override {
    for (auto& [id, event] : events)
      if (&event == &c) return id;
    return -2;
  }
  void SetCharacterOverlayGraphic(GameCharacterAccess&, const std::string& name, std::int32_t slot) override {
    overlays.push_back(name + "@" + std::to_string(slot));
  }
  void ReloadCharaChip(GameCharacterAccess&) override { ++chipReloads; }
  std::vector<std::int32_t> MapEventIds() override {
    std::vector<std::int32_t> ids;
    for (auto& [id, event] : events) ids.push_back(id);
    return ids;
  }
  void StartMapZoom(std::int32_t x, std::int32_t y, std::int32_t percent, std::int32_t frames) override {
    zoom = {x, y, percent, frames};
  }
  void SetMapLayersMasked(std::int32_t value) override { mapMask = value; }
  // Inserts a default entry when there is none, so a test that expects no settings must check that
  // before calling this.
  CharacterEffectSettings& Of(GameCharacterAccess* c) { return settings[c]; }
};

class EffectMaskHost : public engine::MaskHost {
 public:
  std::vector<std::string> calls;
  // Returns the same handle for any path. The draw call leaves the handle out of its record, so
  // the tests see the order of loads and draws but not which image was drawn.
  int LoadMaskFile(const std::string& path) override {
    calls.push_back("load " + path);
    return 7;
  }
  void PaintMaskScreen(int value) override { calls.push_back("paint " + std::to_string(value)); }
  void DrawMaskData(int x, int y, int, int mode) override {
    calls.push_back("draw " + std::to_string(x) + "," + std::to_string(y) + " m" + std::to_string(mode));
  }
  std::string DataFolder() override { return "Data/"; }
};

class FakeDebugWindow : public engine::ToolServices {
 public:
  bool open = true;
  std::string text;
  bool DebugWindowOpen() override { return open; }
  // Lines are joined as they come with nothing between them, so the expected text must hold the
  // line breaks the engine writes.
  void AppendDebugLogText(const std::u16string& line) override { text += engine::ToUtf8(line); }
};

class EffectCommandTest : public picture_test::PictureFixture {
 protected:
  EffectFakeMap map;
  EffectMaskHost maskHost;
  EventContext context;
  EventCommand command;

  void SetUp() override {
    PictureFixture::SetUp();
    SetMapCharacterAccess(&map);
    engine::SetMaskHost(&maskHost);
    engine::World().maskLog = engine::MaskOperationLog{};
    // Naming an id creates the event. The gaps between 0, 3 and 12 let the range tests show that
    // missing ids are passed over.
    map.events[0];
    map.events[3];
    map.events[12];
  }
  void TearDown() override {
    engine::World().maskLog = engine::MaskOperationLog{};
    engine::SetMaskHost(nullptr);
    SetMapCharacterAccess(nullptr);
    PictureFixture::TearDown();
  }
  // The context holds a pointer to the command, so it is kept in a member that outlives the call.
  // A failed ASSERT here leaves this helper, not the calling test.
  void Run(EventCommand written) {
    command = std::move(written);
    context.currentCommand = &command;
    ASSERT_TRUE(RunEffectCommand(context));
  }
  // A character effect on the player.
  CharacterEffectSettings Player(int kind, int frames, int a, int b = 0, int c = 0) {
    // Each call starts from defaults, so no case sees what an earlier one stored. The result is
    // returned by value because the next call clears the map.
    map.settings.clear();
    Run(script::EffectCommand(1, kind, frames, -2, 0, a, b, c));
    return map.Of(map.PartyMember(0));
  }
};

TEST_F(EffectCommandTest, CharacterEffectsStoreWhatTheKindSays) {
  auto s = Player(0, 20, 150, -150, 0);  // tint: each component clamped to -100..100
  // Each component is stored with 100 added after clamping: 150 becomes 100 and then 200, -150
  // becomes -100 and then 0, and 0 becomes 100.
  EXPECT_EQ(s.tint[0], 200 * 65536 + 0 * 256 + 100);
  EXPECT_EQ(s.tint[1], 20);
  EXPECT_EQ(s.tint[2], 20);
  s = Player(3, 8, 10, 20, 30);  // flash in mode 1
  // The flash components carry the same offset of 100, so 10, 20, 30 are stored as 110, 120, 130.
  EXPECT_EQ(s.flash[0], 110 * 65536 + 120 * 256 + 130);
  EXPECT_EQ(s.flash[1], 8);
  EXPECT_EQ(s.flash[2], 0);
  EXPECT_EQ(s.flash[3], 1);
  s = Player(1, 0, 4, 5, 6);  // shake: a period of 0 counts as 1
  EXPECT_EQ((std::vector<int>(s.shake, s.shake + 5)), (std::vector<int>{4, 5, 6, 1, 2}));

  // The member pointer names the field a kind writes, so one loop checks them all. Kind 8 turns 7
  // into 1 and -3 into 0; kind 18 keeps its result within 1..2.
  struct Case {
    int kind, a;
    int CharacterEffectSettings::*field;
    int want;
  } ints[] = {
      {5, 3, &CharacterEffectSettings::fixedPattern, 3},   {6, 24, &CharacterEffectSettings::height, 24},
      {8, 7, &CharacterEffectSettings::animateStanding, 1}, {8, -3, &CharacterEffectSettings::animateStanding, 0},
      {18, 7, &CharacterEffectSettings::stepsPerMove, 2},  {18, -4, &CharacterEffectSettings::stepsPerMove, 1},
      {18, 0, &CharacterEffectSettings::stepsPerMove, 1},
  };
  for (const Case& c : ints) EXPECT_EQ(Player(c.kind, 0, c.a).*c.field, c.want) << "kind " << c.kind << " " << c.a;

  // These fields are 16 bits wide and need a member pointer of another type, hence a second table.
  // A direction of 5, 10 or 0 falls back to 2, a speed of 9 is cut to 6, and a frequency of -1 is
  // raised to 0.
  struct Short {
    int kind, a;
    std::int16_t CharacterEffectSettings::*field;
    int want;
  } shorts[] = {
      {9, 4, &CharacterEffectSettings::direction, 4},    {9, 5, &CharacterEffectSettings::direction, 2},
      {9, 10, &CharacterEffectSettings::direction, 2},   {9, 0, &CharacterEffectSettings::direction, 2},
      {15, 9, &CharacterEffectSettings::moveSpeed, 6},   {16, -1, &CharacterEffectSettings::moveFrequency, 0},
      {17, 4, &CharacterEffectSettings::animationSpeed, 4},
  };
  for (const Short& c : shorts) EXPECT_EQ(Player(c.kind, 0, c.a).*c.field, c.want) << "kind " << c.kind << " " << c.a;

  // Each kind owns one bit, counted from kind 10: kind 12 sets 1 << 2, which is 4. A negative
  // value leaves the bit clear.
  for (int kind = 10; kind <= 14; ++kind) {
    EXPECT_EQ(Player(kind, 0, 5).routeSwitches, 1 << (kind - 10)) << kind;
    EXPECT_EQ(Player(kind, 0, -1).routeSwitches, 0) << kind;
  }
}

TEST_F(EffectCommandTest, OpacityRestartsFromWhereTheFadeStands) {
  auto& s = map.Of(map.PartyMember(0));
  // Written directly and run without Player, which would clear the fade. With 5 of 10 frames left
  // on the way from 0 to 100, the opacity stands at 0 + 100 * 5 / 10 = 50.
  s.opacityFade[0] = 100, s.opacityFade[1] = 0, s.opacityFade[2] = 5, s.opacityFade[3] = 10;  // halfway: 50
  Run(script::EffectCommand(1, 4, 6, -2, 0, -40, 0, 0));
  const auto& after = map.Of(map.PartyMember(0));
  // The new fade aims at -40, stored without clamping, and starts from the 50 just reached, with 6
  // frames left of 6.
  EXPECT_EQ((std::vector<int>(after.opacityFade, after.opacityFade + 4)), (std::vector<int>{-40, 50, 6, 6}));
}

TEST_F(EffectCommandTest, GraphicsPositionsAndMissingCharacters) {
  Run(script::EffectCommand(1, 50, 0, 3, 0, 0, 0, 0, "chara.png"));
  // For an event the page is chosen before the graphic is set, and the order of the calls is part
  // of the check.
  EXPECT_EQ(map.calls, (std::vector<std::string>{"page", "graphic:chara.png"}));
  EXPECT_EQ(map.chipReloads, 1);
  map.calls.clear();
  Run(script::EffectCommand(1, 51, 0, -2, 0, 2, 0, 0, "hat.png"));  // the player: no page choice
  EXPECT_TRUE(map.calls.empty());
  EXPECT_EQ(map.overlays, (std::vector<std::string>{"hat.png@2"}));
  Run(script::EffectCommand(1, 7, 0, -3, 0, 5, -6, 0));
  EXPECT_EQ(map.calls, (std::vector<std::string>{"shift:5,-6"}));
  // The steps above left entries in both records, so they are emptied first; what is found
  // afterwards can come only from the two commands below.
  map.settings.clear();
  map.calls.clear();
  Run(script::EffectCommand(1, 0, 10, 99, 0, 1, 1, 1));  // no event 99: nothing happens
  Run(script::EffectCommand(1, 30, 10, -2, 0, 1, 1, 1));  // an unused kind
  EXPECT_TRUE(map.settings.empty());
  EXPECT_TRUE(map.calls.empty());
}

TEST_F(EffectCommandTest, MapZoomTakesPercentagesBelowOneAsOne) {
  // The command gives no percentage, so 0 is raised to 1. The frame count of 30 comes early in the
  // command but last in the recorded call.
  Run(script::EffectCommand(2, 0, 30, 0, 0, 160, 120, 0));
  EXPECT_EQ(map.zoom, (std::vector<std::int32_t>{160, 120, 1, 30}));
  map.zoom.clear();
  Run(script::EffectCommand(2, 1, 30, 0, 0, 160, 120, 200));  // a kind on the map view does nothing
  EXPECT_TRUE(map.zoom.empty());
}

TEST_F(EffectCommandTest, MaskKindsMarkCharactersAndDrawTheMask) {
  // The range runs downward from -2 to -10 and takes in the whole party, while the events, whose
  // ids start at 0, stay unmarked.
  Run(script::EffectCommand(3, 7, 0, -2, -10, 0, 0, 0));
  for (int member = 0; member <= 5; ++member) EXPECT_EQ(map.Of(map.PartyMember(member)).maskFlag, 1) << member;
  for (int id : {0, 3, 12}) EXPECT_EQ(map.Of(map.FindMapEvent(id)).maskFlag, 0) << id;
  // Ids 1, 2, 4 and 5 do not exist and are skipped; event 12 lies past the end of the range.
  Run(script::EffectCommand(3, 7, 0, 0, 5, 0, 0, 0));
  EXPECT_EQ(map.Of(map.FindMapEvent(0)).maskFlag, 1);
  EXPECT_EQ(map.Of(map.FindMapEvent(3)).maskFlag, 1);
  EXPECT_EQ(map.Of(map.FindMapEvent(12)).maskFlag, 0);
  context.mapEventId = 12;  // -1 is the running map event
  Run(script::EffectCommand(3, 7, 0, -1, -1, 0, 0, 0));
  EXPECT_EQ(map.Of(map.FindMapEvent(12)).maskFlag, 1);
  // Kind 8 takes the mark away again. The range crosses zero, so one command reaches both party
  // members and events.
  Run(script::EffectCommand(3, 8, 0, -7, 100, 0, 0, 0));
  EXPECT_EQ(map.Of(map.PartyMember(3)).maskFlag, 0);
  EXPECT_EQ(map.Of(map.FindMapEvent(12)).maskFlag, 0);

  Run(script::EffectCommand(3, 9, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(map.mapMask, 1);
  Run(script::EffectCommand(3, 10, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(map.mapMask, 0);

  // Kind 5 draws with mode 0 and kind 6 with mode 1, while kind 4 paints the whole mask with 1 and
  // kind 3 paints it with 0.
  Run(script::EffectCommand(3, 5, 0, 0, 0, 10, 20, 0, "m.png"));
  Run(script::EffectCommand(3, 4, 0, 0, 0, 0, 0, 0));
  Run(script::EffectCommand(3, 6, 0, 0, 0, 1, 2, 0, "m.png"));
  // Two draws of the same file show a single load, so the second draw reuses the handle from the
  // first.
  EXPECT_EQ(maskHost.calls, (std::vector<std::string>{"load Data/m.png", "draw 10,20 m0", "paint 1", "draw 1,2 m1"}));
  // Three operations ran but two are logged: a full paint hides whatever was drawn before it, so
  // the log starts again from the paint. Entry 0 is that paint, and the later draw follows it.
  ASSERT_EQ(engine::TheMaskLog().entries.size(), 2u);
  EXPECT_EQ(engine::TheMaskLog().entries[0].value, 1);
  Run(script::EffectCommand(3, 3, 0, 0, 0, 0, 0, 0));
  EXPECT_EQ(maskHost.calls.back(), "paint 0");
  // Painting again drops both earlier entries and leaves just the new paint.
  EXPECT_EQ(engine::TheMaskLog().entries.size(), 1u);
}

class PictureWatchTest : public EffectCommandTest {
 protected:
  FakeDebugWindow window;
  void SetUp() override {
    EffectCommandTest::SetUp();
    engine::Services().SetTools(&window);
    // Ids 2 and 5 fall inside the picture range used below and 40 lies outside it, so both watched
    // and unwatched ids are covered.
    engine::PictureWatchIds() = {2, 5, 40};
    context.mapEventId = 3, context.commonEventIndex = -1, context.line = 17;
  }
  void TearDown() override {
    // The watch list and the tools pointer outlive the fixture, so both are reset before the
    // window goes away.
    engine::PictureWatchIds().clear();
    engine::Services().SetTools(nullptr);
    EffectCommandTest::TearDown();
  }
  void RunPicture(const script::PictureOperands& args) {
    command = script::PictureCommand(args);
    context.currentCommand = &command;
    ASSERT_TRUE(RunPictureCommand(context));
  }
};

TEST_F(PictureWatchTest, WatchedIdsOfTheRangeGetOneLineEach) {
  script::PictureOperands show;
  show.flags = 0x50 | 0x1000000;  // source 5 shows nothing, yet the lines are written
  // The range 1..10 holds two watched ids, and the delay of 3 appears in the lines as D3.
  show.id = 1, show.lastId = 10, show.delay = 3;
  RunPicture(show);
  const std::string point = "\r\n     -->[MapEv3/17行]\r\n";
  EXPECT_EQ(window.text, "# PictureWatch=> 2 <New(D3)>" + point + "# PictureWatch=> 5 <New(D3)>" + point);
  window.text.clear();
  // Setting a common event in place of the map event switches the label in the line to the common
  // event's.
  context.mapEventId = -1, context.commonEventIndex = 4;
  // The range is given backwards, from 40 to 30, and still matches the watched id at its start
  // once.
  Run(script::EffectCommand(0, 0, 5, 40, 30, 0, 0, 0));
  EXPECT_EQ(window.text, "# PictureWatch=> 40 <Effect>\r\n     -->[ｺﾓﾝ4/17行]\r\n");
  window.text.clear();
  window.open = false;
  Run(script::EffectCommand(0, 0, 5, 40, 30, 0, 0, 0));
  EXPECT_TRUE(window.text.empty());
}

TEST_F(PictureWatchTest, AQueuedMoveKeepsItsLineUntilItRuns) {
  engine::Picture p;
  p.id = 5;
  p.erased = p.imagePending = false;
  engine::ThePictureList().pictures.push_back(p);
  // The picture was pushed into the list directly, so the index has to be rebuilt before the
  // engine can find it by id.
  engine::RebuildPictureIndex(engine::ThePictureList());
  host.point[1] = 8, host.point[2] = -1, host.point[3] = 2;
  engine::MovePicture(engine::ThePictureList().pictures[0], 10, 10, -1000000, -1000000, 15, 0, -1000000, -1000000,
                      -1000000, 0x1000000, 1, 0);
  ASSERT_EQ(engine::ThePictureList().pictures[0].queuedStrings.size(), 1u);
  // The queued text is stored without the closing line break that ends the lines written straight
  // to the window.
  EXPECT_EQ(engine::ThePictureList().pictures[0].queuedStrings[0][1],
            "# PictureWatch=> 5 <Move/D>\r\n     -->[MapEv8/2行]");
}

}  // namespace
