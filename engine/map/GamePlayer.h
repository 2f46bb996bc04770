// The character the user controls: moved by the direction keys, starting map events by touch
// and by the confirm key, keeping the view on itself and wrapping around looping maps. Its
// five followers (the world's follower list) walk behind it by replaying its step history.
#pragma once

#include <array>
#include <cstdint>

#include "engine/map/GameCharacter.h"

namespace engine {

// Start masks indexed by the page's trigger (0 confirm key, 1 autorun, 2 parallel, 3 player
// touch, 4 event touch).
using TriggerMask = std::array<std::uint8_t, 5>;

inline constexpr std::size_t kPartyFollowerCount = 5;

class Game_Player : public Game_Character {
 public:
  Game_Player();
  Game_Player(const Game_Player&) = default;
  Game_Player& operator=(const Game_Player&) = default;
  // A saved character record becomes the player's character part; the player's own state
  // stays.
  Game_Player& operator=(const Game_Character& character) {
    Game_Character::operator=(character);
    return *this;
  }

  // Once per frame: the input part (steps from the direction keys), the update part (motion,
  // followers, view, loop wrap, route, arrival check) and the confirm key.
  void UpdatePlayer(std::int32_t inputPhase, std::int32_t updatePhase);
  // Every follower onto the player; the trail refilled with 100 empty steps.
  void GatherPartyFollowers();
  // The view centred on the player standing on half-tile cell (x, y).
  // The view centred on the half-tile cell that placing a character at (x, y) gives.
  static void SetMapScrollCenter(std::int64_t x, std::int64_t y);

  void RecordPlayerStep(std::int32_t direction) override;
  void RecordPlayerShift(std::int32_t dx, std::int32_t dy);
  bool CanPlayerStep(std::int32_t x, std::int32_t y, std::int32_t direction) const;
  bool PlayerMoveDown(bool turn) { return PlayerMove(2, turn); }
  bool PlayerMoveLeft(bool turn) { return PlayerMove(4, turn); }
  bool PlayerMoveRight(bool turn) { return PlayerMove(6, turn); }
  bool PlayerMoveUp(bool turn) { return PlayerMove(8, turn); }

  // The start tests; true when an event was asked to start.
  bool CheckTouchAt(std::int32_t px, std::int32_t py, std::int32_t direction);
  bool CheckEventsAtPlayer(const TriggerMask& mask);
  bool CheckEventInFront(const TriggerMask& mask);
  void UpdatePartyFollowers();

  std::uint8_t changedCell = 0;
  // Set by the party command: the followers repeat this frame's step and shift instead of
  // following the trail.
  std::uint8_t parallelMode = 0;
  std::int32_t parallelStep = 0;

 private:
  bool PlayerMove(std::int32_t d, bool turn);
  bool InputAllowed() const;
  void RunInputPart();
  void RunUpdatePart(std::int32_t entryX, std::int32_t entryY, bool movingAtEntry);
  void WrapAroundLoopingMap();
};

// The followers of the world: five characters with IDs -3 to -7 that pass through and are
// ghosts.
void MakePartyFollowers();

}  // namespace engine
