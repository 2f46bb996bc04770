/*
 * Checks the input layer on the path it takes without DirectInput, where keys come from the
 * Windows key state and are read at most once per millisecond. Tests raise SDL key and button
 * events through the fixture, move its clock on with NextMillisecond, and then query the layer;
 * without that step a query still answers from the table already read. The later tests cover the
 * wheel, the cursor position, touch frames and the mouse button logs. Those work on the shared
 * device state or on host hooks, which some tests replace to act as a different window or Windows
 * version.
 */
#include <map>
#include <set>

#include "platform/input/DirectInputKeys.h"
#include "tests/ZeDodSource/Windows/ZdInputWin/InputFixture.h"

namespace ZeDod::test {
namespace {

using KeyboardTest = InputFixture;

TEST_F(KeyboardTest, FirstQueryOpensTheLayerAndReportsNothing) {
  EXPECT_EQ(IsInputOpen(), 0);
  // The key goes down before the layer is open, and the query one millisecond later still finds
  // it, so opening late does not lose a held key.
  Key(SDL_SCANCODE_Z, true);
  EXPECT_EQ(IsKeyDown(0x2C), 0) << "the opening query reports 0";
  EXPECT_EQ(IsInputOpen(), 1);
  NextMillisecond();
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  // Key numbers run from 0 to 255. The values just outside read as not pressed instead of indexing
  // past the table.
  EXPECT_EQ(IsKeyDown(-1), 0);
  EXPECT_EQ(IsKeyDown(256), 0);
  EXPECT_NE(FakeWindow::log.find("取得に失敗。DirectInput を使用しません。\n"), std::string::npos);
  EXPECT_NE(FakeWindow::log.find("入力関連の初期化をしました\n"), std::string::npos);
  // A second opening while open changes nothing.
  GetInputDeviceState().KeyStates[5] = 0x80;
  // The mark set in slot 5 shows that a repeated opening reports success without clearing the key
  // table.
  EXPECT_EQ(OpenInputDevices(), 0);
  EXPECT_EQ(GetInputDeviceState().KeyStates[5], 0x80);
}

// Keys whose number differs from their hardware number on the Windows key-state path: the
// Japanese layout's punctuation, Return on both Enter numbers, and keys the virtual-key
// table leaves out.
const std::map<SDL_Scancode, std::set<int>> kLayoutExceptions = {
    {SDL_SCANCODE_RETURN, {0x1C, 0x9C}},      {SDL_SCANCODE_RETURN2, {0x1C, 0x9C}},
    {SDL_SCANCODE_KP_ENTER, {0x1C, 0x9C}},
    {SDL_SCANCODE_EQUALS, {0x90}},            {SDL_SCANCODE_LEFTBRACKET, {0x91}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1A}},      {SDL_SCANCODE_BACKSLASH, {0x1B}},
    {SDL_SCANCODE_NONUSHASH, {0x1B}},         {SDL_SCANCODE_APOSTROPHE, {0x92}},
    {SDL_SCANCODE_GRAVE, {0x94}},             {SDL_SCANCODE_INTERNATIONAL1, {0x2B}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0x2B}},
};

// Hardware numbers whose virtual keys (F13 to F15, keypad equals, the media, browser and
// power keys) have no row in the library's virtual-key table: they always read 0 there.
const std::set<int> kOutsideTable = {0x64, 0x65, 0x66, 0x8D, 0x90, 0x95, 0x99, 0xA0, 0xA1, 0xA2,
                                     0xA4, 0xAE, 0xB0, 0xB2, 0xB3, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7,
                                     0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED};

