// Commands 101 and 102: the texts go to the message and choice windows through the system
// state, and the context waits until the window that it opened has closed.
#include <string>

#include "engine/text/TextUtil.h"
#include "engine/event/EventOutsideServices.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextExpansion.h"

namespace {

bool WindowBusy() {
  const EventSystemState& system = GetEventSystemState();
  return !system.pendingMessageText.empty() || !system.pendingChoiceData.empty();
}

void ShowMessageText(EventContext& context, const std::string& text) {
  EventSystemState& system = GetEventSystemState();
  context.waitingForWindow = 1;
  system.messageContext = &context;
  system.messageRequest = 1;
  system.pendingMessageText = text;
}

// After a message, a choice without any text leaves the context waiting: the message window's
// close releases it, into the cancel case stored here.
bool SetUpChoice(EventContext& context, const EventCommand& command, bool afterMessage) {
  EventSystemState& system = GetEventSystemState();
  const std::int32_t packed = command.args.size() > 1 ? command.args[1] : 0;
  system.closeChoiceRequest = 0;
  // The context stands on the choice command: the choice window's reports name it.
  system.choicePoint = {context.mapEventId, context.commonEventIndex, context.line};
  system.choiceCount = packed & 15;
  for (std::string& text : system.choiceTexts) text.clear();
  bool anyText = false;
  for (std::size_t k = 0; k < command.stringArgs.size(); ++k) {
    const std::string text = ExpandForContext(context, command.stringArgs[k]);
    system.pendingChoiceData.append(text);
    system.pendingChoiceData.push_back('\n');
    // The window has room for ten choices; further texts are passed to it in the data only.
    if (k < system.choiceTexts.size()) system.choiceTexts[k] = text;
    if (!text.empty()) anyText = true;
  }
  context.waitingForWindow = 1;
  system.cancelChoice = ((packed >> 4) & 15) - 2;
  system.choiceFlags = (packed >> 8) & 15;
  const std::size_t indent = static_cast<std::uint8_t>(command.indent) % context.branchState.size();
  if (!anyText) {
    system.closeChoiceRequest = 1;
    system.closeMessageRequest = 0;
    system.pendingChoiceData.clear();
    system.choiceContext = &context;
    system.choiceIndent = static_cast<std::int32_t>(indent);
    context.branchState[indent] = system.cancelChoice + 2;
    if (!afterMessage) context.waitingForWindow = 0;
    return false;
  }
  system.choiceIndent = static_cast<std::int32_t>(indent);
  system.choiceContext = &context;
  return true;
}

}  // namespace

bool RunMessageCommand(EventContext& context) {
  if (WindowBusy()) return false;
  EventSystemState& system = GetEventSystemState();
  const EventScreenSettings& screen = GetEventScreenSettings();
  const EventCommand& command = *context.currentCommand;
  const std::string source = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
  std::string text = ExpandTextValues(context.mapEventId, context.commonEventIndex, context.mapId,
                                      false, true, &screen.messageHead, &screen.messageTail, true,
                                      source);
  if (text.empty()) text.push_back(' ');
  ShowMessageText(context, text);
  system.lastMessageText = text;
  system.messageSetting = screen.messageSetting;
  system.messageOpenDelay = screen.messageOpenDelay;
  if (screen.clipboardMessages) GetEventOutsideServices().PutMessageOnClipboard(DecodeEscapeBytes(text));
  system.closeMessageRequest = 0;
  // The message window's reports name the message command, also when a choice follows it.
  system.messagePoint = {context.mapEventId, context.commonEventIndex, context.line};
  const EventCommandList& list = *context.commandList;
  const std::size_t next = static_cast<std::size_t>(context.line) + 1;
  if (next < list.size() && list[next].code() == cmd::kChoice) {
    ++context.line;
    system.messageWithChoice = 1;
    const EventCommand choice = list[next];
    if (!SetUpChoice(context, choice, true)) system.messageWithChoice = 0;
  }
  return true;
}

bool RunChoiceCommand(EventContext& context) {
  if (WindowBusy()) return false;
  GetEventSystemState().messageWithChoice = 0;
  const EventCommand choice = *context.currentCommand;
  SetUpChoice(context, choice, false);
  return true;
}
