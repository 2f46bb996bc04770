// The operations of command 122 that reach outside the variable store: text file loads and
// queries about the running game (0x500), text file writes (0x600), folder listings (0x700)
// and Base64 loads (0xE00). Every path that game data gives stays inside the game folder.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "engine/core/Paths.h"
#include "engine/text/TextConvert.h"
#include "engine/text/TextUtil.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/TextBudget.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/CommonEventNames.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/DataMapAccess.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "platform/fileio/PathResolve.h"
#include "platform/fileio/PlainFiles.h"

using datacmd::Arg;

namespace {

const char kOutsideGameFolder[] = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
const char kNotFound[] = "<<NotFound>>";
const char kSignature[] = "\xEF\xBB\xBF";

bool TestPlay() { return GetDataServices().isTestPlay(); }

// The character code of file input and output, present only on commands with five or more
// integer arguments.
std::int32_t CharacterCode(const EventCommand& command) {
  return command.args.size() >= 5 ? command.args[4] : 0;
}

void ReportOutsideInTestPlay() {
  if (!TestPlay()) return;
  ReportDataError(UiText("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                  UiText(kOutsideGameFolder), ProcessingPoint());
}

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string JoinGraphic(const CharacterGraphicInfo& info) {
  std::string out = info.graphicFile;
  for (const std::string& overlay : info.overlays) out += "\n" + overlay;
  return out;
}

// One search of the file layer (archives included); its info when something matched.
bool FindFirstEntry(const std::string& pattern, ZeDod::FindFileInfo& info) {
  std::memset(&info, 0, sizeof(info));
  const int search = ZeDod::FileFindFirst(pattern.c_str(), &info);
  if (search == -1) return false;
  ZeDod::FileFindClose(search);
  return true;
}

std::string AnswerQuery(EventContext& context, const std::string& working, bool& answered) {
  struct Tag {
    const char* text;
    int kind;
  };
  static const Tag kTags[] = {
      {"<<GET_SOUNDTIME>>", 0},          {"<<GET_FILE_EXIST>>", 1},
      {"<<GET_DIRECTORY_EXIST>>", 2},    {"<<GET_MAPEVENT_ID_FROM_NAME>>", 3},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>", 4}, {"<<GET_COMMONEVENT_ID_FROM_NAME>>", 5},
      {"<<GET_FILENAME_FROM_PICTURE>>", 6}, {"<<GET_TILE_FILENAME>>", 7},
      {"<<GET_MAPEV_FILENAME>>", 8},     {"<<GET_STRING_WIDTH_COUNT>>", 9},
      {"<<CUT_STRING_WIDTH_COUNT=", 10},
  };
  answered = false;
  for (const Tag& tag : kTags) {
    if (!StartsWith(working, tag.text)) continue;
    answered = true;
    const std::size_t tagLength = std::strlen(tag.text);
    std::string argument = working.substr(tagLength);
    DataMapAccess& map = GetDataMapAccess();
    switch (tag.kind) {
      case 0: {
        if (!PathStaysInGameFolder(argument)) return "-1";
        const std::int32_t length = GetDataCommandServices().SoundLengthMs(argument);
        return length == -1 ? std::string("-1") : std::to_string(length);
      }
      case 1: {
        ZeDod::FindFileInfo info;
        return PathStaysInGameFolder(argument) && FindFirstEntry(argument, info) ? "1" : "0";
      }
      case 2: {
        // A folder named with a closing separator gives the same answer as without it.
        if (!argument.empty() && (argument.back() == '\\' || argument.back() == '/')) argument.pop_back();
        ZeDod::FindFileInfo info;
        return PathStaysInGameFolder(argument) && FindFirstEntry(argument, info) && info.directory == 1 ? "1"
                                                                                                      : "0";
      }
      case 3: {
        std::int32_t id = 0;
        return map.FindMapEventIdByName(argument, id) ? std::to_string(id) : std::string("-1");
      }
      case 4: {
        std::string name;
        return map.MapEventName(ReadLeadingInteger(argument, 0), name) ? name : std::string(kNotFound);
      }
      case 5: {
        // The name map, as calls by name use it: of two events with one name the later wins.
        std::int32_t index = -1;
        return FindCommonEventByName(argument, index) ? std::to_string(index) : std::string("-1");
      }
      case 6:
        return GetDataCommandServices().PictureNameOrText(ReadLeadingInteger(argument, 0));
      case 7: {
        const std::uint32_t n = static_cast<std::uint32_t>(ReadLeadingInteger(argument, 0));
        return n < 32 ? map.TileImageNames()[n] : std::string(kNotFound);
      }
      case 8: {
        const std::int32_t n = ReadLeadingInteger(argument, 0);
        CharacterGraphicInfo info;
        if (n <= -2) return map.PartyGraphic(n, info) ? JoinGraphic(info) : std::string(kNotFound);
        if (n == -1 || !map.MapEventGraphic(n, info)) return kNotFound;
        if (info.graphicTile >= 0) return "<TILE>" + std::to_string(static_cast<std::int64_t>(info.graphicTile) + 32);
        return JoinGraphic(info);
      }
      case 9: {
        std::string t = ReplaceAllText(argument, "\\", "X");
        t = ReplaceAllText(t, kLiteralBackslashCode, "X");
        t = DecodeEscapeBytes(ExpandForContext(context, t));
        t = ReplaceAllText(t, "\r\n", "");
        t = ReplaceAllText(t, "\n", "");
        return std::to_string(Utf8DisplayWidth(t));
      }
      default: {
        const std::int32_t width = ReadLeadingInteger(argument, 0);
        const std::size_t close = working.find(">>");
        if (close == std::string::npos) return working;
        std::string t = working.substr(close + 2);
        t = ReplaceAllText(t, "\\", "\x04");
        t = ReplaceAllText(t, kLiteralBackslashCode, "\x04");
        t = DecodeEscapeBytes(ExpandForContext(context, t));
        t = ReplaceAllText(t, "\x04", "\\");
        return TruncateToDisplayWidth(t, static_cast<unsigned int>(width), false);
      }
    }
  }
  return working;
}

// 0x500: a text file into the working text, or the answer of a query. False: nothing stored.
bool LoadTextFile(EventContext& context, std::string& working) {
  AddToCommandCount(50);
  if (StartsWith(working, "<<")) {
    bool answered = false;
    std::string answer = AnswerQuery(context, working, answered);
    if (answered) {
      working = std::move(answer);
      return true;
    }
  }
  const std::string name = ConvertTextControls(working);
  if (!PathStaysInGameFolder(name)) {
    ReportOutsideInTestPlay();
    return false;
  }
  std::string text;
  const GameFileRead read = ReadGameFile(name, text, kTextLimit);
  if (read == GameFileRead::kRefused) {
    TextMemoryBudget().ReportRefusal(name);
    return false;
  }
  if (read == GameFileRead::kMissing) {
    working = "<NoFile>";
    return true;
  }
  if (CountBytesMoved(text.size())) return false;
  text.resize(std::strlen(text.c_str()));
  const std::int32_t code = CharacterCode(datacmd::Current(context));
  const bool codePage = code == 2 || (code == 0 && !IsValidUtf8(text.c_str()));
  if (!DataIsUtf8() || (!StartsWith(text, kSignature) && codePage)) {
    text = CodePageToUtf8(text.c_str(), nullptr, GameLocaleName());
  }
  if (StartsWith(text, kSignature)) text.erase(0, 3);
  working = std::move(text);
  return true;
}

// 0x600: the prefix written into the file the working text names. Always ends the command.
void WriteTextFileOperation(EventContext& context, const std::string& prefix, const std::string& working) {
  AddToCommandCount(50);
  if (working.empty() && TestPlay()) {
    ReportDataError(UiText("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                    ProcessingPoint(), "");
    return;
  }
  if (working.find(':') != std::string::npos || working.find("..") != std::string::npos) {
    ReportOutsideInTestPlay();
    return;
  }
  const std::string name = ConvertTextControls(working);
  if (PathPassesPlatformLimit(name)) {
    ReportFileNotWritten(name);
    return;
  }
  if (!engine::IsSafeFilePath(name, 1) || !NameReadsOneWay(name) || !LinksStayInGameFolder(name)) {
    ReportDataError(UiText(kOutsideGameFolder), working, ProcessingPoint());
    return;
  }
  if (RefuseProtectedWriteTarget(name)) return;
  // Only a path that passed every test gets its folders.
  const bool foldersMade = CreateFoldersOfPath(name);
  std::string content = ConvertTextControls(prefix);
  if (!DataIsUtf8()) content = WideToCodePage(Utf8ToWide(content.c_str()), GameLocaleName());
  if (CharacterCode(datacmd::Current(context)) == 1 && !StartsWith(content, kSignature)) {
    content.insert(0, kSignature);
  }
  // Text mode: every line feed is written as carriage return and line feed.
  std::string bytes;
  bytes.reserve(content.size() + content.size() / 16);
  for (char c : content) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  // A folder that could not be made, or a write or close that fails, is reported like a file
  // that cannot be opened: the text did not reach the file.
  if (!foldersMade || WriteGameFile(name, bytes) != GameFileWrite::kDone) ReportFileNotWritten(name);
  CountBytesMoved(bytes.size());
}

// 0x700: the names in a folder of the game folder, one per line.
void ListFolder(std::string& working) {
  std::string folder = ConvertTextControls(working);
  if (!engine::IsSafeFilePath(folder, 1) || !LinksStayInGameFolder(folder)) {
    if (TestPlay()) {
      ReportDataError(UiText("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                      folder, ProcessingPoint());
    }
    folder = "<<ERROR>>";
  }
  if (!folder.empty() && !GameFolderEntryExists(folder)) {
    if (TestPlay()) {
      ReportDataError(UiText("[文字列操作]ﾃｽﾄ専用ｴﾗｰ:指定されたフォルダが存在しないか、暗号化データ内のファイルリストは読み込めません。"),
                      folder, ProcessingPoint());
    }
    folder = "<<ERROR>>";
  }
  std::replace(folder.begin(), folder.end(), '\x01', '\\');
  std::vector<std::string> names;
  if (!ListGameFolder(folder, names)) {
    working = "<<ERROR>>";
    return;
  }
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += '\n';
    joined += name;
  }
  working = std::move(joined);
}

// 0xE00: a file as Base64 text. False: nothing stored.
bool LoadBase64(std::string& working) {
  AddToCommandCount(50);
  const std::string name = ConvertTextControls(working);
  if (!PathStaysInGameFolder(name)) {
    ReportOutsideInTestPlay();
    return false;
  }
  const std::string lower = AsciiLower(name);
  for (const char* refused : {"commonevent.dat", "database.dat", "database.project", "cdatabase.dat",
                              "cdatabase.project", "sysdatabase.dat", "sysdatabase.project", ".mps"}) {
    if (EndsWith(lower, refused)) {
      ReportDataError(UiText("【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。"),
                      name, ProcessingPoint());
      return false;
    }
  }
  // The Base64 text of more than this passes the text limit, and is refused at its store.
  constexpr std::size_t kLongestEncoded = kTextLimit / 4 * 3;
  std::string bytes;
  const GameFileRead read = ReadGameFile(name, bytes, kLongestEncoded);
  if (read == GameFileRead::kRefused) {
    TextMemoryBudget().ReportRefusal(name);
    return false;
  }
  if (read == GameFileRead::kMissing) {
    working = "<NoFile>";
    return true;
  }
  if (CountBytesMoved(bytes.size())) return false;
  working = Base64Encode(bytes.data(), bytes.size());
  return true;
}

}  // namespace

bool RunStringFileOperation(EventContext& context, std::int32_t operation, std::string& prefix,
                            std::string& working) {
  switch (operation) {
    case 0x500: return LoadTextFile(context, working);
    case 0x600: WriteTextFileOperation(context, prefix, working); return false;
    case 0x700: ListFolder(working); return true;
    case 0xE00: return LoadBase64(working);
    default: return true;
  }
}
