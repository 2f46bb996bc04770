// The state that the interpreter shares with the message and choice windows, the screen
// and the text input: the fields of the system state that the run loop and the message,
// choice and call commands read and write, the screen settings that the message and
// expansion code reads, and the open text input of the string command. The windows and the
// start-up read and fill these records in place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

struct EventContext;

// The message and choice windows close through CloseMessage / CloseChoice of the window side.
struct EventSystemState {
  std::string pendingMessageText;
  std::string pendingChoiceData;
  std::int32_t messageRequest = 0;
  EventContext* messageContext = nullptr;
  std::string lastMessageText;
  std::uint8_t messageWithChoice = 0;
  std::int32_t choiceCount = 0;
  std::int32_t cancelChoice = 0;
  std::int32_t choiceFlags = 0;
  std::int32_t choiceIndent = -1;
  EventContext* choiceContext = nullptr;
  std::array<std::string, 10> choiceTexts;
  std::uint8_t closeChoiceRequest = 0;
  std::uint8_t closeMessageRequest = 0;
  std::int32_t reservedCommonEvent = -1;
  std::uint8_t mapTransferRequested = 0;
  std::int32_t mapTransferTarget = 0;
  std::uint8_t transitionRunning = 0;
  std::uint8_t transitionFlag = 0;
  std::uint8_t pendingCapture = 0;
  // The hold of a transfer's transition 2: while set, the transition stays on its first frame
  // (the old screen whole) and the player's keys do not move it. The owner is the context that
  // ran the transfer; its end (idle or destroyed) clears the hold.
  std::uint8_t transitionHold = 0;
  const EventContext* transitionHoldOwner = nullptr;
  // The screen state's message setting, recorded for each message.
  std::int32_t messageSetting = 0;
  // The processing point of the message (map event, common event, line).
  std::array<std::int32_t, 3> messagePoint{-1, -1, 0};
  // The same of the choice the choice window shows.
  std::array<std::int32_t, 3> choicePoint{-1, -1, 0};
  // The screen state's message open delay as it stood when the message was shown.
  std::int32_t messageOpenDelay = 0;
};

EventSystemState& GetEventSystemState();
// Sets the transition hold for the context that runs the transfer.
void HoldTransitionFor(const EventContext& context);
// Clears the hold when the context owns it (it ended its run or goes away).
void ReleaseTransitionHold(const EventContext& context);
// Whether the context's own transfer holds the transition: a held transition never makes its
// owner wait, or neither would ever end.
bool TransitionHeldBy(const EventContext& context);
// The object GetEventSystemState() answers: the screen's system state registers itself
// (its base is this record); null puts back the interpreter's own.
void SetEventSystemStateObject(EventSystemState* state);

// What the message, choice and expansion code reads of the screen state.
struct EventScreenSettings {
  std::string messageHead;  // the two message wrap texts
  std::string messageTail;
  std::int32_t messageSetting = 0;
  std::int32_t screenWidth = 640;
  bool clipboardMessages = false;  // ClipBoard_Use and MainText_to_ClipBoard both on
  std::int32_t messageOpenDelay = 0;
};
EventScreenSettings& GetEventScreenSettings();
// The object GetEventScreenSettings() answers: the running screen state registers itself
// (its base is this record); null puts back the interpreter's own.
void SetEventScreenSettingsObject(EventScreenSettings* settings);

// The text input that the string command opens: the input keys of the frame and the
// key-input string handles of the library, installed by the start-up; the flag and state
// that the string command and the text-input drawing share.
struct EventTextInputAccess {
  std::function<bool()> escapePressed;  // the Escape key went down in this frame
  std::function<bool()> otherEndInput;  // the further end-input flag of the input state
  std::function<int(int handle)> handleState;  // 0 typing, 1 confirmed, 2 cancelled
  std::function<std::string(int handle)> handleText;
  std::function<void(int handle)> freeHandle;
  std::uint8_t inputOpen = 0;  // the global text-input flag
  std::int32_t inputState = 0;  // 1 open, 0 confirmed, -1 cancelled
  // The context whose input is open (one at a time). Only it ends the input when it goes
  // away; a copy of it (a save's snapshot of the map) holds the handle but not the input.
  const EventContext* owner = nullptr;
};
EventTextInputAccess& GetEventTextInput();
