/*
 * Runs the transfer, move route, party, shake and scroll commands through the event interpreter
 * and checks the traces they leave: the transfer request in the engine's world state, the
 * recording map's log, the party's graphics and overlays, and variables. Small builders make
 * single commands from their argument words, and the fixtures clear state that outlives a test,
 * such as a pending request or the saved party. Table cases compare the whole log, so an extra
 * call fails as well as a missing one. Tests of waiting count or step frames, and let a following
 * command set variable 1 to show when the context got past the wait.
 */
#include <memory>

#include "engine/event/commands/MapCommands.h"
#include "tests/engine/event/commands/MapCommandTestSupport.h"

namespace datacmdtest {
namespace {

// Placed after a command that may wait: V(1) keeps its old value until the context gets this far.
EventCommand SetV1Literal(std::int32_t value) {
  return script::Operation(kVar + 1, value, 0, script::kSet, script::kPlus, script::kXLiteral);
}
// The arguments are the target (-1 for the player), x, y, the map (-1 for the current one) and an
// optional flag word, where bit 0 means half tiles and the transition starts at bit 4.
EventCommand Transfer(std::vector<std::int32_t> args) { return MakeCommand(cmd::kTransfer, 0, args); }

class TransferCommandTest : public MapCommandTest {
 protected:
  void SetUp() override {
    MapCommandTest::SetUp();
    // The request lives in the world state and outlasts a test; one left pending would make the
    // next transfer wait.
    engine::World().transfer = {};
  }
  engine::MapTransferRequest& Request() { return engine::World().transfer; }
};

TEST_F(TransferCommandTest, PlayerTargets) {
  struct Case {
    std::vector<std::int32_t> args;
    std::int32_t map;
    // 64 bits, because tile 1 << 30 doubles to 2147483648, one more than int32 holds.
    std::int64_t x, y;
  };
  SetV(1, -2);
  // Used both as x and as the map in one row: x becomes 4 x 2 = 8 half tiles, while the map number
  // stays 4.
  SetV(2, 4);
  // Tiles whose half tiles leave int32: the request carries them whole, for the clamp.
  SetV(3, 1 << 30);
  // As a tile this doubles to -4294967296, and INT32_MAX to 4294967294. The last row gives both
  // extremes as half tiles, so they must arrive undoubled.
  SetV(4, INT32_MIN);
  SetV(5, INT32_MAX);
  SetV(6, -(1 << 30));
  const Case cases[] = {
      {{-1, 3, 4, -1}, 3, 6, 8},                // tiles doubled, current map
      {{-1, 3, 4, -1, 0x01}, 3, 3, 4},          // half tiles
      {{-1, 3, 4, 8, 0x00}, 8, 6, 8},           // flags present, tiles
      {{-1, kVar + 2, 1, kVar + 2}, 4, 8, 2},   // values through variables
      {{kVar + 1, 3, 4, 8}, 3, 6, 8},           // a variable holding -2: current map only
      {{-1, kVar + 3, kVar + 4, -1}, 3, 2147483648LL, -4294967296LL},
      {{-1, kVar + 5, kVar + 6, -1}, 3, 4294967294LL, -2147483648LL},
      {{-1, kVar + 5, kVar + 4, -1, 0x01}, 3, 2147483647LL, -2147483648LL},
  };
  for (const Case& c : cases) {
    // Each row starts with no request pending; otherwise its transfer would wait for the one
    // before and the old values would be compared.
    Request() = {};
    GetEventSystemState() = EventSystemState();
    RunFrames({Transfer(c.args)});
    EXPECT_TRUE(Request().requested);
    EXPECT_EQ(Request().map, c.map) << c.args[0];
    EXPECT_EQ(Request().x, c.x) << c.args[0];
    EXPECT_EQ(Request().y, c.y) << c.args[0];
    // The request names its command, for a report of a place outside the map when it is done.
    EXPECT_EQ(Request().point, "[point]") << c.args[0];
    EXPECT_EQ(GetEventSystemState().mapTransferTarget, c.map);
  }
  EXPECT_TRUE(map.log.empty()) << "the player is not placed directly";
}

TEST_F(TransferCommandTest, SystemDatabasePlaceReadsThroughVariables) {
  DatabaseType& places = GetSystemDatabase().types[7];
  places.fieldCodes = {1000, 1001, 1002};
  places.records.assign(3, DatabaseDataRecord{{0, 0, 0}, {}, {}});
  places.records[2].numbers = {kVar + 7, 5, 6};
  SetV(7, 12);
  // Target -10001 takes the place from the database record named by the second argument. Record 2
  // holds map, x and y: the map is read through variable 7 as 12, and tiles 5 and 6 become half
  // tiles 10 and 12.
  RunFrames({Transfer({-10001, 2, 0, 0})});
  EXPECT_TRUE(Request().requested);
  EXPECT_EQ(Request().map, 12);
  EXPECT_EQ(Request().x, 10);
  EXPECT_EQ(Request().y, 12);
  // A place held in variables at the ends of int32, doubled without loss.
  places.records[1].numbers = {3, kVar + 8, kVar + 9};
  SetV(8, INT32_MIN);
  SetV(9, INT32_MAX);
  Request() = {};
  GetEventSystemState() = EventSystemState();
  RunFrames({Transfer({-10001, 1, 0, 0})});
  EXPECT_EQ(Request().x, -4294967296LL);
  EXPECT_EQ(Request().y, 4294967294LL);
}

TEST_F(TransferCommandTest, PlacementOfOtherCharacters) {
  // Naming the key is enough to create event 5; event 77 stays absent for the case below.
  map.events[5];
  SetV(1, -1);
  SetV(2, -1000);
  // -4 is party[2], as the party counts down from -2 for the leader.
  Run({Transfer({-4, 1, 2, 9})});                         // follower 2
  Run({Transfer({5, 1, 2, 9, 0x01})});
  Run({Transfer({77, 1, 2, 9})});                         // no such event
  Run({Transfer({kVar + 2, 1, 2, 9})});                   // -1000 and below: nothing
  Run({Transfer({kVar + 1, 1, 2, 9})});                   // -1 in a common event: no event
  // Other characters get the coordinates as written, with the unit passed beside them, whereas the
  // player's request is always in half tiles. Map 9 in the arguments has no effect here.
  EXPECT_EQ(map.log, (std::vector<std::string>{"place -4 1,2 tiles", "place 5 1,2 half"}));
  EXPECT_FALSE(Request().requested);
}

TEST_F(TransferCommandTest, SecondTransferWaitsUntilTheFirstIsCarriedOut) {
  ASSERT_EQ(script::LoadCommonEvents({script::MakeCommonEvent(
                {Transfer({-1, 1, 1, 7}), Transfer({-1, 2, 2, 8})})}),
            1);
  EventContext context;
  StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
  engine::StartUpState().FrameTicks = 1;
  // Four frames give the second transfer time to overwrite the request if it did not wait. Map 7
  // still standing there shows that it did.
  for (int frame = 0; frame < 4; ++frame) {
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
  EXPECT_EQ(Request().map, 7) << "the second request waits";
  EXPECT_FALSE(context.Idle());
  // The frame update carries the transfer out: the new map is current, the request done.
  Request().requested = false;
  map.mapId = 7;
  for (int frame = 0; frame < 3 && !context.Idle(); ++frame) {
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  }
  EXPECT_TRUE(Request().requested);
  EXPECT_EQ(Request().map, 8);
  EXPECT_EQ(Request().x, 4);
}

TEST_F(TransferCommandTest, TransitionOnlyWithItsBits) {
  struct Transitions : FieldServices {
    std::vector<bool> started;
    void StartTransferTransition(bool hold) override { started.push_back(hold); }
  } transitions;
  SetMapCommandServices(&transitions);
  map.events[5];
  // The values 0 to 3 in bits 4 and 5. Value 1 starts a transition without hold and 2 one with
  // hold, while 0 and 3 start none, which leaves exactly {false, true}.
  for (std::int32_t flags : {0x00, 0x10, 0x20, 0x30}) Run({Transfer({5, 1, 1, 0, flags})});
  // Without a flag word there is no transition either.
  Run({Transfer({5, 1, 1, 0})});
  EXPECT_EQ(transitions.started, (std::vector<bool>{false, true}));
}

// The hold of transition 2 belongs to the context that ran the transfer: it lasts while that
// context runs, ends with its run (the end of its list, or the context going away), never
// makes that context wait, and follows the context when it moves.
TEST_F(TransferCommandTest, TheHeldTransitionBelongsToTheTransferringContextUntilItsRunEnds) {
  engine::StartUpState().FrameTicks = 1;
  // A reference to the live state, so the checks below see each change without fetching it again.
  const EventSystemState& system = GetEventSystemState();
  // The wait keeps the context running between its two transfers, which leaves frames in which
  // other contexts can run while the hold is on. The second transfer has no transition of its own,
  // and the 9 marks the end of the list.
  auto script = [](std::int32_t transition) {
    return script::MakeCommonEvent({Transfer({-1, 1, 1, -1, transition << 4}), script::Wait(5),
                                    Transfer({-1, 2, 2, -1, 0}), SetV1Literal(9)});
  };
  // Event 0 transfers with transition 2, event 1 with transition 1, event 2 only sets a value.
  ASSERT_EQ(script::LoadCommonEvents({script(2), script(1), script::MakeCommonEvent({SetV1Literal(3)})}), 1);
  ASSERT_EQ(CommonEvents().size(), 3u);
  auto start = [](EventContext& context, std::int32_t event) {
    StartEventContext(context, &CommonEvents()[static_cast<std::size_t>(event)].commands, -1, event);
  };
  auto frame = [](EventContext& context) {
    engine::World().commandsThisFrame = 0;
    RunEventContext(context);
  };
  {
    // The inner scope destroys this context before its list has ended, so it cannot disturb the
    // hold checked next.
    EventContext context;
    start(context, 1);
    frame(context);
    EXPECT_EQ(system.transitionHold, 0) << "transition 1 holds nothing";
  }
  // Event 1 left its request pending; event 0's first transfer would wait for it.
  Request().requested = false;
  EventContext context;
  start(context, 0);
  frame(context);
  ASSERT_EQ(system.transitionHold, 1);
  EXPECT_EQ(system.transitionHoldOwner, &context);
  // A running transition with the wait flag (command 160's) stops other contexts, never the
  // owner: its second transfer goes ahead while the held transition still runs.
  GetEventSystemState().transitionRunning = 1;
  GetEventSystemState().transitionFlag = 1;
  {
    EventContext other;
    // Event 2 needs only one command to set variable 1 to 3, so a V(1) of 0 after a frame means it
    // was stopped before that command.
    start(other, 2);
    frame(other);
    EXPECT_FALSE(other.Idle()) << "another context waits for the transition";
    EXPECT_EQ(V(1), 0);
  }
  EXPECT_EQ(system.transitionHoldOwner, &context) << "another context going away leaves the hold";
  // The first transfer counts as carried out, so only the running transition could still hold up
  // the second one.
  Request().requested = false;
  // Twelve frames leave room for the wait of 5 and the commands after it; the loop ends sooner
  // once the context is idle.
  for (int i = 0; i < 12 && !context.Idle(); ++i) frame(context);
  EXPECT_EQ(Request().x, 4) << "the owner's second transfer ran";
  EXPECT_EQ(V(1), 9);
  EXPECT_TRUE(context.Idle());
  EXPECT_EQ(system.transitionHold, 0) << "the end of the list ends the hold";
  EXPECT_EQ(system.transitionHoldOwner, nullptr);

  // A context that moves keeps its hold; destroyed while it runs, it lets the hold go.
  GetEventSystemState().transitionRunning = 0;
  Request().requested = false;
  // Held by pointers so that each context can be destroyed at a chosen moment.
  auto moving = std::make_unique<EventContext>();
  start(*moving, 0);
  frame(*moving);
  ASSERT_EQ(system.transitionHoldOwner, moving.get());
  // The hold is tied to a context's address, so the move has to hand it over. If the old context
  // still counted as owner, destroying it on the next line would end the hold.
  auto moved = std::make_unique<EventContext>(std::move(*moving));
  moving.reset();
  EXPECT_EQ(system.transitionHold, 1);
  EXPECT_EQ(system.transitionHoldOwner, moved.get());
  EXPECT_FALSE(moved->Idle());
  // The context is still in its wait here, so this covers the end by destruction and not by
  // reaching the end of the list.
  moved.reset();
  EXPECT_EQ(system.transitionHold, 0);
  EXPECT_EQ(system.transitionHoldOwner, nullptr);
}

// Builds a route of a single step with the given arguments. Flag 0x04 makes the command wait until
// the route is done.
EventCommand Route(std::int32_t ref, std::uint8_t flags, std::vector<std::int32_t> args) {
  EventCommand command = MakeCommand(cmd::kMoveRoute, 0, {ref});
  MoveRouteRecord route;
  route.routeFlags = flags;
  route.commands.push_back({1, args});
  command.editMoveRoutes().push_back(route);
  return command;
}

using MoveRouteCommandTest = MapCommandTest;

TEST_F(MoveRouteCommandTest, RoutesByEditVersion) {
  struct Case {
    std::int32_t version;
    bool pageAgain;
    std::string route;
  };
  map.events[3];
  SetV(4, 21);
  // With 316 the argument is read through variable 4 and gives 21. 317 does the same but also
  // makes the page call first. With 229 the argument goes into the route unread, as kVar + 4 =
  // 2000004.
  for (const Case& c : {Case{316, false, "route 3 21"}, Case{317, true, "route 3 21"},
                        Case{229, false, "route 3 2000004"}}) {
    GetBasicData().shortSettings[15] = static_cast<std::int16_t>(c.version);
    // Both records are emptied for each version, since the checks look at the first call and at
    // the complete log.
    map.calls.clear();
    map.log.clear();
    Run({Route(3, 0, {kVar + 4})});
    EXPECT_EQ(map.log, std::vector<std::string>{c.route}) << c.version;
    EXPECT_EQ(!map.calls.empty() && map.calls[0] == "page", c.pageAgain) << c.version;
  }
}

TEST_F(MoveRouteCommandTest, MissingCharacterAndTheImmediateStep) {
  Run({Route(9, 0, {1})});
  EXPECT_TRUE(map.log.empty());
  // A global flag, set only around this run and put back so that later tests do not get the
  // immediate step.
  engine::World().RouteNoWaitFlag = 1;
  Run({Route(-2, 0, {1})});
  engine::World().RouteNoWaitFlag = 0;
  EXPECT_EQ(map.log, std::vector<std::string>{"route -2 1 now"});
}

TEST_F(MoveRouteCommandTest, WaitsForTheFlaggedRouteAndForAllMoves) {
  // Each question uses up one frame, so the counts below hold only if the command asks once a
  // frame. The reference is compared first, so a question about another character uses up nothing.
  class RunningRoutes : public EventMapAccess {
   public:
    int framesLeft = 2;
    bool CharacterRouteRunning(std::int32_t ref) override { return ref == -2 && framesLeft-- > 0; }
    bool AnyRouteRunning() override { return framesLeft-- > 0; }
  } running;
  SetEventMapAccess(&running);
  // The route is reported running in frames 1 and 2; in frame 3 the answer is no and the value is
  // set, hence 3.
  EXPECT_EQ(RunFor({Route(-2, 0x04, {1}), SetV1Literal(5)}, 10), 3) << "two frames of the running route, then the rest";
  EXPECT_EQ(V(1), 5);

  // The first run counted this below zero, so it is set again: one frame of waiting and one to
  // finish make 2.
  running.framesLeft = 1;
  EXPECT_EQ(RunFor({MakeCommand(cmd::kWaitForMoves), SetV1Literal(6)}, 10), 2) << "waits while a route runs";
  EXPECT_EQ(V(1), 6);
}

// The low four bits of the word choose the operation: 0 clears a member, 1 inserts, 2 sets, 3
// removes by name and 4 leads to the special operations. Bit 0x100 takes the name from the
// reference instead of the text.
EventCommand Party(std::int32_t word, std::int32_t member = 0, const std::string& name = "",
                   std::int32_t reference = 0) {
  return MakeCommand(cmd::kParty, 0, {word, member, reference}, {name});
}
// The kind sits above the low four bits, so kind 7 gives the word 0x74.
EventCommand PartyOp(std::int32_t kind) { return Party(4 | (kind << 4)); }

class PartyCommandTest : public MapCommandTest {
 protected:
  void SetUp() override {
    MapCommandTest::SetUp();
    // The saved party is kept outside the fixture, so it is dropped before and after each test; a
    // restore could otherwise bring back another test's party.
    ForgetSavedParty();
  }
  void TearDown() override {
    ForgetSavedParty();
    MapCommandTest::TearDown();
  }
  // Places beyond the given names are emptied. Overlays are left alone, so a test sets them
  // separately.
  void SetParty(std::vector<std::string> names) {
    for (std::size_t i = 0; i < 6; ++i) map.party[i].graphic = i < names.size() ? names[i] : "";
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const FakeCharacter& c : map.party) out.push_back(c.graphic);
    return out;
  }
  // Takes member numbers from 1 as the commands do: member 1 is party[0].
  std::vector<std::string>& Overlays(std::size_t member) { return map.overlays[&map.party[member - 1]]; }
};

TEST_F(PartyCommandTest, InsertSetAndClear) {
  struct Case {
    std::vector<EventCommand> commands;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> start{"p", "a", "b", "c", "d", "e"};
  // The party starts full. An insert at 1 moves everyone down and pushes "e" out, an insert at 6
  // only replaces "e", and clearing member 2 leaves a gap that is not closed.
  const Case cases[] = {
      {{Party(1, 1, "n")}, {"n", "p", "a", "b", "c", "d"}},
      {{Party(1, 6, "n")}, {"p", "a", "b", "c", "d", "n"}},
      {{Party(2, 3, "n")}, {"p", "a", "n", "c", "d", "e"}},
      {{Party(0, 2)}, {"p", "", "b", "c", "d", "e"}},
      {{PartyOp(1)}, {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SetParty(start);
    Run(c.commands);
    EXPECT_EQ(Names(), c.expected);
  }
}

TEST_F(PartyCommandTest, InsertCarriesOverlaysAndANewMemberHasNone) {
  SetParty({"p", "a"});
  // The blank in the middle shows that the slots keep their positions when the list moves.
  Overlays(1) = {"hat", "", "cape"};
  // Overlays are stored by place, so the shift has to copy member 1's list to member 2 and then
  // empty the first; without that the new member would wear the hat and cape.
  Run({Party(1, 1, "n")});
  EXPECT_EQ(Names()[1], "p");
  EXPECT_EQ(Overlays(2), (std::vector<std::string>{"hat", "", "cape"}));
  EXPECT_TRUE(Overlays(1).empty());
}

TEST_F(PartyCommandTest, MemberNumbersOutsideTheParty) {
  struct Case {
    std::int32_t member;
    std::string message, detail;
  };
  // 0 and 7 are the nearest numbers outside 1 to 6. Each gives a single report and leaves the
  // party unchanged.
  for (const Case& c : {Case{0, "キャラ操作エラー：「0」人目以下の値が指定されました", "この指定は「1」人目以上でなければなりません"},
                        Case{7, "キャラ操作エラー：「7」人目以上の値が指定されました", "この指定は「6」人目以下でなければなりません"}}) {
    reports.clear();
    SetParty({"p", "a"});
    Run({Party(2, c.member, "n")});
    ASSERT_EQ(reports.size(), 1u) << c.member;
    EXPECT_EQ(reports[0].message, c.message);
    EXPECT_EQ(reports[0].detail, c.detail);
    EXPECT_EQ(Names(), (std::vector<std::string>{"p", "a", "", "", "", ""}));
  }
}

TEST_F(PartyCommandTest, RemoveByNameClearsMembersAndOverlays) {
  SetParty({"x", "a", "x", "b"});
  Overlays(2) = {"x", "y", "x"};
  // Members 1 and 3 are emptied without closing the gaps. In member 2's overlays, slots 1 and 3 go
  // blank; the last one drops off and the first remains to keep "y" in slot 2.
  Run({Party(3, 0, "x")});
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "a", "", "b", "", ""}));
  EXPECT_EQ(Overlays(2), (std::vector<std::string>{"", "y"}));
}

TEST_F(PartyCommandTest, CompactionSaveAndRestore) {
  SetParty({"", "a", "", "b"});
  Overlays(4) = {"hat"};
  // Kind 0 closes the gaps in order: "a" moves from place 2 to 1 and "b" from 4 to 2, taking its
  // overlay along.
  Run({PartyOp(0)});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "", "", "", ""}));
  EXPECT_EQ(Overlays(2), std::vector<std::string>{"hat"});
  EXPECT_TRUE(Overlays(4).empty());

  // Kind 7 saves and kind 1 clears everyone. The restore comes in a separate run, so the saved
  // party has to outlast the context that saved it.
  Run({PartyOp(7), PartyOp(1)});
  EXPECT_EQ(Names(), (std::vector<std::string>(6, "")));
  Run({PartyOp(8)});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "", "", "", ""}));
  EXPECT_EQ(Overlays(2), std::vector<std::string>{"hat"});

  ForgetSavedParty();
  Run({PartyOp(8)});
  EXPECT_EQ(Names(), (std::vector<std::string>(6, ""))) << "a restore before any save clears";
}

