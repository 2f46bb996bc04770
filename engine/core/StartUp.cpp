#include "engine/core/StartUp.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/GameIni.h"
#include "engine/core/MonitorChoice.h"
#include "engine/core/GameScene.h"
#include "engine/core/Paths.h"
#include "engine/core/ProgramExit.h"
#include "engine/core/QuitWatch.h"
#include "engine/core/StartUpMessages.h"
#include "engine/text/TextHelpers.h"
#include "platform/base/QuitRequest.h"
#include "platform/fileio/FileTemporaries.h"

namespace engine {
namespace {

constexpr int kStandardScreenSizes[11][2] = {{320, 240}, {640, 480},  {800, 600},  {848, 480},
                                             {854, 480}, {960, 720},  {960, 540},  {1024, 768},
                                             {1024, 576}, {1280, 960}, {1280, 720}};
// The key string of the library's default archive version, used unless an archive of a known
// version is found.
constexpr int kDefaultArchiveVersion = 0;

std::string Ui(const char* japanese) { return Services().Window().LookupUiText(japanese); }

std::string UiWide(const char* japanese) { return ToUtf8(Services().Window().LookupUiTextW(japanese)); }

// The messages that stop the start-up over the data folders and archives, and their captions,
// go through the table's wide lookup; the other start-up texts through the narrow one.
bool LookedUpWide(const char* text) {
  const char* const wide[] = {kDataFolderMissing, kSingleArchiveUnusable, kArchiveUnreadable,
                              kArchiveUnknownVersion, kArchiveTooOld,     kArchiveVersionsDiffer,
                              kTooLongFolder,     kBadBasicFolder};
  return std::find(std::begin(wide), std::end(wide), text) != std::end(wide);
}

void Message(const char* text, const char* caption, const std::vector<std::string>& values,
             bool captionLookedUp, bool owned = false, int buttons = kMessageBoxOk) {
  const bool wide = LookedUpWide(text);
  const std::string shown = wide ? UiWide(text) : Ui(text);
  const std::string title = !captionLookedUp ? std::string(caption) : wide ? UiWide(caption) : Ui(caption);
  Services().Window().ShowMessageBox(FillPlaceholders(shown, values), title, buttons, owned);
}

void TestPlayLog(const char* text) {
  if (StartUpState().TestPlayFlag) Services().Library().WriteLog(Ui(text));
}

bool IsKnownArchiveVersion(int version) { return version >= 10 && version <= 1999; }

// Game fonts beside the executable and in the data folder become private fonts.
void AddPrivateFonts() {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  s.Archives().SetCurrentFolder(g.GameFolder);
  for (const char* extension : {".ttf", ".ttc", ".otf", ".fnt"}) {
    for (const std::string& name : s.Archives().ListFilesWithExtension(g.GameFolder, extension)) {
      const std::u16string wide = ToWide(name);
      s.Fonts().AddPrivateFont(wide);
      g.PrivateFontList.push_back(wide);
    }
  }
  s.Archives().SetCurrentFolder(g.DataPath);
  for (const char* extension : {".ttf", ".ttc"}) {
    for (const std::string& name : s.Archives().ListFilesWithExtension(g.DataPath, extension)) {
      s.Fonts().AddPrivateFont(ToWide(name));
      g.PrivateFontList.push_back(ToWide(g.DataFolder + name));
    }
  }
  s.Archives().SetCurrentFolder(g.GameFolder);
}

void ChooseDisplay() {
  EngineServices& s = Services();
  s.Graphics().GetDisplayCount();
  if (GameIni().Display_Number > 0) {
    s.Graphics().SelectDisplay(GameIni().Display_Number - 1);
  } else {
    s.Graphics().SelectDisplay(-1);
    ChooseMonitorUnderCursor();
  }
}

void SceneNothing(GameScene&) {}

// The engine's part after a lost graphics device: every engine graphic is made again.
void RestoreAfterDeviceLoss() { Services().Screen().RestoreAfterDeviceLoss(); }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

void ApplyCommandLineTokens(const std::vector<std::string>& tokens) {
  StartUpGlobals& g = StartUpState();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    const bool hasNext = i + 1 < tokens.size();
    if (t == "Test_Of_Main") {
      g.TestPlayFlag = 1;
    } else if (t == "Use_Debug_Window") {
      g.DebugWindowOption = 1;
    } else if (t == "-f" && hasNext) {
      g.DataFolder = tokens[++i] + "/";
    } else if (t == "-basic" && hasNext) {
      g.ExtraBasicFolder1 = tokens[++i] + "/";
    } else if (t == "-basic2" && hasNext) {
      g.ExtraBasicFolder2 = tokens[++i] + "/";
    }
  }
}

void ComputeScreenSize(int desktopDepth) {
  StartUpGlobals& g = StartUpState();
  const BasicDataValues& basic = World().basic;
  g.ColourBits = desktopDepth == 16 ? 16 : 32;
  const int tile = basic.Byte(0);
  if (tile == 48 || tile == 40 || tile == 32 || tile == 16) g.TileSize = tile;
  const int width = basic.Short(8), height = basic.Short(9);
  g.ScreenScale = width == 320 && height == 240 ? 2 : 1;
  g.ScreenWidth = width * g.ScreenScale;
  g.ScreenHeight = height * g.ScreenScale;
  if (basic.Byte(21) >= 1) {
    int best = 0, bestDistance = 0x7FFFFFFF;
    for (int i = 0; i < 11; ++i) {
      const int d = std::abs(kStandardScreenSizes[i][0] - width) + std::abs(kStandardScreenSizes[i][1] - height);
      if (d < bestDistance) best = i, bestDistance = d;
    }
    const int* entry = kStandardScreenSizes[best];
    g.ScreenScale = entry[0] == 320 && entry[1] == 240 ? 2 : 1;
    g.ScreenWidth = entry[0] * g.ScreenScale;
    g.ScreenHeight = entry[1] * g.ScreenScale;
  }
  // A screen without size cannot be shown; such data runs at the default size.
  if (g.ScreenWidth <= 0 || g.ScreenHeight <= 0) {
    g.ScreenScale = 1;
    g.ScreenWidth = 640;
    g.ScreenHeight = 480;
  }
}

int ProbeGameData() {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  std::string dataFolder = g.DataFolder;
  if (!dataFolder.empty() && dataFolder.back() == '/') dataFolder.pop_back();
  const std::string archivePath = g.GameFolder + dataFolder + g.ArchiveExtension;
  int version = s.Archives().ProbeArchiveVersion(archivePath);
  if (version == -1) {
    Message(kDataFolderMissing, kDataFolderMissingCaption, {g.GameFolder + g.DataFolder}, false);
    return -1;
  }
  if (version == -3) {
    Message(kArchiveUnreadable, kArchiveUnreadableCaption, {archivePath}, false);
    return -1;
  }
  if (version == 0) {
    s.Archives().SetCurrentFolder(g.DataPath);
    int accepted = 0;
    std::string acceptedName;
    int failure = 0;
    for (const std::string& name : s.Archives().ListFilesWithExtension(g.DataPath, g.ArchiveExtension)) {
      const int found = s.Archives().ProbeArchiveVersion(g.DataPath + name);
      if (IsKnownArchiveVersion(found)) {
        if (accepted == 0 || found == accepted) {
          accepted = found;
          acceptedName = name;
          continue;
        }
        Message(kArchiveVersionsDiffer, kArchiveVersionsDifferCaption, {acceptedName, name}, false, true);
        failure = -1;
      } else if (found == 9) {
        Message(kArchiveTooOld, kArchiveTooOldCaption, {name}, false, true);
        failure = -1;
      } else if (found == -3) {
        Message(kArchiveUnknownVersion, kArchiveUnknownVersionCaption, {name}, false, true);
        failure = -1;
      }
      if (failure != 0) break;
    }
    s.Archives().SetCurrentFolder(g.GameFolder);
    if (failure != 0) return -1;
    version = accepted;
  }
  if (version == -2 || version == 9) {
    Message(kSingleArchiveUnusable, kSingleArchiveUnusableCaption, {archivePath}, false);
    return -1;
  }
  return version;
}

void ComposeWindowTitle(int state) {
  EngineServices& s = Services();
  const BasicDataValues& basic = World().basic;
  if (state < 0) {
    std::string text = Ui("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    text = ReplaceEvery(text, "<TITLE>", basic.String(0));
    text = ReplaceEvery(text, "<TITLE_PLUS>", basic.String(8));
    text = ReplaceEvery(text, "<SOFT>", "");
    s.Window().SetWindowCaption(text);
    return;
  }
  state = std::clamp(state, 0, 4);
  std::string gauge;
  for (int i = 0; i < 4; ++i) gauge += Ui(i < state ? "■ " : "□ ");
  std::string text = Ui("起動中です、初期化処理を行っています") + " <GUAGE>" + "  <SOFT>";
  text = ReplaceEvery(text, "<GUAGE>", gauge);
  text = ReplaceEvery(text, "<SOFT>", GameIni().SoftModeFlag >= 1 ? Ui("【ソフトウェアモード】") : "");
  s.Window().SetWindowCaption(text);
  s.Library().LibraryProcessMessages();
}

namespace {

// A request to quit that came during the start ends the program here, in its own order, before
// the start's longer steps (the library and its window, the archives, the databases) run for
// nothing. What no look here meets, the quit watch ends.
// The settings file the end writes is in the language the game would have shown (the new
// game's rule, the one a quit from the running game writes it in).
void EndOnQuitRequest() {
  if (!ZdQuitRequested()) return;
  Services().Window().ApplyNewGameUiLanguage(StartUpState().SystemLanguageName);
  Shutdown(0);
}

}  // namespace

int StartUp(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
  EngineServices& s = Services();
  StartUpGlobals& g = StartUpState();
  GameIniSettings& ini = GameIni();
  EngineWorld& w = World();

  // 1-3: command line and program version.
  g.CommandLineUtf8 = commandLine != nullptr ? commandLine : "";
  g.TestPlayFlag = 0;
  g.ProgramVersion = kProgramFileVersion;
  ApplyCommandLineTokens(SplitCommandLine(g.CommandLineUtf8));

  // 4-8: library settings that precede its start, UI language, folder length, desktop depth.
  s.Library().SetLogOutputEnabled(g.TestPlayFlag != 0);
  s.Library().UseUtf8CharCode();
  g.UiLanguage = s.Window().ChooseUiLanguageFromSystem();
  const std::u16string exeFolder = GetExeFolderW();
  if (exeFolder.size() >= 210) {
    Message(kTooLongFolder, kTooLongFolderCaption, {ToUtf8(exeFolder)}, true);
    ExitProgram(kStartUpFailedExitCode);
  }
  const int desktopDepth = s.Window().GetDesktopColorDepth();
  TestPlayLog("Main 初期化開始\n");
  s.Window().ForceDirectInputUse();
  s.Window().ApplyWindowIconResource();
  s.Graphics().SetUseHardwareRendering(1);

  // 10-11: folders.
  g.GameFolder = GetExeFolder();
  for (std::size_t i = 4; i < g.GameFolder.size(); ++i) {
    if (g.GameFolder[i] == '\\') g.GameFolder[i] = '/';
  }
  g.GameFolderAsGiven = GetExeFolderAsGiven();
  g.DataPath = g.GameFolder + g.DataFolder;
  if (g.TestPlayFlag && s.Archives().FileExists(g.GameFolder + "Game_PosErrorStop.txt")) g.PosErrorStopFlag |= 1;
  // A player that was ended at once (killed, its power cut) left the temporaries of the writes
  // it had in progress: those of its own making go, nothing else.
  ZdRemoveLeftoverTemporaries(g.GameFolder);
  ZdRemoveLeftoverTemporaries(g.GameFolder + "Save");

  // 12-16: archives.
  s.Archives().EnableArchiveAccess();
  s.Tools().RemoveDownloadFolder();
  s.Archives().SetArchiveFormatMode(0);
  ArchiveKeyMaterial key = s.Archives().BuildArchiveKeyMaterial(kDefaultArchiveVersion);
  const int version = ProbeGameData();
  if (version == -1) return -1;
  if (version >= 10 && version <= 13) {
    key = s.Archives().BuildArchiveKeyMaterial(version);
    if (version == 13) {
      g.ArchiveMode = 2;
      s.Archives().SetArchiveFormatMode(key.parameter);
    }
  } else {
    key.parameter = 0;
  }
  s.Archives().SetArchiveExtension(g.ArchiveExtension.substr(1));
  s.Archives().SetArchiveKeyString(key.keyString);
  s.Archives().PreferArchiveOverFiles();

  // 17-22: Game.ini and Game.dat.
  ReadGameIni(nullptr, nullptr, nullptr, nullptr, nullptr);
  g.BasicDataFolderList.clear();
  for (const std::string* extra : {&g.ExtraBasicFolder1, &g.ExtraBasicFolder2}) {
    if (extra->empty()) continue;
    if (extra->find(':') != std::string::npos || extra->find("..") != std::string::npos) {
      Message(kBadBasicFolder, kBadBasicFolderCaption,
              {"-basic / -basic2", extra->substr(0, extra->size() - 1)}, false);
      Shutdown(kStartUpFailedExitCode);
    }
    g.BasicDataFolderList.push_back(ToWide(*extra));
  }
  g.BasicDataFolderList.push_back(u"BasicData/");
  s.Archives().MountArchives(-1, key, g.ArchiveExtension);
  s.Archives().MountArchives(0, key, g.ArchiveExtension);
  for (std::size_t i = 0; i + 1 < g.BasicDataFolderList.size(); ++i) {
    const std::string entry = ToUtf8(g.BasicDataFolderList[i]);
    if (s.Archives().FileFindFirst(ReplaceEvery(g.DataPath + entry + "Game.dat", "/", "\\"))) {
      g.BasicDataFolder = entry;
      g.BasicDataFolderW = g.BasicDataFolderList[i];
      break;
    }
  }
  g.IconFolder = g.BasicDataFolder;
  s.GameData().ReadGameDatFile(g.DataFolder + g.BasicDataFolder + "Game.dat", true);
  if (s.GameData().DataReadFailed()) Shutdown(kStartUpFailedExitCode);
  if (w.basic.strings.size() >= 14 && !w.basic.String(13).empty()) g.IconFolder = w.basic.String(13) + "/";
  s.Graphics().SetGraphCreateOptionA();
  s.Sound().SetSoundVolumeCurve(w.basic.EditVersion() <= 210);
  g.SystemLanguageName = s.Window().GetSystemLanguageName();
  s.Window().SetRunWhileInactiveFlag(1);
  g.MidiEnabled = 1;
  TestPlayLog("ゲーム基本情報ファイル読み込み完了\n");

  // 27-29: screen, filter and frame rate.
  ComputeScreenSize(desktopDepth);
  for (int i = 22; i <= 31; ++i) w.basic.bytes[i] = 1;
  s.Graphics().SetScreenSizeAndDepth(g.ScreenWidth, g.ScreenHeight, g.ColourBits, 60);
  s.Window().EnableWindowResize();
  s.Graphics().SetScreenScalingFilter(w.basic.Byte(18) == 1 ? 0 : 1);
  // A frame rate above 60 would make frames of no ticks; such data runs at 60.
  g.FrameTicks = std::max(1, 60 / std::max(1, w.basic.Byte(4)));
  s.Screen().ResetScreenState();

  // 30-37: window and renderer settings, Start=1 until the library has started.
  int start = 0, softMode = 0, windowMode = 1, seAndBgm = 3, frameSkip = 0;
  ReadGameIni(&start, &softMode, &windowMode, &seAndBgm, &frameSkip);
  if (desktopDepth == 24 && ini.WindowModeFlag == 1) {
    ini.WindowModeFlag = 0;
    Message(kForcedFullScreen, kForcedFullScreenCaption, {}, true);
  }
  ChooseDisplay();
  if (ini.WindowModeFlag == -1) s.Graphics().SetFullScreenResolutionKind();
  if (ini.WindowModeFlag == 0) s.Window().SelectWindowStyle(2);
  s.Window().ChangeWindowMode(ini.WindowModeFlag == 1);
  if (ini.Old_DirectX_Use == 1) s.Graphics().SelectDirect3D9NoEx();
  if (ini.Start == 1) {
    ini.WindowModeFlag = 1;
    s.Window().ChangeWindowMode(true);
    Message(kPreviousStartFailed, kPreviousStartFailedCaption, {}, true);
  }
  if (ini.SoftModeFlag == 1) {
    s.Graphics().SetUseHardwareRendering(0);
    s.Graphics().SetDirect3D11Allowed(0);
    s.Graphics().SetGraphCreateOptionB();
  }
  EndOnQuitRequest();
  // From here on Game.ini may hold Start=1: the quit watch holds what the end would write.
  UpdateQuitWatchSettings();
  WriteGameIni(1, 0);
  s.Window().SelectWindowStyle(7);
  ComposeWindowTitle(-1);

  // 39: window scale.
  s.Window().SetWindowScaleFactors(1.0, -1.0);
  int fullWidth = 0, fullHeight = 0;
  s.Window().GetFullScreenArea(fullWidth, fullHeight);
  const float fit = std::min(static_cast<float>(fullWidth) / static_cast<float>(g.ScreenWidth),
                             static_cast<float>(fullHeight) / static_cast<float>(g.ScreenHeight));
  const float limit = static_cast<float>(w.windowScaleValue > 0 ? w.windowScaleValue : 1000) * 0.001f;
  s.Window().SetWindowScaleFactors(std::min(fit, limit), -1.0);

  // 40-41: the library.
  if (s.Library().LibraryStartUp() == -1) {
    Message(kLibraryStartFailed, kLibraryStartFailedCaption, {}, true);
    WriteGameIni(0, 0);
    Shutdown(kStartUpFailedExitCode);
  }
  WriteGameIni(0, 0);
  EndOnQuitRequest();
  ComposeWindowTitle(0);
  s.Library().BeginStartWaits();
  for (int i = 0; i < 11; ++i) s.Clock().WaitMilliseconds(16);
  s.Library().EndStartWaits();

  // 42-47: fonts, archive preload, window hooks, error log, debug window, MIDI.
  AddPrivateFonts();
  s.Archives().MountArchives(1, key, g.ArchiveExtension);
  // The key string is not kept in memory longer than needed.
  key.keyString.assign(64, '\0');
  for (int i = 0; i < 12464; ++i) s.Archives().RuntimeRandomDraw();
  for (int i = 0; i < 64; ++i) key.keyString[i] = static_cast<char>(s.Archives().RuntimeRandomDraw() % 255);
  for (int i = 0; i < 4624; ++i) s.Archives().RuntimeRandomDraw();
  g.MainWindowHandle = s.Window().GetLibraryWindowHandle();
  // The clipboard's text is read once for the game; nothing reads it back yet.
  g.ClipboardTextAtStart = ToUtf8(GetClipboardTextW());
  s.Window().SetMessageHook();
  s.Graphics().SetGraphTransferWaitFlag();
  DeleteErrorLog();
  s.Library().WriteLog("Start1");
  s.Window().ClearMessageHookHandledFlag();
  ComposeWindowTitle(1);
  if (g.DebugWindowOption == 1 && ini.WindowModeFlag != 0) s.Tools().OpenDebugWindow();
  if (w.basic.Byte(3) == 1) {
    if (!s.Sound().LoadMidiPlayerDll()) {
      Message(kMidiPlayerMissing, kMidiPlayerMissingCaption, {}, true, false, kMessageBoxOkCancel);
      g.MidiEnabled = 0;
    } else {
      s.Sound().GGS4OpenDevice(w.basic.Byte(6) == 0 ? -1 : -1100);
    }
  }
  s.Library().WriteLog("Start2");
  EndOnQuitRequest();

  // 48-51: databases, the game scene, then the game. A damaged database is reported in the UI
  // language the game will show (the new game's rule), as the other start-up messages are;
  // the language itself changes at the new game, as before.
  {
    const int language = g.UiLanguage;
    s.Window().ApplyNewGameUiLanguage(g.SystemLanguageName);
    s.GameData().SetUpDatabases();
    s.Window().SetUiLanguage(language);
    g.UiLanguage = language;
  }
  if (s.GameData().DataReadFailed()) Shutdown(kStartUpFailedExitCode);
  s.GameData().BuildDatabaseNameMaps();
  {
    auto scene = std::make_unique<GameScene>();
    s.Screen().BuildMessageAndChoiceWindows();
    scene->drawAccumulator = Services().Screen().FrameValues().drawIncrement;
    scene->sceneTable = {SceneNothing, FrameLoop};
    s.Graphics().SetGraphRestoreCallback(RestoreAfterDeviceLoss);
    TestPlayLog("タイトル処理開始\n");
    RunGameLoops(*scene);
    s.Screen().DestroyChoiceWindow();
    s.Screen().DestroyMessageWindow();
  }
  s.Map().FlushPendingSaveWrites();
  return 0;
}

}  // namespace engine
