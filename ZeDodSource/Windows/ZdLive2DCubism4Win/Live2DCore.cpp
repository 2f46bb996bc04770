/*
 * Loads the Live2D core by name at run time and resolves its entry points into one shared state
 * that the functions here use. A path set beforehand replaces the default name. Loading fills the
 * function array in table order, retries two entries under a second name and then checks the whole
 * array. The first gap is logged and makes the load fail, although the module handle is kept.
 * Unloading clears the handle and the functions, after which a new load starts from the beginning.
 */
#include "ZeDodSource/Windows/ZdLive2DCubism4Win/Live2DCore.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel32/Kernel32Module.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"

namespace ZeDod {

// The position in this table is the index into Live2DCoreState::Functions, and kRetries below
// refers to entries by number. Inserting or moving a row therefore shifts both, and
// Live2DCoreEntryCount has to match the number of rows.
const Live2DCoreEntryName Live2DCoreEntryNames[Live2DCoreEntryCount] = {
    {"csmGetVersion", "_csmGetVersion@0"},
    {"csmGetLatestMocVersion", "_csmGetLatestMocVersion@0"},
    {"csmGetMocVersion", "_csmGetMocVersion@8"},
    {"csmHasMocConsistency", "csmHasMocConsistency"},
    {"csmGetLogFunction", "_csmGetLogFunction@0"},
    {"csmSetLogFunction", "_csmSetLogFunction@4"},
    {"csmReviveMocInPlace", "_csmReviveMocInPlace@8"},
    {"csmGetSizeofModel", "_csmGetSizeofModel@4"},
    {"csmInitializeModelInPlace", "_csmInitializeModelInPlace@12"},
    {"csmUpdateModel", "_csmUpdateModel@4"},
    {"csmReadCanvasInfo", "_csmReadCanvasInfo@16"},
    {"csmGetParameterCount", "_csmGetParameterCount@4"},
    {"csmGetParameterIds", "_csmGetParameterIds@4"},
    {"csmGetParameterTypes", "csmGetParameterTypes"},
    {"csmGetParameterMinimumValues", "_csmGetParameterMinimumValues@4"},
    {"csmGetParameterMaximumValues", "_csmGetParameterMaximumValues@4"},
    {"csmGetParameterDefaultValues", "_csmGetParameterDefaultValues@4"},
    {"csmGetParameterValues", "_csmGetParameterValues@4"},
    {"csmGetParameterKeyCounts", "csmGetParameterKeyCounts"},
    {"csmGetParameterKeyValues", "csmGetParameterKeyValues"},
    {"csmGetPartCount", "_csmGetPartCount@4"},
    {"csmGetPartIds", "_csmGetPartIds@4"},
    {"csmGetPartOpacities", "_csmGetPartOpacities@4"},
    {"csmGetPartParentPartIndices", "_csmGetPartParentPartIndices@4"},
    {"csmGetDrawableCount", "_csmGetDrawableCount@4"},
    {"csmGetDrawableIds", "_csmGetDrawableIds@4"},
    {"csmGetDrawableConstantFlags", "_csmGetDrawableConstantFlags@4"},
    {"csmGetDrawableDynamicFlags", "_csmGetDrawableDynamicFlags@4"},
    {"csmGetDrawableTextureIndices", "_csmGetDrawableTextureIndices@4"},
    {"csmGetDrawableDrawOrders", "_csmGetDrawableDrawOrders@4"},
    {"csmGetDrawableRenderOrders", "_csmGetDrawableRenderOrders@4"},
    {"csmGetDrawableOpacities", "_csmGetDrawableOpacities@4"},
    {"csmGetDrawableMaskCounts", "_csmGetDrawableMaskCounts@4"},
    {"csmGetDrawableMasks", "_csmGetDrawableMasks@4"},
    {"csmGetDrawableVertexCounts", "_csmGetDrawableVertexCounts@4"},
    {"csmGetDrawableVertexPositions", "_csmGetDrawableVertexPositions@4"},
    {"csmGetDrawableVertexUvs", "_csmGetDrawableVertexUvs@4"},
    {"csmGetDrawableIndexCounts", "_csmGetDrawableIndexCounts@4"},
    {"csmGetDrawableIndices", "_csmGetDrawableIndices@4"},
    {"csmGetDrawableMultiplyColors", "csmGetDrawableMultiplyColors"},
    {"csmGetDrawableScreenColors", "csmGetDrawableScreenColors"},
    {"csmGetDrawableParentPartIndices", "csmGetDrawableParentPartIndices"},
    {"csmResetDrawableDynamicFlags", "_csmResetDrawableDynamicFlags@4"},
};

namespace {

constexpr const WCHAR kDefaultName[] = u"Live2DCubismCore.dll";
constexpr const char kErrorPrefix[] = "Error : Live2D API ";
// The message name is followed by tabs up to this column of the line (8-column tab stops),
// at least one; the longest name ends at column 50.
constexpr int kMessageColumn = 56;

// The two functions tried again under their decorated names when the plain name is missing.
struct DecoratedRetry {
  // Position in Live2DCoreEntryNames and in Functions, counted from 0.
  int Index;
  const char* Name;
};
// Counted from 0, entry 18 is csmGetParameterKeyCounts and entry 19 is csmGetParameterKeyValues.
constexpr DecoratedRetry kRetries[] = {{18, "_csmGetParameterKeyCounts@4"}, {19, "_csmGetParameterKeyValues@4"}};

// The text is UTF-8, and the log slot is looked up at each call, so a slot connected later is used
// from then on.
void Log(const char* utf8) { GetLibraryParts().Log.WriteLogText(utf8); }

}  // namespace

Live2DCoreState& GetLive2DCoreState() {
  static Live2DCoreState state;
  return state;
}

// Copies at most 259 units and then terminates, so a longer path is cut. A path set while the core
// is loaded has no effect until UnloadLive2DCore and the next load.
void SetLive2DCorePath(const WCHAR* path) {
  WCHAR* target = GetLive2DCoreState().UserPath;
  int i = 0;
  for (; path != nullptr && path[i] != 0 && i < 259; ++i) target[i] = path[i];
  target[i] = 0;
}

// The prefix is 19 characters long, so _csmGetVersion@0 with its 16 ends at column 35. Tabs then
// move it to 40, 48 and 56, which makes three.
void FormatLive2DMissingFunctionLine(const char* messageName, char* out, int outSize) {
  int column = static_cast<int>(std::strlen(kErrorPrefix) + std::strlen(messageName));
  char tabs[16] = {};
  int count = 0;
  // The body runs before the test, so even a name already past the column gets one tab. The limit
  // of 15 keeps the last byte of tabs as the terminator.
  do {
    tabs[count++] = '\t';
    column = (column / 8 + 1) * 8;
  } while (column < kMessageColumn && count < 15);
  std::snprintf(out, static_cast<std::size_t>(outSize), "%s%s%sを取得できませんでした\n", kErrorPrefix, messageName,
                tabs);
}

// When no module could be loaded the handle stays null, so the next call tries the load again.
int LoadLive2DCore() {
  Live2DCoreState& s = GetLive2DCoreState();
  // Loaded already: a core kept after a missing function must not pass for a complete one.
  if (s.Module != nullptr) {
    for (FARPROC function : s.Functions) {
      if (function == nullptr) return -1;
    }
    return 0;
  }
  const bool userPath = s.UserPath[0] != 0;
  s.Module = LoadLibraryW(userPath ? s.UserPath : kDefaultName);
  if (s.Module == nullptr) {
    // Only a path the user set is reported; a missing default core fails without a log line.
    if (userPath) Log("Live2DCubismCore.dll の読み込みに失敗しました\n");
    return -1;
  }
  Log("Live2DCubismCore.dll の読み込みに成功しました\n");
  for (int i = 0; i < Live2DCoreEntryCount; ++i) s.Functions[i] = GetProcAddress(s.Module, Live2DCoreEntryNames[i].Name);
  // This has to run before the check below, or a core exporting only the decorated names would be
  // refused.
  for (const DecoratedRetry& retry : kRetries) {
    if (s.Functions[retry.Index] == nullptr) s.Functions[retry.Index] = GetProcAddress(s.Module, retry.Name);
  }
  for (int i = 0; i < Live2DCoreEntryCount; ++i) {
    if (s.Functions[i] == nullptr) {
      char line[256];
      FormatLive2DMissingFunctionLine(Live2DCoreEntryNames[i].MessageName, line, sizeof(line));
      Log(line);
      return -1;  // the module stays loaded until the Live2D part ends
    }
  }
  return 0;
}

// The user's path survives, so a later load uses it again. Calling this with nothing loaded is
// harmless.
void UnloadLive2DCore() {
  Live2DCoreState& s = GetLive2DCoreState();
  if (s.Module != nullptr) FreeLibrary(s.Module);
  s.Module = nullptr;
  // The pointers lead into the freed module, and LoadLive2DCore also reads them to judge whether a
  // loaded core is complete.
  for (FARPROC& function : s.Functions) function = nullptr;
}

}  // namespace ZeDod
