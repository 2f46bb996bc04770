// Everything that stands and moves on a map: the player, the party followers and every map
// event. Cells are half tiles, fine positions quarter pixels, times ticks of 1/60 s. The
// record, placing, graphics and the save record are here; the per-frame update and the steps
// in CharacterMovement.cpp, turning and pursuit in CharacterFacing.cpp, the route
// interpreter in MoveRoutes.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/GameStateInterfaces.h"
#include "engine/data/events/EventCommand.h"

struct SaveBuffer;

namespace engine {

// Longest overlay name a save holds, its zero included (the reader's buffer).
inline constexpr std::size_t kOverlayNameLimit = 260;
// Longest route the int16 step indexes can walk through.
inline constexpr std::size_t kMaxRunnableRouteCommands = 32767;

// Direction helpers (numpad codes).
inline std::int32_t DirectionDx(std::int32_t d, std::int32_t step) {
  if (d < 1) return 0;
  if (d % 3 == 0) return step;
  if ((d + 2) % 3 == 0) return -step;
  return 0;
}
inline std::int32_t DirectionDy(std::int32_t d, std::int32_t step) {
  if (d >= 1 && d <= 3) return step;
  if (d >= 7 && d <= 9) return -step;
  return 0;
}

MoveRouteRecord DefaultCharacterRoute();

class Game_Character : public GameCharacterAccess {
 public:
  Game_Character();
  virtual ~Game_Character() = default;
  Game_Character(const Game_Character&) = default;
  Game_Character& operator=(const Game_Character&) = default;

  // The page choice of a map event; nothing for other characters.
  virtual void SetupEventPage(std::int32_t keepPage) {}
  virtual bool IsEvent() const { return false; }
  // A step of the player (isPlayer set) in direction d; the player keeps it for its followers.
  virtual void RecordPlayerStep(std::int32_t d) { steppedThisFrame = 1; }

  void ApplyMovementSettings();
  // Unit 0 tiles, 1 half tiles. A place outside the map is reported (naming `point`, or the
  // running event when it is empty) and clamped into it; a looping axis wraps a negative place.
  // The place comes in 64 bits: a transfer's half tiles are doubled tiles, past int32 for far ones.
  void SetCharacterPosition(std::int64_t x, std::int64_t y, std::int32_t unit, const std::string& point = std::string());
  std::int32_t SetCharacterGraphic(const std::string& name);
  std::int32_t SetCharacterOverlayGraphic(const std::string& name, std::int32_t slot);
  // A route given by a command; false (and nothing changes) for a route too long to run.
  bool SetMoveRoute(const MoveRouteRecord& route);
  bool CheckCharacterMoving();
  bool IsCharacterBusy() const;
  std::int32_t GetCharacterScreenX(bool wrap) const;
  std::int32_t GetCharacterScreenY(bool wrap) const;
  std::int32_t GetCharacterScreenBaseY() const;
  bool HasGraphic() const { return !graphicFile.empty() || tileGraphic != -1; }
  bool IsJumping() const { return jumpTicksLeft > 0; }

  // Save record; the reader checks every field against the bytes left.
  void WriteCharacterToSave(SaveBuffer& save) const;
  bool ReadCharacterFromSave(SaveBuffer& save);

  // Movement (CharacterMovement.cpp).
  void UpdateCharacter();
  bool CanCharacterStep(std::int32_t x, std::int32_t y, std::int32_t direction) const;
  bool MoveCharacterDown(bool turn);
  bool MoveCharacterLeft(bool turn);
  bool MoveCharacterRight(bool turn);
  bool MoveCharacterUp(bool turn);
  bool MoveCharacterDownLeft(bool turn) { return MoveDiagonal(1, turn); }
  bool MoveCharacterDownRight(bool turn) { return MoveDiagonal(3, turn); }
  bool MoveCharacterUpLeft(bool turn) { return MoveDiagonal(7, turn); }
  bool MoveCharacterUpRight(bool turn) { return MoveDiagonal(9, turn); }
  // The turning step in any of the eight directions; false for others.
  bool MoveCharacterInDirection(std::int32_t d, bool turn);
  void StepBackward();
  std::int32_t JumpCharacter(std::int32_t dx, std::int32_t dy);
  void ShiftCharacterPosition(std::int32_t dx, std::int32_t dy);

  // Facing and pursuit (CharacterFacing.cpp).
  // Faces d unless the direction is fixed; a change of facing resets the idle ticks.
  void FaceDirection(std::int32_t d);
  // Any of the eight directions: the diagonals through their face operations.
  void FaceCode(std::int32_t d);
  void FaceDownLeft();
  void FaceUpLeft();
  void FaceUpRight();
  void FaceDownRight();
  void TurnClockwise();
  void TurnAnticlockwise();
  void TurnRandomly();
  void FaceRandomDirection();
  void FaceTowardPlayer();
  void FaceAwayFromPlayer();
  void FaceTowardOffset(std::int32_t dx, std::int32_t dy);
  void StepTowardPlayer();
  void StepAwayFromPlayer();
  bool StepTowardTarget(bool byCharacter, std::int32_t a, std::int32_t b);

