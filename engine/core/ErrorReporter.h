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

// The place reports name while the scope lives, for work that goes on outside the turn of the
// event that asked for it (a route given by a command, a download's result): the map event,
// common event and line given (-1 none). A running context that stands there is the one that
// asked and stays (its call chain is shown too); any other is put aside. Both come back after.
class ReportPointScope {
 public:
  ReportPointScope(int mapEvent, int commonEvent, int line);
  ~ReportPointScope();
  ReportPointScope(const ReportPointScope&) = delete;
  ReportPointScope& operator=(const ReportPointScope&) = delete;

 private:
  const EventContextInfo* keptContext_;
  int keptEvent_, keptCommon_, keptLine_;
};

bool DeleteErrorLog();
// Appends one line; false when the log could not be opened (the existing log is kept).
bool AppendErrorLog(const std::string& text);

void SetDebugTextFont(double scale);

}  // namespace engine
