// The one seam between the engine skeleton and the subsystems it drives: the library's start,
// end and message pump, clocks and waits, the window, input, graphics, fonts, pictures and
// screen effects, the map and characters, the interpreter, sound, game data and archives.
//
// Each operation carries the name the rest of the system gives it. The base class answers as
// a player without that subsystem would: drawing and sound do nothing, data reads fail, the
// clock is the process's monotonic clock. A subsystem that exists plugs its functions in by
// deriving (PlayerServices in app/ wires the library) and SetEngineServices. Every base
// operation reports its own name to Note(), so a recording fake sees the exact call order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/EngineWorld.h"

namespace engine {

// Message box button sets and answers, as the Windows call knows them.
inline constexpr int kMessageBoxOk = 0x0;
inline constexpr int kMessageBoxOkCancel = 0x1;
inline constexpr int kMessageBoxIdOk = 1;

// Archive key material handed from the start-up to the archive layer.
struct ArchiveKeyMaterial {
  std::string keyString;           // at most 63 bytes are used
  std::vector<std::uint8_t> keyData;
  int parameter = 0;
};

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // The state the skeleton shares with the other subsystems.
  EngineWorld& World() { return world_; }

  // Every default operation calls this with its own name (recording fakes override it).
  virtual void Note(const char* name) {}

  // ---- Clocks and waits.
  virtual std::int32_t GetTimeMilliseconds();
  virtual std::int64_t GetTimeMicroseconds();
  virtual void WaitMilliseconds(int ms);  // processes window messages meanwhile
  virtual void SleepMilliseconds(int ms);

  // ---- Library lifecycle.
  virtual int LibraryStartUp() { Note("LibraryStartUp"); return 0; }
  // 0 while the library runs; non-zero once the window has gone or the library quits.
  virtual int LibraryProcessMessages() { Note("LibraryProcessMessages"); return 0; }
  virtual void LibraryShutDown() { Note("LibraryShutDown"); }
  virtual void SetLogOutputEnabled(bool on) { Note("SetLogOutputEnabled"); }
  virtual void UseUtf8CharCode() { Note("UseUtf8CharCode"); }
  virtual void WriteLog(const std::string& text) { Note("WriteLog"); }

  // ---- Window.
  virtual bool IsAppActive() { return true; }
  virtual bool IsMainWindowForeground() { return true; }
  virtual void SetWindowCaption(const std::string& text) { Note("SetWindowCaption"); }
  virtual bool IsWindowClosePosted() { return false; }
  virtual void GetWindowScaleFactors(double& x, double& y) { x = 1.0; y = 1.0; }
  virtual void SetWindowScaleFactors(double x, double y) { Note("SetWindowScaleFactors"); }
  virtual void SetRunWhileInactiveFlag(int flag) { Note("SetRunWhileInactiveFlag"); }
  virtual void ChangeWindowMode(bool windowed) { Note("ChangeWindowMode"); }
  virtual void SelectWindowStyle(int style) { Note("SelectWindowStyle"); }
  virtual void EnableWindowResize() { Note("EnableWindowResize"); }
  virtual void SetMessageHook() { Note("SetMessageHook"); }
  virtual void ClearMessageHookHandledFlag() { Note("ClearMessageHookHandledFlag"); }
  virtual void ForceDirectInputUse() { Note("ForceDirectInputUse"); }
  virtual void ApplyWindowIconResource() { Note("ApplyWindowIconResource"); }
  virtual void SetMouseCursorVisible(int visible) { Note("SetMouseCursorVisible"); }
  virtual void* GetLibraryWindowHandle() { return nullptr; }
  // A message box: UTF-8 text and caption; answers the button pressed. Without a display it
  // prints to stderr and answers the default button.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                             bool ownedByMainWindow);
  virtual int GetDesktopColorDepth() { return 32; }
  virtual void GetFullScreenArea(int& width, int& height) { width = 1920; height = 1080; }
  // The system locale's language name in English; empty when the query fails.
  virtual std::string GetSystemLanguageName() { return "English"; }
  virtual bool PutClipboardText(const std::u16string& text) { return false; }
  virtual std::u16string GetClipboardText() { return {}; }

