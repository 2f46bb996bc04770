// Commands 104-107: close requests for the choice and message windows, and the debug text of
// test play with its message box, picture watches and variable watches.
#include <algorithm>
#include <set>
#include <string>

#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/SystemCommands.h"
#include "engine/screen/PictureWatch.h"
#include "engine/text/TextConvert.h"
#include "engine/text/TextUtil.h"

namespace {

// Handles close requests and debug output. The two close commands only set a request in the shared
// event state and touch no window themselves. The debug text command looks for a prefix: a watch
// prefix changes one of the shared watch lists and ends the command, while a message box text is
// shown and then logged like ordinary text. Log lines are written only while the debug window is
// open, but the watch lists change either way.
const std::string kMessageBoxPrefix = "MessageBox:";
const std::string kPictureWatchPrefix = "PictureWatch:";
const std::string kValueWatchPrefix = "ValWatch:";

bool StartsWith(const std::string& text, const std::string& prefix) {
  // The compare is cut to the text's own length, so a text shorter than the prefix simply differs
  // and nothing is read past its end.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A watch text after its prefix: "ON=" or "OFF=" and the ID (any other text switches off).
struct WatchSwitch {
  bool on = false;
  std::int32_t id = 0;
};

WatchSwitch ParseWatch(const EventContext& context, std::string rest) {
  WatchSwitch watch;
  // The switch word is matched before the text is expanded, so codes in the text can supply the ID
  // but not the ON or OFF.
  if (StartsWith(rest, "ON=")) {
    watch.on = true;
    rest.erase(0, 3);
  } else if (StartsWith(rest, "OFF=")) {
    rest.erase(0, 4);
  }
  watch.id = ReadLeadingInteger(ExpandForContext(context, std::move(rest)), 0);
  return watch;
}

void AppendDebugText(const std::string& text) {
  engine::ToolServices& tools = engine::Services().Tools();
  tools.AppendDebugLogText(Utf8ToWide(text.c_str()));
  tools.RefreshDebugWindow();
}

void AppendWatchLine(const std::string& line) {
  if (engine::Services().Tools().DebugWindowOpen()) AppendDebugText(line + "\r\n");
}

void SwitchPictureWatch(const EventContext& context, const std::string& rest) {
  const WatchSwitch watch = ParseWatch(context, rest);
  // The picture commands write their watch lines for these IDs.
  std::set<int>& watched = engine::PictureWatchIds();
  if (watch.on) {
    // The IDs form a set, so switching the same picture on twice keeps one entry; the confirmation
    // line is still written each time.
    watched.insert(watch.id);
    AppendWatchLine(FormatText(UiText("# 開始 ﾋﾟｸﾁｬ番号監視 %d").c_str(), watch.id));
  } else {
    watched.erase(watch.id);
    AppendWatchLine(FormatText(UiText("# 終了 ﾋﾟｸﾁｬ番号監視 %d").c_str(), watch.id));
  }
}

void SwitchValueWatch(const EventContext& context, const std::string& rest) {
  const WatchSwitch watch = ParseWatch(context, rest);
  std::int32_t id = watch.id;
  // This range needs a calling map event, and -1 means there is none. The check precedes the
  // conversion and applies to switching off as well, so a refused watch leaves the list untouched.
  if (id >= 1100000 && id <= 1199999 && context.mapEventId == -1) {
    ReportDataError(FormatText(UiText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d").c_str(), id),
                    ProcessingPoint(), "");
    return;
  }
  // The list stores converted IDs, so the conversion must come before the search; otherwise an OFF
  // would look for a different number than the ON stored.
  id = ConvertContextId(context, id, true);
  // The list stays sorted and holds each ID once.
  const auto at = std::lower_bound(ValWatchList.begin(), ValWatchList.end(), id);
  // The search result doubles as the insertion point: with 3, 7, 9 in the list, ID 8 lands on the
  // 9, is not present, and goes in before it. The end test must come first because the end cannot
  // be read.
  const bool present = at != ValWatchList.end() && *at == id;
  if (watch.on) {
    if (!present) ValWatchList.insert(at, id);
    AppendWatchLine(FormatText(UiText("# 開始 変数監視=> %d").c_str(), id));
  } else {
    if (present) ValWatchList.erase(at);
    AppendWatchLine(FormatText(UiText("# 停止 変数監視=> %d").c_str(), id));
  }
}

std::string WithWindowsLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool RunCloseChoiceCommand(EventContext&) {
  GetEventSystemState().closeChoiceRequest = 1;
  return true;
}

bool RunCloseMessageCommand(EventContext&) {
  GetEventSystemState().closeMessageRequest = 1;
  return true;
}

bool RunDebugTextCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  const std::string text = command.stringArgs.empty() ? std::string() : command.stringArgs[0];
  if (StartsWith(text, kMessageBoxPrefix)) {
    const DataServices& services = GetDataServices();
    // The hook may be unset, in which case no box appears. This branch does not return, so the
    // whole text, prefix included, goes on to the log.
    if (services.messageBox) {
      services.messageBox("Message", ExpandForContext(context, text.substr(kMessageBoxPrefix.size())));
    }
  } else if (StartsWith(text, kPictureWatchPrefix)) {
    SwitchPictureWatch(context, text.substr(kPictureWatchPrefix.size()));
    return true;
  } else if (StartsWith(text, kValueWatchPrefix)) {
    SwitchValueWatch(context, text.substr(kValueWatchPrefix.size()));
    return true;
  }
  // Tested before the expansion, so with the window closed no work is spent on a line nobody would
  // see.
  if (!engine::Services().Tools().DebugWindowOpen()) return true;
  // The steps run from the inside out: expansion, line ends, escape bytes, backslashes. Line ends
  // are handled before the decoding, so a line feed that only decoding produces gets no carriage
  // return.
  std::string line = UnescapeBackslashes(DecodeEscapeBytes(WithWindowsLineEnds(ExpandForContext(context, text))));
  line += " -->[";
  if (context.mapEventId != -1) line += FormatText("MapEv%d/", context.mapEventId);
  if (context.commonEventIndex != -1) line += FormatText(UiText("ｺﾓﾝ%d/").c_str(), context.commonEventIndex);
  line += FormatText(UiText("%d行]").c_str(), context.line);
  AppendDebugText(line + "\r\n");
  return true;
}

bool RunClearDebugTextCommand(EventContext&) {
  engine::ToolServices& tools = engine::Services().Tools();
  // With the window closed the command leaves the collected log text as it is.
  if (!tools.DebugWindowOpen()) return true;
  tools.ClearDebugLogText();
  tools.RefreshDebugWindow();
  return true;
}
