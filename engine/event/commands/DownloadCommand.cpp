// Command 260: prepares a download (URL, target below the game folder, POST data, text
// conversions) and hands it to the engine's download job.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/core/EngineServices.h"
#include "engine/core/Paths.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/event/EventContext.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "engine/event/commands/SystemCommands.h"
#include "engine/text/TextConvert.h"
#include "engine/text/TextUtil.h"

namespace {

// The cast matters: a path byte above 127 may be a negative char, and std::tolower has undefined
// behaviour for negative values other than EOF.
std::string LowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A download may not plant a program or library, a common-event file that command 300 would
// run, or replace the player's own files.
bool IsProtectedTarget(const std::string& path) {
  // All tests below use the lowered copy, so "Tool.DLL" is refused just like "tool.dll".
  const std::string lower = LowerAscii(path);
  const std::size_t slash = lower.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
  for (const char* extension : {".so", ".exe", ".dll", ".sh"}) {
    if (EndsWith(name, extension)) return true;
  }
  // Catches versioned library names such as "libx.so.1", which the ending test above lets through.
  if (name.find(".so.") != std::string::npos) return true;
  // Searches the whole path, not just the file name, so a folder with ".common" in its name is
  // refused too.
  if (lower.find(".common") != std::string::npos) return true;
  return name == "game.ini" || name == "game.exe";
}

// Every test must pass. An empty path fails here, so the caller has to deal with a download that
// names no file before asking.
bool TargetAllowed(const std::string& path) {
  return engine::IsSafeFilePath(path, 1) && !path.empty() && !IsProtectedTarget(path) && NameReadsOneWay(path) &&
         PathStaysInGameFolder(path);
}

std::string ToGameCodePage(const std::string& text) { return Utf8ToCodePage(text.c_str(), GameLocaleName()); }

}  // namespace

bool RunDownloadCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  // Missing arguments read as 0 and missing strings as empty, so a short command runs with its
  // options off.
  const auto arg = [&](std::size_t i) { return i < command.args.size() ? command.args[i] : 0; };
  const auto text = [&](std::size_t i) { return i < command.stringArgs.size() ? command.stringArgs[i] : std::string(); };
  const bool hasOptions = command.args.size() >= 4;
  const std::int32_t options = hasOptions ? arg(3) : 0;
  const bool utf8 = DataIsUtf8();

  std::string url = ExpandForContext(context, text(0));
  const std::string target = ConvertTextControls(ExpandForContext(context, text(1)));
  std::int32_t* waitFlag = (arg(1) & 2) ? &context.downloadWait : nullptr;
  std::int32_t resultVariable = arg(2);
  // Maps a reference to the running common event's own variables onto that event's block of 100.
  // With event index 3, 1600007 becomes 15000000 + 300 + 7 = 15000307; only the last two digits of
  // the reference count.
  if (resultVariable >= 1600000 && resultVariable <= 1699999) {
    resultVariable = 15000000 + context.commonEventIndex * 100 + resultVariable % 100;
  }
  // The URL stays UTF-8 only if bit 0x2 is set and the data is UTF-8. The conversion must precede
  // the encoding below, which then works on the final bytes.
  if (!(hasOptions && (options & 0x2) && utf8)) url = ToGameCodePage(url);
  const bool convertResponse = !(hasOptions && (options & 0x100) && utf8);
  bool usePost = false;
  std::string postData;
  if (hasOptions) {
    if (options & 0x4) {
      // Only what follows the first '?' is encoded; a URL without one is left as it is.
      const std::size_t question = url.find('?');
      if (question != std::string::npos) url = url.substr(0, question + 1) + UrlEncode(url.substr(question + 1));
    }
    // POST needs both the bit and a third string; otherwise usePost stays false and the data
    // empty.
    if ((options & 0x10) && command.stringArgs.size() >= 3) {
      usePost = true;
      postData = ConvertTextControls(ExpandForContext(context, text(2)));
      if (!((options & 0x20) && utf8)) postData = ToGameCodePage(postData);
      if (options & 0x40) postData = UrlEncode(postData);
    }
  }
  // This result value ends the command before the target is checked, with no download and no
  // error.
  if (resultVariable == -4) return true;
  const bool noFile = (arg(1) & 1) != 0;
  // Without a file (the body only goes to the result) an empty target is no path at all.
  if (!(noFile && target.empty()) && !TargetAllowed(target)) {
    ReportDataError(UiText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), target,
                    ProcessingPoint());
    return true;
  }
  engine::ToolServices& tools = engine::Services().Tools();
  tools.SetDownloadOwner(context.mapEventId, context.commonEventIndex, context.mapId, context.line);
  if (!tools.StartDownload(url, target, noFile, resultVariable, waitFlag, usePost, postData,
                           convertResponse)) {
    // The message shows the URL as the command holds it, before expansion and conversion.
    ReportDataError(UiText("前のインターネット接続が未終了です、以下のURLに接続できませんでした"), text(0), ProcessingPoint());
  }
  return true;
}
