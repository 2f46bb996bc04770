// The one reporter of game-side errors, the error log Game_ErrorLog.txt and the texts that
// say where an error happened (the running event and the chain of events that called it).
#pragma once

#include <string>

#include "engine/core/EngineWorld.h"

namespace engine {

inline constexpr const char* kErrorLogName = "Game_ErrorLog.txt";

// Logs the three texts, shows them over the frozen screen and waits for the confirm key or a
// click. Dropped while the game state is being replaced or no game is running.
void ReportError(bool flushSaves, std::string message, std::string detail, std::string point);
// Whether ReportError takes a report now (a game runs and its state is not being replaced).
bool ErrorReportsTaken();

std::string ProcessingPointText();
std::string EventCallTrace(const EventContextInfo* context, bool upward);

bool DeleteErrorLog();
// Appends one line; false when the log could not be opened (the existing log is kept).
bool AppendErrorLog(const std::string& text);

void SetDebugTextFont(double scale);

}  // namespace engine
