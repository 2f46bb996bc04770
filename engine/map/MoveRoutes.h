// Move routes: the command interpreter of a character's running route, the event's page
// route, the route checker, and the event's random and approaching movement.
#pragma once

#include <cstdint>

namespace engine {

class Game_Character;
class Game_Event;

void ExecuteMoveRouteStep(Game_Character& character);
void RunEventCustomRoute(Game_Event& event);
void CheckMoveRoute(const Game_Character& character);
void MoveRandomly(Game_Event& event);
void ApproachPlayer(Game_Event& event);
void EventRandomStep(Game_Event& event);
void EventStepTowardPlayer(Game_Event& event);
void EventStepForward(Game_Event& event);

// The shorter way across the edge of a looping axis: d replaced by d - span or d + span when
// that has a smaller magnitude (the first of equals wins).
std::int32_t LoopDistance(std::int32_t d, std::int32_t span, bool loops);

}  // namespace engine
