/*
 * Turns readable arguments into EventCommand records by packing small fields into integer words
 * and passing the integer and string lists to MakeCommand. The functions are independent and keep
 * no state: a script is whatever sequence the caller collects. Blocks are not completed
 * automatically, so the caller supplies the cases, the branch and loop ends and the matching
 * indents. MakeCommonEvent then closes the sequence with End, and LoadCommonEvents sends finished
 * events through the file writer and the game's reader.
 */
#include "tools/scripts/ScriptWriter.h"

#include "engine/event/EventCommandCodes.h"
#include "tools/eventdata/EventDataWriter.h"

namespace script {

EventCommand Operation(std::int32_t target, std::int32_t x, std::int32_t y, Assign assign,
                       Calc calc, std::int32_t flags, std::int32_t count, std::int8_t indent) {
  // The flags use bits outside 8 to 15, so the three parts do not overlap. Assign kAdd with Calc
  // kTimes and kYLiteral gives 0x100 | 0x2000 | 0x8 = 0x2108.
  const std::int32_t packed = flags | (static_cast<std::int32_t>(assign) << 8) |
                              (static_cast<std::int32_t>(calc) << 12);
  std::vector<std::int32_t> args{target, x, y, packed};
  // Without kRun the count is dropped and the command has four arguments.
  if (flags & kRun) args.push_back(count);
  return MakeCommand(cmd::kVariableOperation, indent, args);
}

EventCommand CellOperation(std::int32_t type, std::int32_t data, std::int32_t field,
                           std::int32_t x, std::int32_t y, Assign assign, Calc calc,
                           std::int32_t flags, std::int8_t indent) {
  const std::int32_t packed = flags | (static_cast<std::int32_t>(assign) << 8) |
                              (static_cast<std::int32_t>(calc) << 12);
  // A fixed value fills the target's place, and the cell's type, data and field follow the packed
  // word. No count is added here, even if the flags contain kRun.
  return MakeCommand(cmd::kVariableOperation, indent, {1100000000, x, y, packed, type, data, field});
}

// After the count come three integers per condition, so condition i starts at argument 1 + 3 * i.
EventCommand NumberBranch(std::vector<Condition> conditions, std::int8_t indent) {
  std::vector<std::int32_t> args{static_cast<std::int32_t>(conditions.size())};
  for (const Condition& c : conditions) {
    args.push_back(c.left);
    args.push_back(c.right);
    // Bit 4 marks the right side as a literal: "= 5" has operator 2 and is stored as 0x12.
    args.push_back(c.op | (c.rightLiteral ? 0x10 : 0));
  }
  return MakeCommand(cmd::kNumberBranch, indent, args);
}

EventCommand StringBranch(std::vector<TextCondition> conditions, std::int8_t indent) {
  std::vector<std::int32_t> args{static_cast<std::int32_t>(conditions.size())};
  std::vector<std::string> texts;
  for (const TextCondition& c : conditions) {
    // The variable keeps its low 24 bits, bit 24 says that the right side is a variable, and the
    // operator sits from bit 28 up. "Contains" (2) adds 0x20000000. Shifting as unsigned avoids
    // overflow into the sign bit.
    args.push_back((c.left & 0xFFFFFF) | (c.rightVariable ? (1 << 24) : 0) |
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(c.op) << 28));
    // Added even when a variable is compared, so that text i still belongs to condition i.
    texts.push_back(c.right);
  }
  // A second loop, because the right-hand variables follow all the packed words: with n
  // conditions, that of condition i is argument 1 + n + i. Conditions that use text store 0 there.
  for (const TextCondition& c : conditions) args.push_back(c.rightVariable);
  return MakeCommand(cmd::kStringBranch, indent, args, texts);
}

EventCommand Case(std::int32_t value, std::int8_t indent) {
  return MakeCommand(cmd::kCase, indent, {value});
}
EventCommand OtherCase(std::int32_t value, std::int8_t indent) {
  return MakeCommand(cmd::kElseCase, indent, {value});
}
EventCommand BranchEnd(std::int8_t indent) { return MakeCommand(cmd::kBranchEnd, indent); }
EventCommand Loop(std::int8_t indent) { return MakeCommand(cmd::kLoop, indent); }
EventCommand CountedLoop(std::int32_t count, std::int8_t indent) {
  return MakeCommand(cmd::kCountedLoop, indent, {count});
}
EventCommand LoopEnd(std::int8_t indent) { return MakeCommand(cmd::kLoopEnd, indent); }
EventCommand Break(std::int8_t indent) { return MakeCommand(cmd::kBreak, indent); }
EventCommand Continue(std::int8_t indent) { return MakeCommand(cmd::kContinue, indent); }
EventCommand Label(const std::string& text, std::int8_t indent) {
  return MakeCommand(cmd::kLabel, indent, {}, {text});
}
EventCommand Jump(const std::string& text, std::int8_t indent) {
  return MakeCommand(cmd::kJumpToLabel, indent, {}, {text});
}
EventCommand Comment(const std::string& text, std::int8_t indent) {
  return MakeCommand(cmd::kComment, indent, {}, {text});
}
EventCommand Message(const std::string& text, std::int8_t indent) {
  return MakeCommand(cmd::kMessage, indent, {}, {text});
}

