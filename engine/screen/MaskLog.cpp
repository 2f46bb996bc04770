/*
 * Keeps a bitmap mask in step with a log from which it can be rebuilt. Fills and image draws go
 * through the replaceable host and are then recorded; a replay frees what the host holds, creates
 * the screen anew and repeats the entries in order. Images are loaded on demand by name and their
 * handles shared by draws and replays, while the log itself stores names, since handles do not
 * outlive a replay.
 */
#include "engine/screen/MaskLog.h"

#include "engine/core/EngineServices.h"
#include "engine/core/Paths.h"

namespace engine {

namespace {

// Stands in an entry's x to mark it as a fill, so no recorded draw may carry this x; DrawMaskImage
// enforces that.
constexpr int kFillMark = -9999;

MaskHost baseMaskHost;
MaskHost* maskHost = &baseMaskHost;

// Names from game data stay inside the game folder: a name below the data folder, or after
// "<<" a name below the game folder itself. Absolute paths and ".." are refused (empty path).
std::string MaskPath(const std::string& name) {
  MaskHost& host = TheMaskHost();
  const bool fromGameFolder = name.size() >= 2 && name.compare(0, 2, "<<") == 0;
  const std::string relative = fromGameFolder ? name.substr(2) : name;
  if (relative.empty() || !IsSafeFilePath(relative, 0)) return std::string();
  return host.GameFolder() + (fromGameFolder ? std::string() : host.DataFolder()) + relative;
}

// The handle of a mask file, loaded once; a missing or refused file is reported and kept as -1.
int MaskImage(const std::string& name) {
  MaskOperationLog& log = TheMaskLog();
  auto found = log.images.find(name);
  if (found != log.images.end()) return found->second;
  MaskHost& host = TheMaskHost();
  const std::string path = MaskPath(name);
  int handle = -1;
  if (!path.empty()) {
    host.CheckPathLength(path);
    handle = host.LoadMaskFile(path);
  }
  if (handle == -1) host.ReportMissingMask(name);
  log.images[name] = handle;
  return handle;
}

void CreateMaskScreen() {
  TheMaskHost().AllocateMaskScreen();
  TheMaskLog().maskScreen = 1;
}

}  // namespace

MaskHost& TheMaskHost() { return *maskHost; }
void SetMaskHost(MaskHost* host) { maskHost = host != nullptr ? host : &baseMaskHost; }

MaskOperationLog& TheMaskLog() { return World().maskLog; }

void RecordMaskOperation(int op, int x, int y, int value, const std::string& name) {
  MaskOperationLog& log = TheMaskLog();
  if (log.logging <= 0) return;
  if (op == -1) {
    // A fill covers the whole mask screen: nothing earlier matters any more.
    log.entries.assign(1, MaskOperation{kFillMark, -1, value});
    // The two lists run in parallel: replay reads names[i] for entries[i], so a fill needs its
    // empty name too.
    log.names.assign(1, std::string());
  } else if (op == 1) {
    log.entries.push_back(MaskOperation{x, y, value});
    log.names.push_back(name);
  }
}

// The log's entries stay, and because they hold names, a later replay simply loads the files
// again.
void ClearMaskImages() {
  MaskOperationLog& log = TheMaskLog();
  for (const auto& [name, handle] : log.images)
    if (handle != -1) TheMaskHost().DeleteMask(handle);
  log.images.clear();
}

void ClearMaskScreen() {
  ClearMaskImages();
  if (TheMaskLog().maskScreen == 0) return;
  TheMaskHost().PaintMaskScreen(0);
  RecordMaskOperation(-1, 0, 0, 0, std::string());
}

int DrawMaskImage(int x, int y, int mode, int centred, const std::string& name) {
  MaskHost& host = TheMaskHost();
  if (TheMaskLog().maskScreen == 0) {
    CreateMaskScreen();
    RecordMaskOperation(-1, 0, 0, 0, std::string());
  }
  const int handle = MaskImage(name);
  const int scale = host.DrawScale();
  x *= scale;
  y *= scale;
  if (centred == 1) {
    int width = 0, height = 0;
    if (handle != -1 && host.GetMaskSize(handle, width, height)) {
      x -= width / 2;
      y -= height / 2;
    }
  }
  // Checked only here, so another mode has already created the mask screen and loaded the image,
  // but it draws and records nothing.
  if (mode != 0 && mode != 1) return mode - 1;
  // Keeps x clear of kFillMark: a draw at -12000 is moved to -9998, otherwise replay would take it
  // for a fill.
  if (x < -9998) x = -9998;
  if (handle != -1) host.DrawMaskData(x, y, handle, mode);
  // Recorded after scaling and centring, so replay passes the position on unchanged. A file that
  // failed to load is recorded too, and replay tries it again.
  RecordMaskOperation(1, x, y, mode, name);
  return 0;
}

void LogPaintMaskScreen(int value) {
  TheMaskHost().PaintMaskScreen(value);
  RecordMaskOperation(-1, 0, 0, value, std::string());
}

int LogSetMaskScreenUse(int value) {
  if (TheMaskLog().maskScreen == 0) return 0;
  if (value == 0 || value == -1) TheMaskHost().SetMaskScreenUse(0);
  else if (value == 1) TheMaskHost().SetMaskScreenUse(1);
  return 1;
}

void ReplayMaskOperations() {
  MaskOperationLog& log = TheMaskLog();
  MaskHost& host = TheMaskHost();
  log.logging = 0;
  // The handles are dropped without single deletes because DeleteAllMasks below frees them
  // together; keeping them would make MaskImage return dead handles during the loop.
  log.images.clear();
  host.ReleaseMaskScreen();
  host.DeleteAllMasks();
  log.maskScreen = 0;
  CreateMaskScreen();
  for (std::size_t i = 0; i < log.entries.size(); ++i) {
    const MaskOperation& op = log.entries[i];
    if (op.x == kFillMark) {
      host.PaintMaskScreen(op.value);
      continue;
    }
    const int handle = MaskImage(log.names[i]);
    if (handle != -1) host.DrawMaskData(op.x, op.y, handle, op.value);
  }
  log.logging = 1;
}

}  // namespace engine
