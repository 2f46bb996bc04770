// The event commands that control events and move the party, its characters and the view:
// the variable operation+ (124), transfer and placement (130), event control (172-178),
// move routes (201, 202), the party (270), shake and scroll (280, 281). RegisterDataCommands
// installs them with the data commands.
#pragma once

#include <cstdint>

struct EventContext;

bool RunVariableOperationPlusCommand(EventContext& context);  // 124

bool RunTransferCommand(EventContext& context);            // 130
bool RunStopEventCommand(EventContext& context);          // 172
bool RunEraseEventCommand(EventContext& context);         // 173
bool RunReturnToTitleCommand(EventContext& context);      // 174
bool RunEndGameCommand(EventContext& context);            // 175 (does not return)
bool RunMoveRouteCommand(EventContext& context);           // 201
bool RunWaitForMovesCommand(EventContext& context);        // 202
bool RunPartyCommand(EventContext& context);               // 270
bool RunShakeCommand(EventContext& context);               // 280
bool RunScrollCommand(EventContext& context);              // 281
bool RunFreezeMapViewCommand(EventContext& context);      // 177
bool RunUnfreezeMapViewCommand(EventContext& context);    // 178

// The operator of command 124: c (op) v into result; false for an operator that stores
// nothing. +, - and x saturate; / and % take 0 as 1 and never trap.
bool CombineOperationPlus(std::int32_t op, std::int32_t c, std::int32_t v, std::int32_t& result);
// The test-play report of a position outside the map is shown once per run; tests start over.
void ResetOperationPlusReport();
// The party saved by command 270 is forgotten (a new game).
void ForgetSavedParty();