EventCommand Choice(std::vector<std::string> texts, std::int32_t cancelCase, std::int32_t flags,
                    std::int8_t indent) {
  // Four bits each for the number of choices, the cancel case and the flags: three texts, cancel
  // case 2 and flags 1 give 0x123. Sixteen texts would be counted as 0, so 15 is the limit.
  const std::int32_t packed = static_cast<std::int32_t>(texts.size() & 15) | ((cancelCase & 15) << 4) |
                              ((flags & 15) << 8);
  return MakeCommand(cmd::kChoice, indent, {packed}, texts);
}

EventCommand Wait(std::int32_t ticks, std::int8_t indent) {
  return MakeCommand(cmd::kWait, indent, {ticks});
}
EventCommand PassEnd(std::int8_t indent) { return MakeCommand(cmd::kEndOfPass, indent); }

namespace {

// Appends the parameters of a call to args and texts; the packed count and flag word.
std::int32_t PackCallParameters(const CallParameters& parameters, std::vector<std::int32_t>& args,
                                std::vector<std::string>& texts) {
  // Two numbers and one text start the word as 0x12; each count has four bits.
  std::int32_t packed = static_cast<std::int32_t>(parameters.numbers.size() & 15) |
                        static_cast<std::int32_t>((parameters.texts.size() & 15) << 4);
  for (std::int32_t value : parameters.numbers) args.push_back(value);
  for (std::size_t k = 0; k < parameters.texts.size(); ++k) {
    const CallParameters::Text& text = parameters.texts[k];
    if (text.byText) {
      // A literal text sets its own bit and takes no integer argument. With the number 5, one
      // literal text and then variable 9, the word is 0x1021 and only 5 and 9 are appended.
      packed |= 1 << (12 + k);
    } else {
      args.push_back(text.variable);
    }
    // A text given by variable leaves an empty string, which keeps the later texts at their index.
    texts.push_back(text.byText ? text.text : std::string());
  }
  if (parameters.receive) {
    // The receiver goes last, after a varying number of text variables; bit 24 announces it.
    packed |= 1 << 24;
    args.push_back(parameters.receiver);
  }
  return packed;
}

}  // namespace

EventCommand Call(std::int32_t target, const CallParameters& parameters, std::int8_t indent) {
  // The 0 reserves the place of the packed word, which is known only after the parameters have
  // been appended behind it.
  std::vector<std::int32_t> args{target, 0};
  // The first string stays empty, so parameter texts start at index 1, as they do in CallByName,
  // where the name takes index 0.
  std::vector<std::string> texts{""};
  args[1] = PackCallParameters(parameters, args, texts);
  return MakeCommand(cmd::kCall, indent, args, texts);
}

// Uses the same command code as Call, but the second argument is the page number instead of a
// packed word, and there are no strings.
EventCommand CallMapEvent(std::int32_t eventId, std::int32_t page, std::int8_t indent) {
  return MakeCommand(cmd::kCall, indent, {eventId, page});
}

EventCommand CloseChoice(std::int8_t indent) { return MakeCommand(cmd::kCloseChoice, indent); }
EventCommand CloseMessage(std::int8_t indent) { return MakeCommand(cmd::kCloseMessage, indent); }
EventCommand DebugText(const std::string& text, std::int8_t indent) {
  return MakeCommand(cmd::kDebugText, indent, {}, {text});
}
EventCommand ClearDebugText(std::int8_t indent) { return MakeCommand(cmd::kClearDebugText, indent); }

