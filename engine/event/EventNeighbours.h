// What the interpreter needs of the map manager and its characters, and of the message and
// choice windows and the system state. Those subsystems plug their objects in here; until
// they do, the interpreter runs against a map without events and a system state of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/data/events/EventCommand.h"

struct EventContext;

// One Game_Event of the current map.
class MapEventAccess {
 public:
  virtual ~MapEventAccess() = default;
  virtual std::int32_t Id() const = 0;
  virtual bool StartRequest() const = 0;
  virtual void SetStartRequest(bool on) = 0;
  virtual bool Erased() const = 0;
  // Trigger type of the current page (1 auto start, 2 parallel).
  virtual std::int32_t PageTrigger() const = 0;
  // The command list of the current page.
  virtual const EventCommandList& Commands() const = 0;
  // The pages of the event's map-event record.
  virtual std::int32_t PageCount() const = 0;
  virtual const EventCommandList& PageCommands(std::int32_t page) const = 0;
  // SetupEventPage: the event chooses its page again.
  virtual void SetupEventPage() = 0;
  // Turned-to-player flag, saved direction and the turn of an event that starts.
  virtual bool TurnedToPlayer() const = 0;
  virtual void SetTurnedToPlayer(bool on) = 0;
  virtual void SaveDirectionAndTurnTowardPlayer() = 0;
  // Gives back the saved direction (unless fixed or zero).
  virtual void RestoreSavedDirection() = 0;
};

// The map manager as the interpreter sees it.
class EventMapAccess {
 public:
  virtual ~EventMapAccess() = default;
  virtual std::int32_t CurrentMapId() { return 0; }
  // The page-refresh flag: set before every dispatched command; StartNextEvent re-tests the
  // event pages when it is set.
  virtual bool PageRefreshFlag() { return pageRefresh_; }
  virtual void SetPageRefreshFlag(bool on) { pageRefresh_ = on; }
  virtual void RefreshEventPages() { pageRefresh_ = false; }
  // Game_Events in the map manager's order.
  virtual std::int32_t EventCount() { return 0; }
  virtual MapEventAccess* EventAt(std::int32_t index) { return nullptr; }
  // The event of that ID on the current map (the map's event list); null when none.
  virtual MapEventAccess* FindEvent(std::int32_t id) { return nullptr; }
  // Whether a character reference names an existing character whose move route runs.
  virtual bool CharacterRouteRunning(std::int32_t ref) { return false; }
  // The player, a follower or any map event moves by a move route.
  virtual bool AnyRouteRunning() { return false; }
  // One of the map's two remaining-scroll counters is above 0.
  virtual bool ScrollRemaining() { return false; }

 private:
  bool pageRefresh_ = false;
};

void SetEventMapAccess(EventMapAccess* access);  // null: the map without events
EventMapAccess& GetEventMapAccess();

// The fields of the system state that the run loop, the message, choice and call commands
// read and write. The message and choice windows close through CloseMessage / CloseChoice
// of the window side.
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
  // The screen state's message setting, recorded for each message.
  std::int32_t messageSetting = 0;
  // The processing point of the message (map event, common event, line).
  std::array<std::int32_t, 3> messagePoint{-1, -1, 0};
};

EventSystemState& GetEventSystemState();

// What the message, choice and expansion code reads of the screen state.
struct EventScreenSettings {
  std::string messageHead;  // the two message wrap texts
  std::string messageTail;
  std::int32_t messageSetting = 0;
  std::int32_t screenWidth = 640;
  bool clipboardMessages = false;  // ClipBoard_Use and MainText_to_ClipBoard both on
};
EventScreenSettings& GetEventScreenSettings();

// The picture file name of a picture ID ("<<NotFound>>" when none); the picture list
// installs its own lookup.
std::string PictureFileName(std::int32_t pictureId);
void SetPictureFileNameLookup(std::string (*lookup)(std::int32_t));
// The clipboard of message texts; the window side installs it.
void SetMessageClipboardSink(void (*sink)(const std::string&));
void PutMessageOnClipboard(const std::string& text);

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
  std::int32_t inputState = 0;  // 0 confirmed, -1 cancelled
};
EventTextInputAccess& GetEventTextInput();