// Every key SDL can report lands on the key numbers the library's virtual-key table gives
// its virtual key (Return on both Enter numbers; keys outside the table nowhere).
TEST_F(KeyboardTest, EveryScancodeReachesTheKeyNumbersOfItsVirtualKey) {
  OpenInputDevices();
  std::size_t count = 0;
  // The rows pair each scancode with its DirectInput number, which is the expected result unless
  // one of the two sets above says otherwise.
  const ZdScancodeDik* rows = ZdScancodeDikTable(&count);
  int checked = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto sc = static_cast<SDL_Scancode>(rows[i].scancode);
    SCOPED_TRACE(SDL_GetScancodeName(sc));
    Key(sc, true);
    // Each change needs a new millisecond before it can be seen, for the press here and again for
    // the release.
    NextMillisecond();
    std::set<int> down = DownKeys();
    Key(sc, false);
    NextMillisecond();
    EXPECT_TRUE(DownKeys().empty());
    // The order of these steps matters. The key's own number is the default, a number outside the
    // table empties the set, and a layout exception replaces whatever came before. F13, 0x64, ends
    // with an empty set; the grave key starts with 0x29 and ends with 0x94.
    std::set<int> expected = {rows[i].dik};
    if (kOutsideTable.count(rows[i].dik)) expected.clear();
    auto exception = kLayoutExceptions.find(sc);
    if (exception != kLayoutExceptions.end()) expected = exception->second;
    EXPECT_EQ(down, expected);
    if (!down.empty()) ++checked;
  }
  // Guards against passing with nothing tested: an empty table, or keys that reach no number at
  // all, would leave this count too low.
  EXPECT_GE(checked, 100);

  struct Case {
    SDL_Scancode sc;
    std::set<int> keys;
  };
  // Numbers written out by hand, so an error in the scancode table cannot confirm itself as it
  // could in the loop above. An empty set means the key must not show up anywhere.
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, {0x1C, 0x9C}},  {SDL_SCANCODE_KP_ENTER, {0x1C, 0x9C}},
      {SDL_SCANCODE_ESCAPE, {0x01}},        {SDL_SCANCODE_Z, {0x2C}},
      {SDL_SCANCODE_X, {0x2D}},             {SDL_SCANCODE_SPACE, {0x39}},
      {SDL_SCANCODE_UP, {0xC8}},            {SDL_SCANCODE_DOWN, {0xD0}},
      {SDL_SCANCODE_LEFT, {0xCB}},          {SDL_SCANCODE_RIGHT, {0xCD}},
      {SDL_SCANCODE_LSHIFT, {0x2A}},        {SDL_SCANCODE_RSHIFT, {0x36}},
      {SDL_SCANCODE_LCTRL, {0x1D}},         {SDL_SCANCODE_RCTRL, {0x9D}},
      {SDL_SCANCODE_LALT, {0x38}},          {SDL_SCANCODE_RALT, {0xB8}},
      {SDL_SCANCODE_F12, {0x58}},           {SDL_SCANCODE_KP_8, {0x48}},
      {SDL_SCANCODE_SEMICOLON, {0x27}},     {SDL_SCANCODE_APOSTROPHE, {0x92}},
      {SDL_SCANCODE_INTERNATIONAL3, {0x7D}}, {SDL_SCANCODE_LANG5, {0x94}},
      {SDL_SCANCODE_PRINTSCREEN, {0xB7}},   {SDL_SCANCODE_PAUSE, {0xC5}},
      {SDL_SCANCODE_F13, {}},               {SDL_SCANCODE_KP_EQUALS, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.sc));
    Key(c.sc, true);
    NextMillisecond();
    EXPECT_EQ(DownKeys(), c.keys);
    Key(c.sc, false);
    NextMillisecond();
  }
}

// Held, pressed (down now, not at the last poll) and released over a run of polls, one
// poll per millisecond, as the engine derives them from GetAllKeyStates.
TEST_F(KeyboardTest, HeldPressedAndReleasedOverASequenceOfEvents) {
  OpenInputDevices();
  struct Step {
    std::vector<std::pair<SDL_Scancode, bool>> events;
    std::set<int> held, pressed, released;
  };
  // Each row lists the events before one poll, then the keys held, newly pressed and released at
  // that poll.
  const Step steps[] = {
      {{{SDL_SCANCODE_Z, true}}, {0x2C}, {0x2C}, {}},
      {{}, {0x2C}, {}, {}},
      {{{SDL_SCANCODE_UP, true}, {SDL_SCANCODE_LSHIFT, true}}, {0x2C, 0xC8, 0x2A}, {0xC8, 0x2A}, {}},
      {{{SDL_SCANCODE_Z, false}}, {0xC8, 0x2A}, {}, {0x2C}},
      {{{SDL_SCANCODE_Z, true}, {SDL_SCANCODE_Z, false}}, {0xC8, 0x2A}, {}, {}},  // too quick to see
      {{{SDL_SCANCODE_UP, false}, {SDL_SCANCODE_LSHIFT, false}}, {}, {}, {0xC8, 0x2A}},
  };
  // Starts empty, so a key held at the first poll counts as pressed.
  std::set<int> previous;
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(index++);
    // All events of a step are applied before the clock moves, so the poll sees only where they
    // end up.
    for (const auto& [sc, down] : step.events) Key(sc, down);
    NextMillisecond();
    std::set<int> held = DownKeys(), pressed, released;
    // Pressed is what is held now but was not before, and released the reverse. When Z goes up,
    // the previous set {0x2C, 0xC8, 0x2A} against {0xC8, 0x2A} gives 0x2C as released and nothing
    // as pressed.
    for (int k : held)
      if (!previous.count(k)) pressed.insert(k);
    for (int k : previous)
      if (!held.count(k)) released.insert(k);
    EXPECT_EQ(held, step.held);
    EXPECT_EQ(pressed, step.pressed);
    EXPECT_EQ(released, step.released);
    previous = held;
  }
}