TEST_F(PartyCommandTest, NamesFromReferencesAndBackslashes) {
  const std::string code("\x01\x02\x01", 3);  // the internal code of a literal backslash
  // The literal holds two backslashes in a row, which the name keeps as one.
  SetS(2, "from\\\\var");
  SetV(3, 41);
  // Members 1 and 2 take their names from references, 3 and 4 from the text, where one backslash
  // code and two in a row both end as a single backslash.
  Run({Party(0x102, 1, "", kStr + 2), Party(0x102, 2, "", kVar + 3), Party(2, 3, "a" + code + "b"),
       Party(2, 4, "a" + code + code + "b")});
  EXPECT_EQ(Names()[0], "from\\var");
  EXPECT_EQ(Names()[1], "41") << "no string variable: the text of the value";
  EXPECT_EQ(Names()[2], "a\\b");
  EXPECT_EQ(Names()[3], "a\\b");
}

TEST_F(PartyCommandTest, PartySwitchesAndOpacity) {
  SetParty({"p"});
  Run({PartyOp(2), PartyOp(3), PartyOp(4), PartyOp(9), PartyOp(10), PartyOp(5), PartyOp(12)});
  // Seven operations give seven "shadows" lines, and five lines for gather, pause and follow stand
  // between them. The full comparison therefore also fixes the order of the refresh and the
  // switch.
  EXPECT_EQ(map.log, (std::vector<std::string>{"shadows", "gather", "shadows", "pause on", "shadows",
                                               "pause off", "shadows", "follow on", "shadows",
                                               "follow off", "shadows", "shadows"}));
  EXPECT_EQ(map.opacity[&map.party[5]], 0);
  Run({PartyOp(6)});
  EXPECT_EQ(map.opacity[&map.party[0]], 255);
}

