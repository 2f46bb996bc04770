// The engine's mask-screen operations and their log (World().maskLog): image draws and fills
// are recorded since the last fill, so that after the device lost the mask screen the same
// mask is rebuilt by replaying them.
#pragma once

#include <string>

#include "engine/core/MaskOperationLog.h"

namespace engine {

// What the log asks of the library's mask screen and of the game folder. The base is a
// player without a mask screen: nothing loads and nothing is drawn.
class MaskHost {
 public:
  virtual ~MaskHost() = default;
  // A mask image file (the full path); -1 when it cannot be loaded.
  virtual int LoadMaskFile(const std::string& path) { return -1; }
  virtual void DeleteMask(int handle) {}
  virtual void DeleteAllMasks() {}
  virtual bool GetMaskSize(int handle, int& width, int& height) { return false; }
  virtual void DrawMaskData(int x, int y, int handle, int mode) {}
  virtual void PaintMaskScreen(int value) {}
  virtual void AllocateMaskScreen() {}
  virtual void ReleaseMaskScreen() {}
  virtual void SetMaskScreenUse(int flag) {}
  // 1, or 2 for the doubled 320 x 240 screen.
  virtual int DrawScale() { return 1; }
  // The game folder and the data folder below it, each with its trailing separator.
  virtual std::string GameFolder() { return std::string(); }
  virtual std::string DataFolder() { return std::string(); }
  // The path-length check of game files (it reports a path that is too long itself).
  virtual void CheckPathLength(const std::string& path) {}
  // The missing-file report: its two texts (looked up by the host) and the name.
  virtual void ReportMissingMask(const std::string& name) {}
};

MaskHost& TheMaskHost();
void SetMaskHost(MaskHost* host);  // nullptr returns to the base

MaskOperationLog& TheMaskLog();

// op -1: a fill with value (drops everything before it); op 1: an image draw at its final
// (x, y) with mode value and the file name; other ops record nothing.
void RecordMaskOperation(int op, int x, int y, int value, const std::string& name);
// Deletes the loaded mask images; when the mask screen exists fills it with 0 and logs that.
void ClearMaskScreen();
// Forgets the loaded mask images only (the start of a new game).
void ClearMaskImages();
// Draws a mask file onto the mask screen (created on first use). Mode 0 or 1 is the combine
// mode; other modes draw nothing and give mode - 1. centred 1 centres the image on (x, y).
int DrawMaskImage(int x, int y, int mode, int centred, const std::string& name);
// Fills the whole mask screen and logs the fill.
void LogPaintMaskScreen(int value);
// 0 and -1 turn drawing through the mask off, 1 on; 0 while the mask screen does not exist.
int LogSetMaskScreenUse(int value);
// Rebuilds the mask screen from the log (after the device was restored).
void ReplayMaskOperations();

}  // namespace engine