TEST_F(KeyboardTest, TableIsReadOncePerMillisecond) {
  OpenInputDevices();
  Key(SDL_SCANCODE_Z, true);
  NextMillisecond();
  EXPECT_EQ(IsKeyDown(0x2C), 1);
  // Taken after a reading, so any rise from here on belongs to the queries below.
  int pumps = FakeWindow::pumps;
  Key(SDL_SCANCODE_Z, false);
  EXPECT_EQ(IsKeyDown(0x2C), 1) << "same millisecond: the table is current";
  EXPECT_EQ(FakeWindow::pumps, pumps);
  NextMillisecond();
  EXPECT_EQ(IsKeyDown(0x2C), 0);
  EXPECT_EQ(FakeWindow::pumps, pumps + 1) << "a new reading pumps the window messages first";
}

TEST_F(KeyboardTest, MouseButtonsInWindowsOrder) {
  OpenInputDevices();
  struct Case {
    Uint8 sdlButton;
    int bit;
  };
  // Windows order puts right at bit 2 and middle at bit 4, although SDL numbers middle 2 and right
  // 3.
  const Case cases[] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 4},
                        {SDL_BUTTON_X1, 8}, {SDL_BUTTON_X2, 16}};
  for (const auto& c : cases) {
    Button(c.sdlButton, true);
    NextMillisecond();
    EXPECT_EQ(GetMouseButtons(), c.bit);
    Button(c.sdlButton, false);
    NextMillisecond();
    EXPECT_EQ(GetMouseButtons(), 0);
  }
  GetInputHost().GetWindowsVersionCode = [] { return 0x105; };  // XP: no extra buttons
  // X1 and the left button are down together. A result of 1 shows that only the extra button is
  // masked out on this version.
  Button(SDL_BUTTON_X1, true);
  Button(SDL_BUTTON_LEFT, true);
  NextMillisecond();
  EXPECT_EQ(GetMouseButtons(), 1);
}

