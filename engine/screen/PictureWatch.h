// The picture-watch lines of test play: while the debug window is open, every show, move,
// erase, delay reset and effect of a watched picture ID writes a line naming the command's
// processing point.
#pragma once

#include <set>
#include <string>

#include "engine/screen/Picture.h"

namespace engine {

// The watched picture IDs (the debug-text command registers them).
std::set<int>& PictureWatchIds();
// True while the debug window is open and at least one ID is watched.
bool PictureWatchActive();

// The line of a queued picture command: kind 0 shown, 1 moved, 2 erased (other kinds give no
// word); the processing point is the picture host's. Empty unless the picture is watched.
std::string PictureWatchLine(const Picture& picture, int kind);

// The line of a picture or effect command for one ID: the operation text (already looked up,
// with its delay part) and the command's processing point (-1 for none).
std::string PictureCommandWatchLine(int id, const std::string& operation, int mapEventId, int commonEventIndex,
                                    int line);
// The lines of a command over [first, last]: one per watched ID of the range, ascending.
void AppendCommandWatchLines(int first, int last, const std::string& operation, int mapEventId,
                             int commonEventIndex, int line);
// Appends a line to the debug window's text (backslash codes resolved, then "\r\n").
void AppendPictureWatchLine(const std::string& line);

}  // namespace engine
