// Command 300: a common event called by its name, or the first event of a ".common" file that
// the command reads into the common events once, with numbers and texts handed into the
// callee's self variables and an optional return value.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Paths.h"
#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/CommonEventNames.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/EventContext.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "engine/event/commands/SystemCommands.h"

namespace {

// A caller deeper than this calls nothing more, as with the numbered call: the run loop
// recurses once per level, so an endless chain must stop somewhere.
constexpr std::int32_t kMaxByNameDepth = 500;

std::int32_t ByNameArg(const EventCommand& command, std::size_t i) {
  return i < command.args.size() ? command.args[i] : 0;
}

std::string StringArg(const EventCommand& command, std::size_t i) {
  return i < command.stringArgs.size() ? command.stringArgs[i] : std::string();
}

bool InTestPlay() {
  const DataServices& services = GetDataServices();
  return services.isTestPlay && services.isTestPlay();
}

// Reads the file's events after the existing ones (once per name): the index of its first
// event, or -1 when nothing could be read.
std::int32_t InsertFileEvents(const std::string& name) {
  const auto known = InsertedCommonEventFiles().find(name);
  if (known != InsertedCommonEventFiles().end()) return known->second;
  // The file is read like every other file a game names: inside its own folder only.
  if (!engine::IsSafeFilePath(name, 1) || !PathStaysInGameFolder(name)) {
    ReportDataError(UiText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                    ProcessingPoint());
    return -1;
  }
  const std::int32_t first = static_cast<std::int32_t>(CommonEvents().size());
  const std::int32_t read = InsertCommonEventFile(name, first);
  if (read < 0) return -1;
  const std::size_t count = CommonEvents().size();
  VariableStore& store = GetVariableStore();
  if (store.commonEventSelfNumbers.size() < count) store.commonEventSelfNumbers.resize(count, std::vector<std::int32_t>(100, 0));
  if (store.commonEventSelfStrings.size() < count) store.commonEventSelfStrings.resize(count, std::vector<std::string>(5));
  InsertedCommonEventFiles()[name] = first;
  for (std::size_t i = static_cast<std::size_t>(first); i < count; ++i) {
    if (!CommonEvents()[i].name.empty()) CommonEventNameMap()[CommonEvents()[i].name] = static_cast<std::int32_t>(i);
  }
  // The list keeps every event in its own record, so the running contexts' lists stay where
  // they were; the new events only need compiling.
  CompileCommonEvents();
  return first < static_cast<std::int32_t>(count) ? first : -1;
}

}  // namespace

bool IsCommonEventFileName(const std::string& name) {
  return name.size() > 6 && name.find(".common") != std::string::npos;
}

bool RunCommonEventByNameCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  const std::int32_t packed = ByNameArg(command, 2);
  std::string name = StringArg(command, 0);
  if (packed & 0x100) name = ExpandForContext(context, std::move(name));

  std::int32_t target = -1;
  if (!IsCommonEventFileName(name)) {
    if (!FindCommonEventByName(name, target)) return true;
  } else {
    if (!context.active) {
      ReportDataError(UiText("【エラー】並列イベント中では.commonファイルの読み込みはできません。"), ProcessingPoint(), "");
      return true;
    }
    if (InTestPlay()) {
      ReportDataError(UiText("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                      UiText("正常動作は保証できませんのでご了承ください"), ProcessingPoint());
    }
    target = InsertFileEvents(name);
    if (target < 0) return true;
  }
  if (target >= static_cast<std::int32_t>(CommonEvents().size())) return true;

  if (std::max(context.callDepth, CallChainDepth(context)) > kMaxByNameDepth) {
    ReportDataError(UiText("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"), ProcessingPoint(), "");
    return true;
  }

  const std::int32_t numbers = packed & 15;
  const std::int32_t texts = (packed >> 4) & 15;
  const std::int32_t base = 15000000 + target * 100;
  for (std::int32_t j = 0; j < numbers; ++j) {
    SetVariable(base + j, GetArgumentValue(context, ByNameArg(command, 3 + static_cast<std::size_t>(j))));
  }
  for (std::int32_t i = 0; i < texts; ++i) {
    std::string text;
    if (packed & (1 << (12 + i))) {
      text = ExpandForContext(context, StringArg(command, 1 + static_cast<std::size_t>(i)));
    } else {
      text = GetArgumentString(context, ByNameArg(command, 3 + static_cast<std::size_t>(numbers + i)));
    }
    SetStringVariable(base + 5 + i, nullptr, text);
  }

  CommonEvent& callee = CommonEvents()[static_cast<std::size_t>(target)];
  for (EventContext& child : context.children) DestroyEventContext(child);
  context.children.clear();
  EventContext& child = context.children.emplace_back();
  StartEventContext(child, &callee.commands, context.mapEventId, target);
  child.callDepth = context.callDepth + 1;
  child.active = context.active;
  child.parallel = context.parallel;
  child.parent = &context;

  context.returnTarget = 0;
  if ((packed & (1 << 24)) && callee.returnValueId != -1) {
    const std::int32_t r = ByNameArg(command, 3 + static_cast<std::size_t>(numbers + texts));
    if (r >= 1100000 && r <= 1199999 && context.mapEventId == -1) {
      ReportDataError(FormatText(UiText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d").c_str(), r),
                      ProcessingPoint(), "");
      return true;
    }
    context.returnTarget = ConvertContextId(context, r, true);
    context.returnSource = base + callee.returnValueId;
  }
  return true;
}