// In 0x053 the lowest digit 3 and the next digit 5 are the first two values of the call, and the
// third digit selects axis 0 or 1, a stop with 2, or nothing with 3.
EventCommand Shake(std::int32_t word, std::int32_t frames) { return MakeCommand(cmd::kShake, 0, {word, frames}); }
// The lowest digit chooses between scrolling by a distance (0), back to the player (1), lock (2)
// and unlock (3). The next digit is the speed; 0x100 waits for the scroll and 0x200 gives the
// distance in pixels.
EventCommand ScrollBy(std::int32_t word, std::int32_t dx = 0, std::int32_t dy = 0) {
  return MakeCommand(cmd::kScroll, 0, {word, dx, dy});
}

using ShakeScrollTest = MapCommandTest;

TEST_F(ShakeScrollTest, ShakeAxesAndStop) {
  SetV(1, 30);
  Run({Shake(0x053, kVar + 1), Shake(0x123, 4), Shake(0x200, 0), Shake(0x300, 0)});
  EXPECT_EQ(map.log, (std::vector<std::string>{"shake 3 5 0 30", "shake 3 2 1 4", "stop shake"}));
}

TEST_F(ShakeScrollTest, ScrollDistancesInTilesOrPixels) {
  struct Case {
    std::int32_t word, dx, dy, tile;
    std::string expected;
  };
  // Distances past int32 in quarter pixels scroll the farthest int32 holds.
  SetV(1, INT32_MAX);
  SetV(2, INT32_MIN);
  SetV(3, 1 << 30);
  // Distances are passed on in quarter pixels: 2 pixels give 8, 2 tiles of 16 give 2 x 16 x 4 =
  // 128, and 3 tiles of 32 give 384. 1 << 30 pixels would be 4294967296 and stops at 2147483647.
  const Case cases[] = {
      {0x200, 2, 0, 16, "scroll 8 0 0"},
      {0x000, 2, 0, 16, "scroll 128 0 0"},
      {0x030, -1, 3, 32, "scroll -128 384 3"},
      {0x000, kVar + 1, kVar + 2, 16, "scroll 2147483647 -2147483648 0"},
      {0x200, kVar + 3, kVar + 2, 16, "scroll 2147483647 -2147483648 0"},
  };
  for (const Case& c : cases) {
    map.log.clear();
    map.tileSize = c.tile;
    Run({ScrollBy(c.word, c.dx, c.dy)});
    EXPECT_EQ(map.log, std::vector<std::string>{c.expected}) << c.word;
  }
}

