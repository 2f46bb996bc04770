#include "tests/engine/event/InterpreterTestSupport.h"

namespace {

using namespace script;

class CallCommandsTest : public InterpreterTest {};

TEST_F(CallCommandsTest, ParametersAndReturnValuesThroughNestedCalls) {
  // 0 calls 1 with (5, v1) and "t\v[1]"; 1 stores its sum into self 10 and returns it;
  // 1 calls 2, which returns a text into 1's self string 6.
  CallParameters toOne;
  toOne.numbers = {5, 2000001};
  toOne.texts = {{true, "t\\v[1]", 0}};
  toOne.receive = true;
  toOne.receiver = 1600003;  // the caller's own self variable 3
  CallParameters toTwo;
  toTwo.receive = true;
  toTwo.receiver = 1600006;  // a self string of the caller
  Load({
      MakeCommonEvent({Call(500001, toOne), Operation(2000002, 1600003, 0, kSet)}),
      MakeCommonEvent({Operation(1600010, 1600000, 1600001, kSet, kPlus), Call(500002, toTwo)}, 10),
      MakeCommonEvent({Comment()}, 7),  // returns its self string 7
  });
  SetV(1, 7);
  SetStringVariable(15000207, nullptr, "from two");
  RunCommon(0);
  EXPECT_EQ(GetVariable(15000100), 5);
  EXPECT_EQ(GetVariable(15000101), 7);
  EXPECT_EQ(GetStringVariable(15000105), "t7");
  EXPECT_EQ(GetVariable(15000003), 12);
  EXPECT_EQ(V(2), 12);  // the value came back before the caller's next command
  EXPECT_EQ(GetStringVariable(15000106), "from two");
  EXPECT_TRUE(reports.empty());
}

TEST_F(CallCommandsTest, RelativeTargetsAreClamped) {
  std::vector<CommonEvent> events;
  for (int i = 0; i < 160; ++i) events.push_back(MakeCommonEvent({Operation(2000000, i, 0, kSet)}));
  events[60] = MakeCommonEvent({Call(600000)});
  events[150] = MakeCommonEvent({Call(600000)});
  Load(events);
  RunCommon(60);
  EXPECT_EQ(V(0), 0);
  SetV(0, -1);
  RunCommon(150);
  EXPECT_EQ(V(0), 50);
}

TEST_F(CallCommandsTest, SelfCallIsRefusedAbove500Levels) {
  // The event counts its levels and calls itself without end.
  Load({MakeCommonEvent({Operation(2000000, 1, 0, kAdd), Call(600100), Operation(2000001, 1, 0, kAdd)}, -1, "deep")});
  RunCommon(0);
  EXPECT_EQ(V(0), 502);  // depths 0 .. 501 ran; the call of depth 501 was refused
  EXPECT_EQ(V(1), 502);  // every level went on after its call
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].detail, "コモンイベント 0 [deep]");
}

TEST_F(CallCommandsTest, MapEventChainsAreBoundedToo) {
  FakeMapEvent event;
  event.id = 4;
  event.pages = {{Operation(2000000, 1, 0, kAdd), CallMapEvent(-1, 0), End()}};
  map.events = {event};
  EventContext context;
  EventCommandList list = {CallMapEvent(4, 0), End()};
  StartEventContext(context, &list, -1, -1);
  for (int i = 0; i < 5 && !context.Idle(); ++i) Frame(context);
  EXPECT_TRUE(context.Idle());
  EXPECT_EQ(V(0), 501);
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(CallCommandsTest, MissingTargetsReportOnlyInTestPlay) {
  FakeMapEvent event;
  event.id = 1;
  event.pages = {{End()}};
  map.events = {event};
  Load({MakeCommonEvent({Call(500009), CallMapEvent(1, 3), CallMapEvent(8, 0)})});
  for (bool test : {false, true}) {
    testPlay = test;
    reports.clear();
    RunCommon(0);
    EXPECT_EQ(reports.size(), test ? 3u : 0u);
  }
  EXPECT_EQ(reports[0].detail, "存在しないコモンEv9を呼び出そうとしました");
  EXPECT_EQ(reports[1].detail, "存在しないマップEv1,ページ3を呼び出そうとしました");
}

TEST_F(CallCommandsTest, ReturnIntoMapEventSelfWithoutMapEvent) {
  CallParameters parameters;
  parameters.receive = true;
  parameters.receiver = 1100003;
  Load({MakeCommonEvent({Call(500001, parameters)}), MakeCommonEvent({}, 0)});
  RunCommon(0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].message.find("=> 1100003"), std::string::npos);
}

TEST_F(CallCommandsTest, ReservationsRunOnTheIdleMainContext) {
  Load({MakeCommonEvent({Reserve(500001), Reserve(500002)}), MakeCommonEvent({Operation(2000001, 1, 0, kAdd)}),
        MakeCommonEvent({Operation(2000002, 1, 0, kAdd)})});
  EventContext main;
  ResetEventContext(main, 1);
  GetEventSystemState().reservedCommonEvent = 0;
  for (int i = 0; i < 3; ++i) Frame(main);
  EXPECT_EQ(V(1), 0);  // replaced by the second reservation
  EXPECT_EQ(V(2), 1);
  // A reservation of a missing event starts nothing.
  GetEventSystemState().reservedCommonEvent = 99;
  Frame(main);
  EXPECT_TRUE(main.Idle());
  EXPECT_EQ(GetEventSystemState().reservedCommonEvent, -1);
}

TEST_F(CallCommandsTest, MainContextStartsRequestedMapEventsAndAutoStartEvents) {
  FakeMapEvent touched;
  touched.id = 2;
  touched.startRequest = true;
  touched.pages = {{Operation(2000000, 1, 0, kAdd), End()}};
  map.events = {touched};
  CommonEvent automatic = MakeCommonEvent({Operation(2000001, 1, 0, kAdd)});
  automatic.startByte = 0x21;  // auto start while v5 = 1
  automatic.conditionVariable = 2000005;
  automatic.conditionValue = 1;
  Load({automatic});
  EventContext main;
  ResetEventContext(main, 1);
  ASSERT_EQ(main.autoStartCommonEvents.size(), 1u);
  Frame(main);
  EXPECT_EQ(V(0), 1);
  EXPECT_FALSE(map.events[0].startRequest);
  EXPECT_EQ(map.events[0].turns, 1);
  EXPECT_EQ(map.events[0].restores, 1);  // turned back when it ended
  Frame(main);
  EXPECT_EQ(V(1), 0);
  SetV(5, 1);
  Frame(main);
  EXPECT_GE(V(1), 1);
}

}  // namespace
