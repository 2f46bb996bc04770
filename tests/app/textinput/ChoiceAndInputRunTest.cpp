// What an author sets up around choices and text inputs, in a real player run on Direct3D 11
// (the sample's back end). A parallel common event presses the keys with the input
// simulation command: confirm while a choice waits, Escape or Enter while a text input waits.
// The main event asks for the second and then (beyond the three choices) the last choice as
// the one to start on, and reads system value 7 after each; it opens a text input it cancels,
// one into a number variable (the test types "12" into the field as the window hands typed
// characters to the library, the game confirms it), and one into a cell of no database
// (every store refused); it reads system value 39 after each, while the parallel
// event notes whether 39 read 1 while an input was open; last a key input waits for confirm
// into that cell. The game writes what it read into a file; the error log holds the refused
// stores, each naming the command that opened the input or waited for the key although the
// parallel event ran commands meanwhile.
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "tests/app/pictures/PictureRunSupport.h"

// Named: the program's sources are compiled as one unit.
namespace choice_input_run {

using namespace picture_run;

constexpr std::int32_t kSystem = 9000000;
// The game's normal variables (2000000 to 2000099 in the sample's data).
constexpr std::int32_t kPress = 2000010;  // what the parallel event presses: 1 confirm, 2 Escape, 3 Enter
constexpr std::int32_t kTypeThenEnter = 4;  // the test types, then sets kPress to 3
constexpr std::int32_t kChoiceA = 2000011, kChoiceB = 2000012;          // the choice made, 1..3
constexpr std::int32_t kRequestA = 2000013, kRequestB = 2000014;        // system value 7 after it
constexpr std::int32_t kSeenOpen = 2000015;                             // 39 read 1 during an input
constexpr std::int32_t kAfterCancel = 2000016, kAfterEnter = 2000017;   // 39 after each end
constexpr std::int32_t kNumber = 2000018;                               // the number input's target
constexpr std::int32_t kName = 3000005;                                 // the cancelled input's target
constexpr std::int32_t kRefusing = 1200000000;  // between the databases' cells: refuses every store

// A text input of up to 20 bytes into the target with the control word's further bits.
EventCommand TextInput(std::int32_t target, std::int32_t bits) {
  return MakeCommand(cmd::kStringOperation, 0, {target, 0x003 | bits, 20});
}
// The choice whose case sets the variable to the choice's number (1..3).
std::vector<EventCommand> ThreeChoices(std::int32_t made) {
  return {script::Choice({"One", "Two", "Three"}),
          script::Case(2),
          Set(made, 1, 1),
          script::Case(3),
          Set(made, 2, 1),
          script::Case(4),
          Set(made, 3, 1),
          script::BranchEnd()};
}

// Set (of the pictures' run support) copies a variable or a system value named as its value.
std::vector<EventCommand> MainEvent() {
  std::vector<EventCommand> c;
  // Choices: the request 1, then 7 with three choices.
  c.push_back(Set(kSystem + 7, 1));
  c.push_back(Set(kPress, 1));
  Append(c, ThreeChoices(kChoiceA));
  c.push_back(Set(kPress, 0));
  c.push_back(Set(kRequestA, kSystem + 7));
  c.push_back(Set(kSystem + 7, 7));
  c.push_back(Set(kPress, 1));
  Append(c, ThreeChoices(kChoiceB));
  c.push_back(Set(kPress, 0));
  c.push_back(Set(kRequestB, kSystem + 7));
  // A text input the player may cancel, cancelled with Escape.
  c.push_back(MakeCommand(cmd::kStringOperation, 0, {kName, 0, 0}, {"old"}));
  c.push_back(Set(kPress, 2));
  c.push_back(TextInput(kName, 0x1000));
  c.push_back(Set(kAfterCancel, kSystem + 39));
  c.push_back(Set(kPress, 0));
  // A number variable's input: the test types "12" and then asks for Enter.
  c.push_back(Set(kNumber, 99));
  c.push_back(Set(kPress, kTypeThenEnter));
  c.push_back(TextInput(kNumber, 0));
  c.push_back(Set(kAfterEnter, kSystem + 39));
  // An input whose every store is refused: reported as it opens and as it ends.
  c.push_back(TextInput(kRefusing, 0));
  c.push_back(Set(kPress, 0));
  // A key input that waits for confirm, into the same cell: reported as the key is stored.
  c.push_back(Set(kPress, 1));
  c.push_back(MakeCommand(cmd::kKeyInput, 0, {kRefusing, 0x090}));
  c.push_back(Set(kPress, 0));
  Append(c, Report("talk.txt",
                   "choices \\v[11] \\v[12] then \\v[13] \\v[14]\n"
                   "input \\v[15] \\v[16] \\v[17] number \\v[18] name [\\s[5]]",
                   1));
  // The event starts again when it ends: it waits instead until the player closes.
  Append(c, {script::Loop(), script::Wait(1, 1), script::LoopEnd()});
  return c;
}

// The parallel event: every third frame it presses what kPress asks for and notes whether
// system value 39 reads 1.
CommonEvent PresserEvent() {
  std::vector<EventCommand> c = {script::Loop()};
  const std::pair<std::int32_t, EventCommand> presses[] = {
      {1, MakeCommand(cmd::kInputSimulation, 2, {0x01})},                  // confirm
      {2, MakeCommand(cmd::kInputSimulation, 2, {0x10000000, 100 + 1})},   // Escape
      {3, MakeCommand(cmd::kInputSimulation, 2, {0x10000000, 100 + 28})},  // Enter
  };
  for (const auto& [value, press] : presses) {
    c.push_back(script::NumberBranch({{kPress, value, 2, true}}, 1));
    c.push_back(script::Case(1, 1));
    c.push_back(press);
    c.push_back(script::BranchEnd(1));
  }
  c.push_back(script::NumberBranch({{kSystem + 39, 1, 2, true}}, 1));
  c.push_back(script::Case(1, 1));
  c.push_back(Set(kSeenOpen, 1, 2));
  c.push_back(script::BranchEnd(1));
  c.push_back(script::Wait(2, 1));
  c.push_back(script::LoopEnd());
  CommonEvent event = script::MakeCommonEvent(c, -1, "presser");
  event.startByte = 0x03;  // parallel, always
  return event;
}

class ChoiceAndInputRun : public PictureRunFixture {};

TEST_P(ChoiceAndInputRun, DefaultChoicesAndTextInputsEndAsTheGameAsked) {
  GameSetup setup;
  setup.script = MainEvent();
  setup.otherEvents = {PresserEvent()};
  // The line of the refused input, which both of its reports name, and of the key input.
  const int refusedLine = LineOf(setup.script, cmd::kStringOperation, 1, kRefusing);
  ASSERT_GE(refusedLine, 0);
  const int keyLine = LineOf(setup.script, cmd::kKeyInput, 1, kRefusing);
  ASSERT_GE(keyLine, 0);
  FreshRun run;
  // Types "12" into the number variable's field as the window hands typed characters to the
  // library, and asks for Enter once the field holds them.
  bool typed = false;
  run.player.onPoll = [&](PictureRunPlayer&) {
    const int handle = ZeDod::GetTextInputState().ActiveHandle;
    if (GetVariable(kPress) != kTypeThenEnter || handle <= 0) return;
    if (!typed) {
      for (const char16_t unit : {u'1', u'2'}) ZeDod::PushInputChar(static_cast<WCHAR>(unit));
      typed = true;
      return;
    }
    char text[16] = {};
    if (ZeDod::GetKeyInputHandleTextBounded(text, sizeof text, handle) == 0 && std::string(text) == "12")
      SetVariable(kPress, 3);
  };
  const std::vector<zd_test::WindowPixels> shown = RunAndRead(setup, run.player, {{"talk.txt", "choice-and-input"}});
  ASSERT_EQ(shown.size(), 1u);
  // Request 1 starts on choice 2, request 7 of three on choice 3; each request holds for one
  // choice. The input read 1 while open, -1 after its cancel (its target keeps the empty text
  // the input started with), 0 after Enter; "12" went into the number variable as 12.
  EXPECT_EQ(ReadGameFile("talk.txt"),
            "choices 2 3 then 0 0\n"
            "input 1 -1 0 number 12 name []");
  const std::string refused = "Target 1200000000 Value 0  Variable operation: error, cannot assign\n"
                              "Process mark:[CommonEv 0 Line " +
                              std::to_string(refusedLine) + "] \n\n--------------------\n";
  // The key input's store (confirm gives 10) in a frame where the parallel event ran commands.
  const std::string keyRefused = "Target 1200000000 Value 10  Variable operation: error, cannot assign\n"
                                 "Process mark:[CommonEv 0 Line " +
                                 std::to_string(keyLine) + "] \n\n--------------------\n";
  EXPECT_EQ(ReadGameFile(engine::kErrorLogName), refused + refused + keyRefused);
  EXPECT_EQ(run.player.reports.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Direct3D11, ChoiceAndInputRun, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool>&) { return std::string("Direct3D11"); });

}  // namespace choice_input_run