  // What the variable IDs of characters read and write.
  std::int32_t PositionX() const override { return x; }
  std::int32_t PositionY() const override { return y; }
  void SetPositionX(std::int64_t halfTiles) override;
  void SetPositionY(std::int64_t halfTiles) override;
  std::int32_t Height() const override { return height; }
  void SetHeight(std::int32_t pixels) override { height = pixels; }
  std::int32_t ShadowNumber() const override { return pageOptions.empty() ? 0 : pageOptions[0]; }
  void SetShadowNumber(std::uint8_t shadow) override;
  std::int16_t Direction() const override { return direction; }
  void SetDirection(std::int16_t d) override { direction = d; }
  bool EightDirections() const override { return eightDirections != 0; }
  std::int32_t PixelOffsetX() const override { return pixelOffsetX; }
  std::int32_t PixelOffsetY() const override { return pixelOffsetY; }
  std::string GraphicName() const override { return graphicFile; }

  // Record, in the order of the design.
  std::string graphicFile;
  std::int32_t characterId = -2;
  std::int32_t x = 0, y = 0;
  std::int32_t fineX = 0, fineY = 0;
  std::int32_t tileGraphic = -1;
  std::int16_t opacity = 255;
  std::int16_t blendMode = 0;
  std::int16_t direction = 2;
  std::int16_t pattern = 1;
  std::int16_t standingPattern = 1;
  std::int16_t pageDirection = 2;
  std::int16_t graphicKind = 0;
  std::uint8_t routeDriven = 0;
  std::uint8_t passThrough = 0;
  std::uint8_t isPlayer = 0;
  std::uint8_t eightDirections = 0;
  std::uint8_t displayFlag = 0;
  std::uint8_t idleCountHold = 0;
  std::int16_t moveType = 0;
  std::int16_t moveSpeed = 3;
  std::int16_t animationSpeed = 2;
  std::int16_t moveFrequency = 6;
  std::int16_t patternStep = 0;
  std::int16_t patternBase = 1;
  std::int32_t idleTicks = 0;
  std::int32_t jumpTicksLeft = 0;
  std::int32_t jumpHalf = 0;
  std::int32_t waitTicks = 0;
  std::int32_t savedDirection = 0;
  MoveRouteRecord runningRoute = DefaultCharacterRoute();
  MoveRouteRecord savedRoute = DefaultCharacterRoute();
  // The command that gave the running route (map event, common event, line; the line -1 when
  // none is known, as after a load): the route's reports in later frames name it.
  std::array<std::int32_t, 3> routeGiver{-1, -1, -1};
  std::int16_t runningStep = 0;
  std::int16_t savedStep = 0;
  std::uint8_t walkingAnimation = 1;
  std::uint8_t steppingAnimation = 0;
  std::uint8_t directionFix = 0;
  std::uint8_t displayOption = 0;
  std::uint8_t idleCountKeep = 0;
  std::int32_t step = 1;
  std::uint8_t extendedHeight = 0;
  std::uint8_t wallSlide = 0;
  std::uint8_t pursuitSlide = 0;
  std::int16_t appearanceOverride = -1;
  std::uint8_t erased = 0;
  std::uint8_t ghost = 0;
  std::uint8_t steppedThisFrame = 0;
  std::uint8_t moving = 0;
  std::uint8_t movingBefore = 0;
  std::int32_t height = 0;
  std::vector<std::int32_t> valueList;
  std::array<std::int32_t, 5> effects{0, 0, 0, 1, 0};  // ints 1..5
  std::int32_t shakeAmplitudeX = 0, shakeAmplitudeY = 0;
  std::int32_t shakeCount = 0;
  std::int32_t shakeHalfPeriod = 1;
  std::int32_t shakeTimer = 0;
  std::int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  std::array<std::int32_t, 4> cycle{};  // value, period, counter, mode
  std::int32_t lastStepDirection = 0;
  std::uint8_t movingTwoAgo = 0;
  std::int32_t moveGrace = 0;
  std::vector<std::uint8_t> pageOptions = std::vector<std::uint8_t>(1, 0);
  std::vector<std::int32_t> trail;
  std::array<std::int32_t, 4> effects2{};  // ints 6..9
  std::vector<std::string> overlayNames;
  std::int32_t overlayEffect = 0;
  std::int32_t animateStanding = 0;
  std::int32_t overlaysChanged = 0;
  std::uint8_t effectByte = 0;
  void* sprite = nullptr;
  std::int32_t pixelOffsetX = 0, pixelOffsetY = 0;
  std::int32_t shifted = 0, cellChangedByShift = 0;
  std::int32_t shiftTotalX = 0, shiftTotalY = 0;
  std::int32_t shiftDeltaX = 0, shiftDeltaY = 0;
  std::array<std::int32_t, 4> deltaHistory{};
  std::vector<std::int32_t> shiftHistoryX, shiftHistoryY;
  std::uint8_t shiftRecorded = 0;
  double animationTime = 0.0;

 protected:
  // The view follows the player's move from the old fine position.
  void FollowShiftWithScroll(std::int32_t oldFineX, std::int32_t oldFineY);

 private:
  bool MoveStraight(std::int32_t d, bool turn);
  bool MoveDiagonal(std::int32_t d, bool turn);
  void MoveInPart(std::int32_t part, std::int32_t d);
  bool OffsetTest(bool horizontal);
  bool CanStepPass(std::int32_t x, std::int32_t y, std::int32_t d, bool firstPass) const;
  void SlideCharacter();
  void UpdateStandingAnimation();
  void AdvancePattern();
  void StepTowardAxis(bool horizontal, std::int32_t d);
  void StepAwayAxis(bool horizontal, std::int32_t d);
  void PursueDistance(std::int32_t dx, std::int32_t dy);
  // Keeps the map's row index of the events current after a change of y.
  void NoteRowChanged();
};

}  // namespace engine
