// The tools around a game: the download command's transfer and the debug window of test
// play. The base is a player without them: nothing downloads, no debug window opens.
#pragma once

#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

class ToolServices : public SubsystemServices {
 public:
  virtual void PollDownload() { Note("PollDownload"); }
  virtual void AbortDownload() { Note("AbortDownload"); }
  virtual void RemoveDownloadFolder() { Note("RemoveDownloadFolder"); }
  virtual bool DebugWindowOpen() { return false; }
  virtual void OpenDebugWindow() { Note("OpenDebugWindow"); }
  virtual void CloseDebugWindow() { Note("CloseDebugWindow"); }
  virtual void RefreshDebugWindow() { Note("RefreshDebugWindow"); }
  virtual void AppendDebugLogText(const std::u16string& text) { Note("AppendDebugLogText"); }
};

}  // namespace engine
