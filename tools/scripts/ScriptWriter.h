// Writers of event scripts: the command records of the interpreter's commands with their
// operand packing, and the common-event file that carries them, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/EventCommand.h"

namespace script {

// Operators of the variable operation (bits 8-11) and its calculation (bits 12-15).
enum Assign : std::int32_t { kSet = 0, kAdd, kSub, kMul, kDiv, kRem, kMax, kMin, kAbs, kAngle, kSin, kCos };
enum Calc : std::int32_t { kPlus = 0, kMinus, kTimes, kOver, kModulo, kAnd, kRandom };

// Flag bits of the variable operation.
inline constexpr std::int32_t kClampDisplay = 0x1;
inline constexpr std::int32_t kRealMode = 0x2;
inline constexpr std::int32_t kXLiteral = 0x4;
inline constexpr std::int32_t kYLiteral = 0x8;
inline constexpr std::int32_t kTargetIndirect = 0x10;
inline constexpr std::int32_t kXIndirect = 0x20;
inline constexpr std::int32_t kYIndirect = 0x40;
inline constexpr std::int32_t kRun = 0x10000;

// target (assign) (x (calc) y); count further targets with kRun.
EventCommand Operation(std::int32_t target, std::int32_t x, std::int32_t y, Assign assign,
                       Calc calc = kPlus, std::int32_t flags = 0, std::int32_t count = 0,
                       std::int8_t indent = 0);
// The Variable DB cell form.
EventCommand CellOperation(std::int32_t type, std::int32_t data, std::int32_t field,
                           std::int32_t x, std::int32_t y, Assign assign, Calc calc = kPlus,
                           std::int32_t flags = 0, std::int8_t indent = 0);

struct Condition {
  std::int32_t left;
  std::int32_t right;
  std::int32_t op;  // 0 >, 1 >=, 2 =, 3 <=, 4 <, 5 !=, 6 AND
  bool rightLiteral = false;
};
EventCommand NumberBranch(std::vector<Condition> conditions, std::int8_t indent = 0);

struct TextCondition {
  std::int32_t left;        // string variable
  std::int32_t op;          // 0 =, 1 !=, 2 contains, 3 begins with
  std::string right;        // text, when rightVariable is 0
  std::int32_t rightVariable = 0;
};
EventCommand StringBranch(std::vector<TextCondition> conditions, std::int8_t indent = 0);

EventCommand Case(std::int32_t value, std::int8_t indent = 0);  // 401
EventCommand OtherCase(std::int32_t value, std::int8_t indent = 0);  // 420 (0: the else case)
EventCommand BranchEnd(std::int8_t indent = 0);                  // 499
EventCommand Loop(std::int8_t indent = 0);                       // 170
EventCommand CountedLoop(std::int32_t count, std::int8_t indent = 0);  // 179
EventCommand LoopEnd(std::int8_t indent = 0);                    // 498
EventCommand Break(std::int8_t indent = 0);                      // 171
EventCommand Continue(std::int8_t indent = 0);                   // 176
EventCommand Label(const std::string& text, std::int8_t indent = 0);  // 212
EventCommand Jump(const std::string& text, std::int8_t indent = 0);   // 213
EventCommand Comment(const std::string& text = "", std::int8_t indent = 0);  // 103
EventCommand Message(const std::string& text, std::int8_t indent = 0);      // 101
EventCommand Choice(std::vector<std::string> texts, std::int32_t cancelCase = 0,
                    std::int32_t flags = 0, std::int8_t indent = 0);        // 102
EventCommand Wait(std::int32_t ticks, std::int8_t indent = 0);              // 180
EventCommand PassEnd(std::int8_t indent = 0);                               // 1002

// The picture command 150: argument 1 is flags (operation in bits 0-3, source 4-7, blend
// 8-11, anchor 12-15, relative 16-19, zoom mode 20-23, range 24 ...), then arguments 2 to 15.
struct PictureOperands {
  std::int32_t flags = 0;
  std::int32_t id = 0;
  std::int32_t frames = 0;         // 3 (the last ID of a delay reset)
  std::int32_t divisionsX = 1;     // 4 (the delay of an erase)
  std::int32_t divisionsY = 1;     // 5
  std::int32_t pattern = 1;        // 6 (the last ID of an erase)
  std::int32_t opacity = 255;      // 7
  std::int32_t x = 0, y = 0;       // 8, 9
  std::int32_t zoom = 100;         // 10
  std::int32_t angle = 0;          // 11
  std::int32_t textReference = 0;  // 12
  std::int32_t colour = 0x646464;  // 13
  std::int32_t delay = 0;          // 14
  std::int32_t lastId = 0;         // 15
  std::string name;                // string argument 0
};
EventCommand PictureCommand(const PictureOperands& operands, std::int8_t indent = 0);  // 150

// The effect command 290: target (bits 0-3) and kind (bits 4-11), frames, the ID range or
// character reference, three parameters and a file name.
EventCommand EffectCommand(std::int32_t target, std::int32_t kind, std::int32_t frames, std::int32_t first,
                           std::int32_t last, std::int32_t a, std::int32_t b, std::int32_t c,
                           const std::string& name = "", std::int8_t indent = 0);

struct CallParameters {
  std::vector<std::int32_t> numbers;
  // Each text parameter: given as text (byText) or by a string variable.
  struct Text {
    bool byText = true;
    std::string text;
    std::int32_t variable = 0;
  };
  std::vector<Text> texts;
  bool receive = false;
  std::int32_t receiver = 0;
};
EventCommand Call(std::int32_t target, const CallParameters& parameters = {},
                  std::int8_t indent = 0);
EventCommand CallMapEvent(std::int32_t eventId, std::int32_t page, std::int8_t indent = 0);
EventCommand Reserve(std::int32_t target, std::int8_t indent = 0);  // 211
EventCommand End();                                                  // -1

// Window closes and the debug text of test play (104, 105, 106, 107).
EventCommand CloseChoice(std::int8_t indent = 0);
EventCommand CloseMessage(std::int8_t indent = 0);
EventCommand DebugText(const std::string& text, std::int8_t indent = 0);
EventCommand ClearDebugText(std::int8_t indent = 0);
// Common-event call by name or ".common" file (300), with the parameters of Call; expandName
// expands the name's value references.
EventCommand CallByName(const std::string& name, const CallParameters& parameters = {},
                        bool expandName = false, std::int8_t indent = 0);
// Download (260): flags (1 no file, 2 wait), the result variable, and the option bits
// (omitted when negative: the command then has three integer arguments).
EventCommand Download(const std::string& url, const std::string& target, std::int32_t flags,
                      std::int32_t resultVariable, std::int32_t options = -1,
                      const std::string& postData = "", std::int8_t indent = 0);
// System command (10001): 14 restart, 16 folder, 17 screenshot, 18 copy, 20 tile images.
EventCommand SystemCommand(std::int32_t sub, const std::string& text, std::int8_t indent = 0);

// Database cell operation 250: selector 0 Variable DB, 1 System DB, 2 User DB; write
// (cell (op) variable side) or read (variable side (op) cell); names, when given, replace
// type, data and field.
EventCommand DatabaseCell(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t field,
                          std::int32_t variableSide, std::int32_t op, bool read,
                          std::vector<std::string> names = {});

// A common event with the commands (the closing -1 is added).
CommonEvent MakeCommonEvent(std::vector<EventCommand> commands, std::int32_t returnValueId = -1,
                            const std::string& name = "");

// Writes the events as CommonEvent.dat and reads the file into the game's list: 1 when read.
std::int32_t LoadCommonEvents(const std::vector<CommonEvent>& events);

}  // namespace script