  // ---- UI text table and the UI language (0 Japanese, 1 English) it follows.
  virtual std::string LookupUiText(const std::string& japanese) { return japanese; }
  virtual void SetUiLanguage(int language) { Note("SetUiLanguage"); }
  // Start-up: the UI language from the system locale (0 on a Japanese system, else 1), set
  // and returned.
  virtual int ChooseUiLanguageFromSystem();
  // Every new game: a system language other than Japanese makes the UI English, whatever the
  // game data chose.
  virtual void ApplyNewGameUiLanguage(const std::string& systemLanguageName);

  // ---- Input and function keys.
  struct ReportWaitKeys {
    bool f12Held = false, f11Held = false;
    bool confirmPressed = false, mouseLeftPressed = false;
    bool confirmHeld = false, mouseLeftHeld = false;
  };
  virtual void PollInput() { Note("PollInput"); }
  virtual ReportWaitKeys ReadReportWaitKeys() { return {}; }
  virtual void CheckPadPovAtStart() { Note("CheckPadPovAtStart"); }
  virtual void DiscardMouseWheelSteps() { Note("DiscardMouseWheelSteps"); }
  virtual void ResetInputState() { Note("ResetInputState"); }
  virtual void HandleFunctionKeys(int mode) { Note("HandleFunctionKeys"); }
  virtual bool ReplayFastForwardHeld() { return false; }
  virtual bool ReplayFasterHeld() { return false; }
  virtual bool ReplayStopHeld() { return false; }
  virtual void RenewReplayStream() { Note("RenewReplayStream"); }
  virtual void ReseedFromReplay() { Note("ReseedFromReplay"); }

  // ---- Graphics front end.
  virtual void PresentScreen() { Note("PresentScreen"); }
  virtual void SetDrawTarget(int target) { Note("SetDrawTarget"); }
  virtual void ClearDrawTarget() { Note("ClearDrawTarget"); }
  virtual void ClearDrawTargetAlias() { Note("ClearDrawTargetAlias"); }
  virtual void SetBrightnessRGB(int r, int g, int b) { Note("SetBrightnessRGB"); }
  virtual void SetBlendModeState(int mode, int parameter) { Note("SetBlendModeState"); }
  virtual void DrawBoxShape(int x1, int y1, int x2, int y2, unsigned colour, bool fill) {
    Note("DrawBoxShape");
  }
  virtual void BlitGraph(int x, int y, int graph, bool transparent) { Note("BlitGraph"); }
  virtual void SetTextureFilterMode(int mode) { Note("SetTextureFilterMode"); }
  virtual void SetMaskScreenUse(int flag) { Note("SetMaskScreenUse"); }
  virtual bool GetMaskScreenUse() { return false; }
  virtual unsigned MakeScreenColor(int r, int g, int b) {
    return (static_cast<unsigned>(r) << 16) | (static_cast<unsigned>(g) << 8) | static_cast<unsigned>(b);
  }
  virtual void DeleteAllGraphs() { Note("DeleteAllGraphs"); }
  virtual void DeleteAllSoftImages() { Note("DeleteAllSoftImages"); }
  virtual void ReleaseMaskScreen() { Note("ReleaseMaskScreen"); }
  virtual void AllocateMaskScreen() { Note("AllocateMaskScreen"); }
  virtual void SetUseHardwareRendering(int flag) { Note("SetUseHardwareRendering"); }
  virtual void SetDirect3D11Allowed(int flag) { Note("SetDirect3D11Allowed"); }
  virtual void SetGraphCreateOptionA() { Note("SetGraphCreateOptionA"); }
  virtual void SetGraphCreateOptionB() { Note("SetGraphCreateOptionB"); }
  virtual void SelectDirect3D9NoEx() { Note("SelectDirect3D9NoEx"); }
  virtual void SetFullScreenResolutionKind() { Note("SetFullScreenResolutionKind"); }
  virtual void SetScreenSizeAndDepth(int width, int height, int bits, int rate) {
    Note("SetScreenSizeAndDepth");
  }
  virtual void SetScreenScalingFilter(int mode) { Note("SetScreenScalingFilter"); }
  virtual int GetDisplayCount() { return 1; }
  virtual void SelectDisplay(int index) { Note("SelectDisplay"); }
  virtual void SetGraphTransferWaitFlag() { Note("SetGraphTransferWaitFlag"); }
  virtual void SetGraphRestoreCallback(void (*callback)()) { Note("SetGraphRestoreCallback"); }

