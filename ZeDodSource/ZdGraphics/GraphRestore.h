// Graph restore after a device loss: every graph with a reload source gets its pixels again.
#pragma once

namespace ZeDod {

using GraphRestoreFunction = void (*)();

// Stores the restore function, RestoreAllGraphs for null.
void SetGraphRestoreCallback(GraphRestoreFunction function);
// 1 when a function other than RestoreAllGraphs is set.
int HasGraphRestoreCallback();
// Runs the restore function with asynchronous loading off, then re-creates the fonts.
void RunGraphRestore();
void RestoreAllGraphs();
// The number of image decodes the last RestoreAllGraphs made (tests).
int GetGraphRestoreDecodeCount();

}  // namespace ZeDod
