// A map event as it lives on the current map: a character built from the map file's event
// record, with the page in force, its command list, its own parallel context, its start
// request and its erase fade.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data/maps/MapData.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventMapAccess.h"
#include "engine/map/GameCharacter.h"

namespace engine {

// The trigger of an event page.
enum EventTrigger : std::int32_t {
  kTriggerConfirm = 0,
  kTriggerAutorun = 1,
  kTriggerParallel = 2,
  kTriggerPlayerTouch = 3,
  kTriggerEventTouch = 4,
};

class Game_Event : public Game_Character, public MapEventAccess {
 public:
  // An event without a record: map -1, no pages (a save with more events than the map).
  Game_Event();
  Game_Event(std::int32_t mapId, const MapEvent& record);

  void SetupEventPage(std::int32_t keepPage) override;
  // The interpreter's view of the event.
  std::int32_t Id() const override { return characterId; }
  bool StartRequest() const override { return startRequest != 0; }
  void SetStartRequest(bool on) override { startRequest = on ? 1 : 0; }
  bool Erased() const override { return EraseOrdered(); }
  std::int32_t PageTrigger() const override { return trigger; }
  const EventCommandList& Commands() const override { return commands; }
  std::int32_t PageCount() const override { return static_cast<std::int32_t>(record.pages.size()); }
  const EventCommandList& PageCommands(std::int32_t page) const override;
  void SetupEventPage() override { SetupEventPage(1); }
  bool TurnedToPlayer() const override { return routeDriven != 0; }
  void SetTurnedToPlayer(bool on) override { routeDriven = on ? 1 : 0; }
  void SaveDirectionAndTurnTowardPlayer() override;
  void RestoreSavedDirection() override;
  bool IsEvent() const override { return true; }

  void UpdateEvent();
  bool IsEventWalkable() const;
  void RequestEventStart();
  void CheckEventTouchAt(std::int32_t tx, std::int32_t ty);
  void CheckEventTriggers();
  bool EventMoveInDirection(std::int32_t d, bool turn);
  bool EventMoveDown(bool turn) { return EventMoveInDirection(2, turn); }
  bool EventMoveLeft(bool turn) { return EventMoveInDirection(4, turn); }
  bool EventMoveRight(bool turn) { return EventMoveInDirection(6, turn); }
  bool EventMoveUp(bool turn) { return EventMoveInDirection(8, turn); }
  bool EventMoveDownLeft(bool turn) { return EventMoveInDirection(1, turn); }
  bool EventMoveDownRight(bool turn) { return EventMoveInDirection(3, turn); }
  bool EventMoveUpLeft(bool turn) { return EventMoveInDirection(7, turn); }
  bool EventMoveUpRight(bool turn) { return EventMoveInDirection(9, turn); }
  bool EraseOrdered() const { return eraseLength != -1; }
  // The collision ranges of the page in force (option bytes 1 and 2).
  std::int32_t RangeX() const;
  std::int32_t RangeY() const;

  std::int32_t mapId = -1;
  std::vector<EventContext> contexts;
  std::int32_t currentPage = -1;
  std::int32_t appliedPage = -1;
  // Assigned from the record whenever a page is taken up; nothing reads it before that.
  EventPage pageCopy{EventPage::Unfilled{}};
  std::int32_t trigger = 0;
  std::uint8_t startRequest = 0;
  MapEvent record;
  EventCommandList commands;
  std::int32_t eraseRemaining = -1;
  std::int32_t eraseLength = -1;
  std::int32_t eraseOpacity = 0;
};

}  // namespace engine