  // ---- Fonts.
  virtual void DrawStringDefaultFont(int x, int y, const std::string& text, unsigned colour,
                                     unsigned edge) {
    Note("DrawStringDefaultFont");
  }
  virtual int GetStringWidthDefaultFont(const std::string& text) {
    return static_cast<int>(text.size()) * 8;
  }
  virtual void SetDefaultFontName(const std::string& face, int charSet) { Note("SetDefaultFontName"); }
  virtual void SetDefaultFontSize(int size) { Note("SetDefaultFontSize"); }
  virtual void SetDefaultFontType(int type) { Note("SetDefaultFontType"); }
  virtual void SetDefaultFontThickness(int thickness) { Note("SetDefaultFontThickness"); }
  virtual void ResetAllFonts() { Note("ResetAllFonts"); }
  virtual bool AddPrivateFont(const std::u16string& path) { Note("AddPrivateFont"); return false; }
  virtual void RemovePrivateFont(const std::u16string& path) { Note("RemovePrivateFont"); }

  // ---- Pictures, message window and screen effects.
  virtual void ApplyScreenFilters(int stage) { Note("ApplyScreenFilters"); }
  // Mode 0: the tone's brightness into r, g, b; mode 1: its positive part as an additive box.
  virtual void ApplyScreenTone(int mode, int& r, int& g, int& b) { Note("ApplyScreenTone"); }
  virtual bool CaptureScreenImage() { Note("CaptureScreenImage"); return false; }
  virtual void ReloadPicturesShowingFile(const std::string& name) { Note("ReloadPicturesShowingFile"); }
  virtual void DrawPictureBand(int band) { Note(band == 0 ? "DrawPictureBand0" : "DrawPictureBand1"); }
  // Draws the pictures whose ID lies in [low, high], from the layer-sorted list when the
  // layer-sort flag is set, else in ID order.
  virtual void DrawPicturesInRange(int low, int high) {
    Note(low < -99999 ? "DrawPicturesBelowMap" : "DrawPicturesBehindCharacters");
  }
  virtual void DrawMessageWindow() { Note("DrawMessageWindow"); }
  virtual void DrawChoiceWindow() { Note("DrawChoiceWindow"); }
  virtual void DrawTransition() { Note("DrawTransition"); }
  virtual void UpdateChoiceWindow() { Note("UpdateChoiceWindow"); }
  virtual void UpdateMessageWindow() { Note("UpdateMessageWindow"); }
  virtual void UpdatePictures() { Note("UpdatePictures"); }
  virtual void UpdateTransitionTimer() { Note("UpdateTransitionTimer"); }
  virtual void UpdateScreenEffects() { Note("UpdateScreenEffects"); }
  virtual void CloseMessageWindow() { Note("CloseMessageWindow"); }
  virtual void CloseChoiceWindow() { Note("CloseChoiceWindow"); }
  virtual void ClearGraphicCache() { Note("ClearGraphicCache"); }
  virtual void LoadMessageWindowGraphic() { Note("LoadMessageWindowGraphic"); }
  virtual void LoadChoiceWindowGraphics() { Note("LoadChoiceWindowGraphics"); }
  virtual void BuildMessageAndChoiceWindows() { Note("BuildMessageAndChoiceWindows"); }
  virtual void DestroyMessageWindow() { Note("DestroyMessageWindow"); }
  virtual void DestroyChoiceWindow() { Note("DestroyChoiceWindow"); }
  virtual void ClearPictures() { Note("ClearPictures"); }
  virtual void RenewPictureList() { Note("RenewPictureList"); }
  virtual void ClearMaskImages() { Note("ClearMaskImages"); }
  virtual void RecordMaskClear() { Note("RecordMaskClear"); }
  virtual void PaintMaskScreen(int value) { Note("PaintMaskScreen"); }
  virtual void CreateTransitionScreens(int width, int height) { Note("CreateTransitionScreens"); }
  virtual void ResetScreenState() { Note("ResetScreenState"); }
  virtual void RenewScreenState() { Note("RenewScreenState"); }
  virtual void RenewSystemState() { Note("RenewSystemState"); }
  virtual void SetupGameFonts() { Note("SetupGameFonts"); }
  virtual void LoadIconImages() { Note("LoadIconImages"); }
  virtual void DrawStatusOverlay() { Note("DrawStatusOverlay"); }
  virtual void RestoreAfterDeviceLoss() { Note("RestoreAfterDeviceLoss"); }

