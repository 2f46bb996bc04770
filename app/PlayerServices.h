// The services of the running player: the library (window, message pump, start and end),
// message boxes, the display and locale queries, the UI language, the game data (basic data,
// databases, common events, tilesets, the start map's file), the archives and the event
// interpreter, wired to the subsystems that exist. What is not listed here keeps the base
// behaviour of a player without that subsystem (no drawing, no sound, no map events).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/PlayerSystemValues.h"
#include "engine/core/EngineServices.h"

class PlayerEventMap;

class PlayerServices : public engine::EngineServices {
 public:
  PlayerServices();
  ~PlayerServices() override;

  int LibraryStartUp() override;
  int LibraryProcessMessages() override;
  void LibraryShutDown() override;
  void WaitMilliseconds(int ms) override;

  bool IsAppActive() override;
  bool IsMainWindowForeground() override;
  void SetWindowCaption(const std::string& text) override;
  bool IsWindowClosePosted() override;
  void GetWindowScaleFactors(double& x, double& y) override;
  void SetWindowScaleFactors(double x, double y) override;
  void SetRunWhileInactiveFlag(int flag) override;
  void ChangeWindowMode(bool windowed) override;
  void SelectWindowStyle(int style) override;
  void EnableWindowResize() override;
  void ClearMessageHookHandledFlag() override;
  void ApplyWindowIconResource() override;
  void SetMouseCursorVisible(int visible) override;
  void* GetLibraryWindowHandle() override;
  int ShowMessageBox(const std::string& text, const std::string& caption, int buttons,
                     bool ownedByMainWindow) override;
  int GetDesktopColorDepth() override;
  void GetFullScreenArea(int& width, int& height) override;
  std::string GetSystemLanguageName() override;
  void SetUiLanguage(int language) override;
  int ChooseUiLanguageFromSystem() override;
  void ApplyNewGameUiLanguage(const std::string& systemLanguageName) override;
  void SetLogOutputEnabled(bool on) override;
  void WriteLog(const std::string& text) override;
  void UseUtf8CharCode() override;

  void PollInput() override;
  void HandleFunctionKeys(int mode) override;
  ReportWaitKeys ReadReportWaitKeys() override;
  void CheckPadPovAtStart() override;
  void ResetInputState() override;
  bool ReplayFastForwardHeld() override;
  bool ReplayFasterHeld() override;
  bool ReplayStopHeld() override;
  void RenewReplayStream() override;
  void ReseedFromReplay() override;

  int ReadGameDatFile(const std::string& path, bool showErrors) override;
  void SetUpDatabases() override;
  void RenewVariableDatabase() override;
  void RenewVariableStore() override;
  void StoreRegisteredSoundSlots() override;
  void ResetSystemValues() override;
  int ReadDatabaseNumber(int type, int data, int field) override;
  // The common-event list starts again from one empty event; the name map and the map of
  // inserted ".common" files are emptied, and the name map is filled again once the file has
  // been read.
  void ClearCommonEventMaps() override;
  int ReadCommonEventFile(const std::string& name) override;
  void RebuildCommonEventNameMap() override;
  // A fresh screen state for the new game (system values of the game state, input settings).
  void RenewScreenState() override;
  void ReadTilesetFile(const std::string& name) override;

  // The interpreter: the common events compiled and the main context reset at every new
  // game, the main context and the parallel common events run every frame.
  void CompileCommonEvents() override;
  void ResetMainEventContext() override;
  void RunMainEventContext() override;
  void RunParallelCommonEvents() override;
  std::string UnescapeBackslashes(const std::string& text) override;

  // The part of the map manager that exists: a fresh one at every new game, the map file
  // read at a transfer, and its per-frame step over the parallel common events.
  void RenewPlayerAndMap() override;
  void LoadMap(int map) override;
  void UpdateMapManager() override;
  PlayerEventMap& EventMap() { return *eventMap_; }

  // Files through the file layer, so that archive members are found like plain files.
  bool ReadWholeFile(const std::string& path, std::string& bytes) override;
  bool FileFindFirst(const std::string& path) override;
  void SetArchiveFormatMode(int mode) override;

  void EnableArchiveAccess() override;
  engine::ArchiveKeyMaterial BuildArchiveKeyMaterial(int version) override;
  int RuntimeRandomDraw() override;
  int ProbeArchiveVersion(const std::string& path) override;
  void SetArchiveExtension(const std::string& extension) override;
  void SetArchiveKeyString(const std::string& key) override;
  void PreferArchiveOverFiles() override;
  void MountArchives(int stage, const engine::ArchiveKeyMaterial& key, const std::string& extension) override;
  void CloseMountedArchives() override;
  void BuildDatabaseNameMaps() override;

 private:
  // The game-data layer's services, pointed at the engine's.
  void ConnectDataServices();
  // The interpreter's neighbours that exist: the map access and the text input (the frame's
  // Escape key and the library's key-input string handles).
  void ConnectEventServices();
  // The running game's screen state and the engine's system values, registered with the
  // variable store for as long as these services live.
  void ConnectSystemValues();
  void DisconnectSystemValues();

  bool libraryStarted_ = false;
  std::shared_ptr<PlayerEventMap> eventMap_;
  std::unique_ptr<PlayerScreenState> screenState_ = std::make_unique<PlayerScreenState>();
  std::unique_ptr<PlayerEngineValues> engineValues_ = std::make_unique<PlayerEngineValues>();
};