EventCommand CallByName(const std::string& name, const CallParameters& parameters, bool expandName,
                        std::int8_t indent) {
  // Unlike the numbered call, every text has its argument slot (0 for a literal text), so the
  // receiver always follows at 3 + numbers + texts.
  std::int32_t packed = static_cast<std::int32_t>(parameters.numbers.size() & 15) |
                        static_cast<std::int32_t>((parameters.texts.size() & 15) << 4) | (expandName ? 0x100 : 0);
  std::vector<std::int32_t> args{0, 0};
  std::vector<std::string> texts{name};
  args.insert(args.end(), parameters.numbers.begin(), parameters.numbers.end());
  for (std::size_t k = 0; k < parameters.texts.size(); ++k) {
    const CallParameters::Text& text = parameters.texts[k];
    if (text.byText) packed |= 1 << (12 + k);
    // With the number 5, a literal text and variable 9 the arguments are 0, the packed word, 5, 0,
    // 9, where Call would leave out the second 0.
    args.push_back(text.byText ? 0 : text.variable);
    texts.push_back(text.byText ? text.text : std::string());
  }
  if (parameters.receive) {
    packed |= 1 << 24;
    args.push_back(parameters.receiver);
  }
  args[1] = packed;
  return MakeCommand(cmd::kCommonEventByName, indent, args, texts);
}

EventCommand Download(const std::string& url, const std::string& target, std::int32_t flags,
                      std::int32_t resultVariable, std::int32_t options, const std::string& postData,
                      std::int8_t indent) {
  std::vector<std::int32_t> args{flags, resultVariable};
  if (options >= 0) args.push_back(options);
  std::vector<std::string> texts{url, target};
  // Post data is a third string only when present, so empty data gives the same command as none.
  if (!postData.empty()) texts.push_back(postData);
  return MakeCommand(cmd::kDownload, indent, args, texts);
}

EventCommand SystemCommand(std::int32_t sub, const std::string& text, std::int8_t indent) {
  return MakeCommand(cmd::kSystemCommand, indent, {sub}, {text});
}

EventCommand Reserve(std::int32_t target, std::int8_t indent) {
  return MakeCommand(cmd::kReserveCall, indent, {target});
}

EventCommand PictureCommand(const PictureOperands& o, std::int8_t indent) {
  return MakeCommand(cmd::kPicture, indent,
                     {o.flags, o.id, o.frames, o.divisionsX, o.divisionsY, o.pattern, o.opacity, o.x, o.y, o.zoom,
                      o.angle, o.textReference, o.colour, o.delay, o.lastId},
                     {o.name});
}

EventCommand EffectCommand(std::int32_t target, std::int32_t kind, std::int32_t frames, std::int32_t first,
                           std::int32_t last, std::int32_t a, std::int32_t b, std::int32_t c, const std::string& name,
                           std::int8_t indent) {
  // Target 1 with kind 3 packs to 0x31; bits beyond four for the target and eight for the kind are
  // cut off.
  return MakeCommand(cmd::kEffect, indent, {(target & 15) | ((kind & 255) << 4), frames, first, last, a, b, c}, {name});
}

EventCommand End() { return MakeCommand(cmd::kEndOfList); }

EventCommand DatabaseCell(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t field,
                          std::int32_t variableSide, std::int32_t op, bool read, std::vector<std::string> names) {
  // Reading from the User DB (selector 2) with operator 0 gives 0x1200.
  std::int32_t flags = ((op & 15) << 4) | ((selector & 15) << 8) | ((read ? 1 : 0) << 12);
  std::vector<std::string> texts{""};
  for (std::size_t i = 0; i < names.size() && i < 3; ++i) {
    // An empty name keeps its place among the strings but sets no bit. The names "" and "Bob" set
    // only 0x20000, for the data. Names after the third are ignored.
    if (!names[i].empty()) flags |= 0x10000 << i;
    texts.push_back(names[i]);
  }
  return MakeCommand(cmd::kDatabase, 0, {type, data, field, flags, variableSide}, texts);
}

CommonEvent MakeCommonEvent(std::vector<EventCommand> commands, std::int32_t returnValueId,
                            const std::string& name) {
  CommonEvent event;
  // The closing command is added here, so callers pass their list without it.
  commands.push_back(End());
  event.commands = std::move(commands);
  event.returnValueId = returnValueId;
  event.name = name;
  return event;
}

std::int32_t LoadCommonEvents(const std::vector<CommonEvent>& events) {
  // The image goes from the writer straight to the reader, whose result is returned unchanged. A
  // failure can therefore come from either side of the format.
  return ReadCommonEventImage(WriteCommonEventFileImage(events), "BasicData/CommonEvent.dat", CommonEvents());
}

}  // namespace script