  // ---- Map, characters and game state.
  virtual void UpdateMapManager() { Note("UpdateMapManager"); }
  virtual void UpdatePlayer(int first, int second) {
    Note(first && second ? "UpdatePlayer(1,1)" : first ? "UpdatePlayer(1,0)" : "UpdatePlayer(0,1)");
  }
  virtual void ScrollPanorama() { Note("ScrollPanorama"); }
  virtual void ScrollFog() { Note("ScrollFog"); }
  virtual void DrawPanorama() { Note("DrawPanorama"); }
  virtual void DrawFog() { Note("DrawFog"); }
  virtual void DrawMapLayers(int mode, int row) {
    Note(mode == 0 ? "DrawMapLayers(lower)" : mode == 1 ? "DrawMapLayers(upper)" : "DrawMapLayers(top)");
  }
  // Item >= 0: a map event; -10 the player; -11 to -15 the followers.
  virtual void DrawCharacterSprite(int item) { Note("DrawCharacterSprite"); }
  virtual void LoadMap(int map) { Note("LoadMap"); }
  virtual void StartMapSound() { Note("StartMapSound"); }
  virtual void SetCharacterPosition(int x, int y) { Note("SetCharacterPosition"); }
  virtual void SetMapScrollCenter(int x, int y) { Note("SetMapScrollCenter"); }
  virtual void ResetPlayerTransferState() { Note("ResetPlayerTransferState"); }
  virtual void GatherPartyFollowers() { Note("GatherPartyFollowers"); }
  virtual void RefreshTileFlags() { Note("RefreshTileFlags"); }
  virtual void LoadTilesetImages() { Note("LoadTilesetImages"); }
  virtual void ReloadCurrentMapTiles(int map) { Note("ReloadCurrentMapTiles"); }
  virtual void LoadEventCharaChips() { Note("LoadEventCharaChips"); }
  virtual void FlushPendingSaveWrites() { Note("FlushPendingSaveWrites"); }
  // The sprites and views of the game scene: rebuilt for the current player, followers,
  // map events and tileset, each drawn once so that its chara chip is loaded.
  virtual void ResetCharacterSprites() { Note("ResetCharacterSprites"); }
  virtual void ResetTilesetView() { Note("ResetTilesetView"); }
  virtual void ReleaseSceneViews() { Note("ReleaseSceneViews"); }
  virtual void RenewPlayerAndMap() { Note("RenewPlayerAndMap"); }
  virtual void RenewSaveStateStore() { Note("RenewSaveStateStore"); }
  virtual void ApplyMovementSettings() { Note("ApplyMovementSettings"); }

  // ---- Event command interpreter.
  virtual void RunMainEventContext() { Note("RunEventContext(main)"); }
  // Starts (when not active) and runs the context of every parallel common event, in order.
  virtual void RunParallelCommonEvents() { Note("RunParallelCommonEvents"); }
  virtual void ResetMainEventContext() { Note("ResetEventContext"); }
  virtual void DrawEventTextInputs() { Note("DrawEventTextInputs"); }
  virtual void CompileCommonEvents() { Note("CompileCommonEvents"); }
  virtual void ClearCommonEventMaps() { Note("ClearCommonEventMaps"); }
  virtual void RebuildCommonEventNameMap() { Note("RebuildCommonEventNameMap"); }
  virtual std::string UnescapeBackslashes(const std::string& text) { return text; }

  // ---- Sound manager and MIDI.
  virtual void PlayGameSound(int kind, int id, int fade) { Note("PlayGameSound"); }
  virtual void UpdateSoundManager() { Note("UpdateSoundManager"); }
  virtual void DeleteAllSoundHandles() { Note("DeleteAllSoundHandles"); }
  virtual void RenewSoundManager() { Note("RenewSoundManager"); }
  virtual void FreeUnusedSounds(int flag) { Note("FreeUnusedSounds"); }
  virtual void StopSoundEffects(int flag) { Note("StopSoundEffects"); }
  // Re-registers music played by file name into the System DB slots after a replaced state
  // and restarts the BGM and BGS with a fade.
  virtual void RestoreMusicAfterReload() { Note("RestoreMusicAfterReload"); }
  virtual void SetSoundVolumeCurve(bool oldCurve) { Note("SetSoundVolumeCurve"); }
  virtual bool LoadMidiPlayerDll() { Note("LoadMidiPlayerDll"); return false; }
  virtual void GGS4OpenDevice(int device) { Note("GGS4OpenDevice"); }
  virtual void GGS4Stop() { Note("GGS4Stop"); }
  virtual void GGS4ClearList() { Note("GGS4ClearList"); }