TEST_F(ShakeScrollTest, ScrollBackToThePlayer) {
  struct Case {
    std::int32_t x, y;
    bool loopsX;
    std::string expected;
  };
  // Tile 32, screen 640 x 480, map 40 x 30, view at (400, 100): the target on an axis is
  // ((p + 1) x 32 - screen) x 2, clamped to 0 .. (map - screen) x 4 unless the axis loops.
  const Case cases[] = {
      {2, 2, false, "scroll -400 -100 0"},   // (96 - 640) x 2 and (96 - 480) x 2 clamped to 0
      {2, 2, true, "scroll -1488 -100 0"},   // x loops: -1088 - 400
      {30, 20, false, "scroll 304 284 0"},   // (992 - 640) x 2 = 704; (672 - 480) x 2 = 384
  };
  for (const Case& c : cases) {
    map.log.clear();
    map.tileSize = 32;
    map.width = 40;
    map.height = 30;
    map.loopsX = c.loopsX;
    // The command scrolls by a difference, so the view's position is subtracted from the target:
    // 704 - 400 = 304 and 384 - 100 = 284. The upper limits here, 2560 and 1920, are not reached.
    map.scroll[0] = 400;
    map.scroll[1] = 100;
    map.party[0].x = c.x;
    map.party[0].y = c.y;
    Run({ScrollBy(1)});
    EXPECT_EQ(map.log, std::vector<std::string>{c.expected}) << c.x;
  }
}

TEST_F(ShakeScrollTest, LockUnlockAndTheScrollWait) {
  class Scrolling : public EventMapAccess {
   public:
    int framesLeft = 2;
    bool ScrollRemaining() override { return framesLeft-- > 0; }
  } scrolling;
  // Operation 4 is unknown and leaves no line.
  Run({ScrollBy(2), ScrollBy(3), ScrollBy(4)});
  EXPECT_EQ(map.log, (std::vector<std::string>{"lock", "unlock"}));
  SetEventMapAccess(&scrolling);
  // The scroll remains for two questions, one a frame, and the third frame sets the value.
  EXPECT_EQ(RunFor({ScrollBy(0x100, 1, 0), SetV1Literal(5)}, 10), 3);
  EXPECT_EQ(V(1), 5);
}

}  // namespace
}  // namespace datacmdtest
