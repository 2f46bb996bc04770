// The tools around a game: the download command's transfer and the debug window of test
// play. The base is a player without them: nothing downloads, no debug window opens.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/SubsystemServices.h"

namespace engine {

class ToolServices : public SubsystemServices {
 public:
  // The download command's request: the URL, the target below the game folder, whether the
  // body goes to no file, the variable that receives it as text (0 or less: none), the
  // calling event's wait flag (1 while the job runs, 0 when it ends; may be null), POST and
  // its data, and whether the body text comes in the game language's code page. False only
  // while another download runs; a refused request still answers true.
  virtual bool StartDownload(const std::string& url, const std::string& target, bool noFile,
                             std::int32_t resultVariable, std::int32_t* waitFlag, bool usePost,
                             const std::string& postData, bool convertFromCodePage) {
    Note("StartDownload");
    return true;
  }
  // The event that asks for the next download (its map event, common event and map), whose
  // values the body text is expanded with, and the line of its command, which the reports
  // raised as the result is stored name.
  virtual void SetDownloadOwner(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                                std::int32_t line) {
    Note("SetDownloadOwner");
  }
  // The event context whose wait flag the running download holds went away (Drop: the end of
  // the download then writes nothing) or moved (Move: the end writes the flag where it lives).
  virtual void DropDownloadWaitFlag(std::int32_t* flag) { Note("DropDownloadWaitFlag"); }
  virtual void MoveDownloadWaitFlag(std::int32_t* from, std::int32_t* to) { Note("MoveDownloadWaitFlag"); }
  virtual void PollDownload() { Note("PollDownload"); }
  virtual void AbortDownload() { Note("AbortDownload"); }
  virtual void RemoveDownloadFolder() { Note("RemoveDownloadFolder"); }
  virtual bool DebugWindowOpen() { return false; }
  virtual void OpenDebugWindow() { Note("OpenDebugWindow"); }
  virtual void CloseDebugWindow() { Note("CloseDebugWindow"); }
  virtual void RefreshDebugWindow() { Note("RefreshDebugWindow"); }
  virtual void AppendDebugLogText(const std::u16string& text) { Note("AppendDebugLogText"); }
  // Empties the debug window's text (the debug-text clear command).
  virtual void ClearDebugLogText() { Note("ClearDebugLogText"); }
};

}  // namespace engine
