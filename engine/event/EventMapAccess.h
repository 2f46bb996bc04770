// What the interpreter needs of the map manager and its characters. The map manager plugs
// its object in here; until it does, the interpreter runs against a map without events.
#pragma once

#include <cstdint>

#include "engine/data/events/EventCommand.h"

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

// The map manager as the interpreter sees it. The base is the map without events.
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