TEST_F(KeyboardTest, WheelHandsOutWholeNotchesAndKeepsTheRest) {
  struct Case {
    int units, steps, rest;
  };
  // A notch is 120 units. 250 gives 2 steps and leaves 10; -250 gives -2 and leaves -10, since the
  // division rounds toward zero and the rest keeps its sign. 119 gives no step and stays for later
  // movement to complete.
  const Case cases[] = {{250, 2, 10}, {-250, -2, -10}, {119, 0, 119}, {-120, -1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    FakeWindow::wheel = c.units;
    EXPECT_EQ(GetMouseWheelSteps(), c.steps) << c.units;
    EXPECT_EQ(FakeWindow::wheel, c.rest) << c.units;
  }
  // Without a window the layer counts on units of its own, which no wheel has moved: the
  // window's are not read.
  GetInputHost().WheelAccumulator = InputHost{}.WheelAccumulator;
  FakeWindow::wheel = 240;
  EXPECT_EQ(GetMouseWheelSteps(), 0);
}

TEST_F(KeyboardTest, MousePositionComesFromTheWindowSystem) {
  int x = -1, y = -1;
  // The host still has its default cursor hook, which puts the cursor at 0, 0, so both -1 values
  // must be overwritten.
  EXPECT_EQ(GetMousePosition(&x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // A cursor above or left of the origin has negative coordinates, and -5 must come through
  // without being clamped.
  GetInputHost().GetCursorScreenPos = [](int* px, int* py) {
    *px = 320;
    *py = -5;
    return 0;
  };
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, -5);
  // Either pointer may be null when the caller has no use for that coordinate.
  EXPECT_EQ(GetMousePosition(nullptr, nullptr), 0);
}

// Builds a frame from triples of id, x and y; the leading field of each point is set to 0.
TouchFrame Frame(std::initializer_list<std::array<int, 3>> points) {
  TouchFrame f{};
  for (const auto& p : points) f.Points[f.PointCount++] = {0, static_cast<DWORD>(p[0]), p[1], p[2]};
  return f;
}

TEST_F(KeyboardTest, TouchFramesTrackBegunEndedAndMainPoints) {
  InputDeviceState& s = GetInputDeviceState();
  // Two touches, ids 7 and 9. The first point in the frame becomes the main touch.
  TouchFrame first = Frame({{7, 10, 20}, {9, 30, 40}});
  OnTouchFrame(&first);
  EXPECT_EQ(s.TouchDownCount, 2) << "the first frame begins all its points";
  EXPECT_EQ(s.MainTouchId, 7);
  EXPECT_EQ(GetTouchPointCount(), 2);
  int x = 0, y = 0, id = 0;
  EXPECT_EQ(GetTouchPoint(1, &x, &y, &id), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(id, 9);
  // Valid indices are 0 and 1 with two points down. Both sides of that range return -1.
  EXPECT_EQ(GetTouchPoint(2, &x, &y, &id), -1);
  EXPECT_EQ(GetTouchPoint(-1, nullptr, nullptr, nullptr), -1);

  // Touches are matched by id, not by position in the frame: 9 has moved to the front but goes on,
  // 11 is new and 7 is gone. The begun points add up over frames, so 2 + 1 = 3.
  TouchFrame second = Frame({{9, 31, 41}, {11, 50, 60}});
  OnTouchFrame(&second);
  EXPECT_EQ(s.TouchDownCount, 3);
  EXPECT_EQ(s.TouchDown[2].Id, 11u);
  EXPECT_EQ(s.TouchUpCount, 1);
  EXPECT_EQ(s.TouchUp[0].Id, 7u);
  EXPECT_EQ(s.MainTouchId, 9) << "the main touch left: the first point takes over";
  EXPECT_EQ(s.MainTouchIndex, 0);

  TouchFrame none = Frame({});
  OnTouchFrame(&none);
  EXPECT_EQ(s.MainTouchId, -1);
  EXPECT_EQ(s.MainTouchIndex, -1);
  // The ended points add up as well: 7 from the second frame, then 9 and 11 from the empty one.
  EXPECT_EQ(s.TouchUpCount, 3);

  // With the three frames above this makes 203, more than the ring can hold. The count stays at
  // the ring size while each further frame replaces the oldest and moves the start on, which puts
  // it at 203 modulo the size.
  for (int i = 0; i < 200; ++i) OnTouchFrame(&none);
  EXPECT_EQ(s.TouchHistoryCount, kTouchRingSize);
  EXPECT_EQ(s.TouchHistoryStart, (3 + 200) % kTouchRingSize);
  EXPECT_EQ(OnTouchFrame(nullptr), -1);
}

TEST_F(KeyboardTest, ButtonLogFillsInMissedReleasesAndStopsWhenFull) {
  InputDeviceState& s = GetInputDeviceState();
  // The last argument is the kind: 0 for a press, 1 for a release.
  AppendMouseButtonEvent(1, 5, 6, 0);
  AppendMouseButtonEvent(1, 7, 8, 0);  // the release in between was missed
  // Two presses of one button leave three entries, because a release marked Synthetic at x -100 is
  // put between them. Readers can then rely on press and release taking turns for each button.
  ASSERT_EQ(s.ButtonLogCount, 3);
  EXPECT_EQ(s.ButtonLog[1].Kind, 1);
  EXPECT_EQ(s.ButtonLog[1].X, -100);
  EXPECT_EQ(s.ButtonLog[1].Synthetic, 1);
  EXPECT_EQ(s.ButtonLog[2].X, 7);
  AppendMouseButtonEvent(2, 1, 1, 1);
  EXPECT_EQ(s.ButtonLogCount, 4) << "a first release of another button needs no filler";
  // Even values of i press and odd ones release, so no fillers are added and the log fills from
  // these calls alone.
  for (int i = 0; i < 100; ++i) AppendMouseButtonEvent(4, i, i, i & 1);
  EXPECT_EQ(s.ButtonLogCount, kClickLogSize);
  for (int i = 0; i < 100; ++i) AppendMouseClick(1, i, i);
  EXPECT_EQ(s.ClickLogCount, kClickLogSize);
  // Entry 63 still holds the click with x 63, so clicks that come after the log is full are
  // dropped and do not overwrite earlier ones.
  EXPECT_EQ(s.ClickLog[63].X, 63);
}

}  // namespace
}  // namespace ZeDod::test