  // ---- Download command and debug window.
  virtual void PollDownload() { Note("PollDownload"); }
  virtual void AbortDownload() { Note("AbortDownload"); }
  virtual void RemoveDownloadFolder() { Note("RemoveDownloadFolder"); }
  virtual bool DebugWindowOpen() { return false; }
  virtual void OpenDebugWindow() { Note("OpenDebugWindow"); }
  virtual void CloseDebugWindow() { Note("CloseDebugWindow"); }
  virtual void RefreshDebugWindow() { Note("RefreshDebugWindow"); }
  virtual void AppendDebugLogText(const std::u16string& text) { Note("AppendDebugLogText"); }

  // ---- Game data.
  virtual void CheckPathLength(const std::string& path) {}
  // 1 on success, 0 after the reader's own message (when showErrors).
  virtual int ReadGameDatFile(const std::string& path, bool showErrors) { Note("ReadGameDatFile"); return 0; }
  virtual void SetUpDatabases() { Note("SetUpDatabases"); }
  virtual void BuildDatabaseNameMaps() { Note("BuildDatabaseNameMaps"); }
  virtual void RenewVariableDatabase() { Note("RenewVariableDatabase"); }
  virtual void RenewVariableStore() { Note("RenewVariableStore"); }
  virtual void LinkDatabases() { Note("LinkDatabases"); }
  virtual void StoreRegisteredSoundSlots() { Note("StoreRegisteredSoundSlots"); }
  virtual void ResetSystemValues() { Note("ResetSystemValues"); }
  virtual int ReadCommonEventFile(const std::string& name) { Note("ReadCommonEventFile"); return 1; }
  virtual void ReadTilesetFile(const std::string& name) { Note("ReadTilesetFile"); }
  // A number cell of the System DB (the start position: type 7, data 0, fields 0 to 2).
  virtual int ReadDatabaseNumber(int type, int data, int field) { return 0; }

  // ---- Files and archives.
  // The whole file through the file layer (archives first); false when it cannot be opened.
  virtual bool ReadWholeFile(const std::string& path, std::string& bytes);
  virtual void EnableArchiveAccess() { Note("EnableArchiveAccess"); }
  virtual void SetArchiveFormatMode(int mode) { Note("SetArchiveFormatMode"); }
  virtual ArchiveKeyMaterial BuildArchiveKeyMaterial(int version) { return {}; }
  // One draw of the runtime's shared pseudo-random generator (0..32767).
  virtual int RuntimeRandomDraw() { return 0; }
  // -1 nothing there, 0 the loose folder only, -2 not an archive, 9 old, 10..13 known, -3 other.
  virtual int ProbeArchiveVersion(const std::string& path);
  // File names (no folder) in the folder matching the extension (with its dot).
  virtual std::vector<std::string> ListFilesWithExtension(const std::string& folder,
                                                          const std::string& extension);
  virtual void SetArchiveExtension(const std::string& extension) { Note("SetArchiveExtension"); }
  virtual void SetArchiveKeyString(const std::string& key) { Note("SetArchiveKeyString"); }
  virtual void PreferArchiveOverFiles() { Note("PreferArchiveOverFiles"); }
  virtual void MountArchives(int stage, const ArchiveKeyMaterial& key, const std::string& extension) {
    Note("MountArchives");
  }
  // FileFindFirst through the file layer: sees archive members and plain files alike.
  virtual bool FileFindFirst(const std::string& path);
  virtual void CloseMountedArchives() { Note("CloseMountedArchives"); }
  virtual void FreePreloadBuffers() { Note("FreePreloadBuffers"); }
  virtual bool FileExists(const std::string& path);
  virtual bool SetCurrentFolder(const std::string& path);

 private:
  EngineWorld world_;
};

// The services in use; the base services until SetEngineServices installs others.
EngineServices& Services();
void SetEngineServices(EngineServices* services);  // nullptr returns to the base services

inline EngineWorld& World() { return Services().World(); }

}  // namespace engine
