// Command 10001: restarting the program, creating a folder, saving the screen as a JPEG
// file, copying a file and setting the animated tile images. Every path it is given stays
// inside the game folder, and no file it writes replaces the player's own files or the game's
// BasicData.
#include <algorithm>
#include <string>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/ProgramExit.h"
#include "engine/core/QuitWatch.h"
#include "engine/core/StartUp.h"
#include "engine/data/DataServices.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/DataMapAccess.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "engine/event/commands/SystemCommands.h"
#include "engine/map/ImageMapLayers.h"
#include "platform/fileio/FileCopy.h"
#include "platform/fileio/FileFolder.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessRestart.h"
#include "platform/user32/Shell.h"

namespace {

constexpr std::int32_t kRestart = 14;
constexpr std::int32_t kCreateFolder = 16;
constexpr std::int32_t kSaveScreenshot = 17;
constexpr std::int32_t kCopyFile = 18;
constexpr std::int32_t kTileImages = 20;

std::string FirstText(const EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  return command.stringArgs.empty() ? std::string() : command.stringArgs[0];
}

std::string ExpandValuesOnly(const EventContext& context, std::string text) {
  return ExpandTextValues(context.mapEventId, context.commonEventIndex, context.mapId, true, false, nullptr,
                          nullptr, false, std::move(text));
}

// Reports through the reporter's flushing form (pending saves are written first). The
// command's own messages are English in every UI language and have no row in the UI text
// table (a lookup would give "<ERROR STRING>"), so they go out as written.
void ReportFlushed(const std::string& message, const std::string& detail) {
  ReportDataError(message, detail.empty() ? ProcessingPoint() : detail, detail.empty() ? "" : ProcessingPoint());
}

// The check runs on the name every file call reads the same way (see NameReadsOneWay): a name
// whose bytes a later layer would decode into something else is refused with the others.
bool InsideGameFolder(const std::string& path) {
  if (!path.empty() && NameReadsOneWay(path) && PathStaysInGameFolder(path)) return true;
  ReportDataError(UiText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), path,
                  ProcessingPoint());
  return false;
}

[[noreturn]] void Restart() {
  engine::EngineServices& s = engine::Services();
  engine::StartUpGlobals& g = engine::StartUpState();
  engine::NoteOrderlyEndBegun(0);
  // Saves still being written would be lost with the process.
  s.Map().FlushPendingSaveWrites();
  if (s.Tools().DebugWindowOpen()) s.Tools().CloseDebugWindow();
  s.Graphics().DeleteAllGraphs();
  s.Sound().DeleteAllSoundHandles();
  s.Fonts().ResetAllFonts();
  engine::LoopState().LibraryEnding = true;
  s.Library().LibraryShutDown();
  engine::UpdateQuitWatchSettings();
  engine::WriteGameIni(0, engine::LoopState().FrameSkipLevel);
  engine::NoteOrderlyEndDoneWithGameIni();
  if (!g.GameFolder.empty()) SetCurrentDirectoryA(g.GameFolder.c_str());
  for (const std::u16string& font : g.PrivateFontList) s.Fonts().RemovePrivateFont(font);
  char program[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  ShellExecuteA(nullptr, nullptr, program, nullptr, "", 1);
  engine::ExitProgram(0);
}

void CreateFolder(const std::string& path) {
  // A folder where the player's own file goes would keep that file from being written.
  if (!InsideGameFolder(path) || RefuseProtectedWriteTarget(path)) return;
  if (CreateDirectoryA(path.c_str(), nullptr) || GameFolderEntryExists(path)) return;
  ReportFlushed("[Folder Error] Could not create the folder", path);
}

void SaveScreenshot(const std::string& path) {
  if (!InsideGameFolder(path) || RefuseProtectedWriteTarget(path)) return;
  if (GetSystemCommandServices().SaveScreenAsJpeg(path) == 0) return;
  ReportFlushed("[ScreenShot Error] Could not save the screen", path);
}

void CopyGameFile(const std::string& text) {
  const std::size_t split = text.find(">>");
  if (split == std::string::npos) {
    ReportFlushed("[Copy Error] Not found \">>\"", "");
    return;
  }
  const std::string source = text.substr(0, split);
  const std::string destination = text.substr(split + 2);
  if (!InsideGameFolder(source) || !InsideGameFolder(destination) || RefuseProtectedWriteTarget(destination)) return;
  if (CopyFileA(source.c_str(), destination.c_str(), FALSE)) {
    // The bytes copied are the command's work: a loop of large copies hears a close as soon
    // as a loop of light commands does.
    const std::int64_t bytes = ZeDod::GetFileSizeByPath(destination.c_str());
    if (bytes > 0) CountBytesMoved(static_cast<std::size_t>(bytes));
    return;
  }
  ReportFlushed("[Copy Error] Could not copy the file", text);
}

// One field of the tile-image text: rest up to the first separator, rest losing that part
// and the separator. Without the separator the field is the whole rest, which is kept or
// emptied as the field's place in the text asks.
std::string TakeField(std::string& rest, char separator, bool emptyWhenLast) {
  const std::size_t at = rest.find(separator);
  if (at == std::string::npos) {
    std::string field = rest;
    if (emptyWhenLast) rest.clear();
    return field;
  }
  std::string field = rest.substr(0, at);
  rest.erase(0, at + 1);
  return field;
}

void SetTileImages(const std::string& text) {
  if (text == "RESET") {
    engine::TheImageMapLists().Clear();
    return;
  }
  const std::size_t split = text.find("=>");
  if (split == std::string::npos) {
    ReportFlushed("[MapSetting Error] Not found \"=>\"", "");
    return;
  }
  const std::string name = text.substr(0, split);
  std::string rest = text.substr(split + 2);
  const std::string slotText = TakeField(rest, ',', false);
  const std::string xText = TakeField(rest, ',', false);
  const std::string yText = TakeField(rest, '/', true);
  const std::string countText = TakeField(rest, ',', true);
  const std::string lengthText = TakeField(rest, ',', true);
  const std::int32_t n = ReadLeadingInteger(slotText, 0);
  if (n <= 0) return;
  if (n > kMaxTileImageSlot) {
    ReportFlushed("[MapSetting Error] Slot number too large", text);
    return;
  }
  // Slot s draws over chip number s - 1; the image lists number their entries by slot.
  engine::TheImageMapLists().Set(n + 1, name, ReadLeadingInteger(xText, 0), ReadLeadingInteger(yText, 0),
                                 std::max(ReadLeadingInteger(countText, 0), 1),
                                 std::max(ReadLeadingInteger(lengthText, 0), 1));
  GetDataMapAccess().RaiseTileFlagsChanged();
}

}  // namespace

bool RunSystemCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  const std::int32_t sub = command.args.size() > 1 ? command.args[1] : 0;
  switch (sub) {
    case kRestart:
      Restart();
    case kCreateFolder:
      CreateFolder(FirstText(context));
      break;
    case kSaveScreenshot:
      SaveScreenshot(ExpandValuesOnly(context, FirstText(context)));
      break;
    case kCopyFile:
      CopyGameFile(ExpandValuesOnly(context, FirstText(context)));
      break;
    case kTileImages:
      SetTileImages(ExpandValuesOnly(context, FirstText(context)));
      break;
    default:
      break;
  }
  return true;
}
