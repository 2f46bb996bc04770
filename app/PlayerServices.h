// The services of the running player: the library (window, message pump, start and end),
// message boxes, the display and locale queries, and the basic-data reader, wired to the
// subsystems that exist. What is not listed here keeps the base behaviour of a player
// without that subsystem (no drawing, no sound, no events).
#pragma once

#include "engine/core/EngineServices.h"

class PlayerServices : public engine::EngineServices {
 public:
  PlayerServices();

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
  bool libraryStarted_ = false;
};
