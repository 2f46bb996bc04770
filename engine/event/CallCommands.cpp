// Commands 210 and 211: calls of common events and map-event pages as subroutines with
// parameters and a return value, and reservations for the idle main context.
#include <algorithm>
#include <string>

#include "engine/data/DataServices.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/TextExpansion.h"

namespace {

// Deepest call chain: a caller deeper than this calls nothing more, so the recursion of the
// run loop stays bounded whatever the game's events do.
constexpr std::int32_t kMaxCallDepth = 500;

// An argument the command does not hold reads as 0, so a short command passes no parameters and
// asks for no return value.
std::int32_t Arg(const EventCommand& command, std::size_t i) {
  return i < command.args.size() ? command.args[i] : 0;
}

bool IsTestPlay() {
  const DataServices& s = GetDataServices();
  return s.isTestPlay && s.isTestPlay();
}

// The index a common-event target names (absolute or relative to the running event), or -1
// when it names none of the list.
std::int32_t CommonEventTarget(const EventContext& context, std::int32_t t) {
  // Absolute targets start at 500000, so 500003 is event 3, and one past the list gives -1.
  // Relative targets centre on 600100: from event 5, 600098 is event 3. They are clamped to the
  // ends of the list, so they give -1 only when it is empty.
  const std::int64_t count = static_cast<std::int64_t>(CommonEvents().size());
  std::int64_t index = 0;
  if (t < 600000) {
    index = t - 500000;
  } else {
    index = static_cast<std::int64_t>(context.commonEventIndex) + t - 600100;
    index = std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(count - 1, 0));
  }
  return (index >= 0 && index < count) ? static_cast<std::int32_t>(index) : -1;
}

// Takes the larger of the stored depth and the measured chain, because CallMapEvent does not count
// up callDepth itself. A caller at depth 500 may still call; one at 501 may not.
bool TooDeep(const EventContext& context) {
  return std::max(context.callDepth, CallChainDepth(context)) > kMaxCallDepth;
}

// Leaves the context with exactly one child; references to earlier children are invalid
// afterwards.
EventContext& FreshChild(EventContext& context) {
  for (EventContext& child : context.children) DestroyEventContext(child);
  context.children.clear();
  return context.children.emplace_back();
}

// Argument 2 packs the call: bits 0-3 count the numbers, bits 4-7 the texts, bit 12 + k marks text
// k as a literal and bit 24 asks for the return value. With 0x1001021, argument 3 is the number,
// text 0 comes from stringArgs[1], text 1 from argument 4, and argument 5 names the return
// destination.
void CallCommonEvent(EventContext& context, const EventCommand& command, std::int32_t t) {
  const std::int32_t i = CommonEventTarget(context, t);
  if (i < 0) {
    if (IsTestPlay()) {
      ReportDataError(UiText("【テストプレイ専用エラー】"),
                      FormatText(UiText("存在しないコモンEv%dを呼び出そうとしました").c_str(), t % 500000),
                      "");
    }
    return;
  }
  CommonEvent& callee = CommonEvents()[static_cast<std::size_t>(i)];
  if (TooDeep(context)) {
    ReportDataError(UiText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                    FormatText(UiText("コモンイベント %d [%s]").c_str(), i, callee.name.c_str()),
                    ProcessingPoint());
    return;
  }
  const std::int32_t packed = Arg(command, 2);
  const std::int32_t numbers = packed & 15;
  const std::int32_t texts = (packed >> 4) & 15;
  // Each common event has 100 variable IDs: for event 3, numbers start at 15000300 and texts at
  // 15000305.
  const std::int32_t base = 15000000 + i * 100;
  for (std::int32_t k = 0; k < numbers; ++k) {
    SetVariable(base + k, GetArgumentValue(context, Arg(command, 3 + static_cast<std::size_t>(k))));
  }
  std::size_t next = 3 + static_cast<std::size_t>(numbers);
  for (std::int32_t k = 0; k < texts; ++k) {
    std::string text;
    if (packed & (1 << (12 + k))) {
      const std::size_t at = static_cast<std::size_t>(k) + 1;
      text = ExpandForContext(context, at < command.stringArgs.size() ? command.stringArgs[at] : std::string());
    } else {
      text = GetArgumentString(context, Arg(command, next++));
    }
    SetStringVariable(base + 5 + k, nullptr, text);
  }
  // Created only after the parameters have been evaluated in the caller's context. The child is
  // given the callee's own command list, not a copy.
  EventContext& child = FreshChild(context);
  StartEventContext(child, &callee.commands, context.mapEventId, i);
  child.callDepth = context.callDepth + 1;
  child.active = context.active;
  child.parent = &context;
  child.parallel = context.parallel;

  // Only records where the value comes from and goes to; nothing is copied yet. The child has
  // already started, so the refusal below drops the return value but not the call.
  if ((packed & (1 << 24)) && callee.returnValueId != -1) {
    std::int32_t r = Arg(command, next);
    if (r >= 1100000 && r <= 1199999 && context.mapEventId == -1) {
      ReportDataError(FormatText(UiText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d").c_str(), r),
                      ProcessingPoint(), "");
      return;
    }
    r = ConvertContextId(context, r, true);
    context.returnTarget = r;
    context.returnSource = base + callee.returnValueId;
  }
}

void CallMapEvent(EventContext& context, const EventCommand& command, std::int32_t t) {
  if (t == -1) t = context.mapEventId;
  std::int32_t page = 0;
  const std::int32_t pageArg = Arg(command, 2);
  // From 323 on, a page argument below 999999 is the zero-based page itself. A larger one is
  // evaluated one ID higher and reduced by 1: 1099999 reads 1100000, and a value of 3 there gives
  // page 2.
  if (EventEditVersion() >= 323) {
    page = pageArg < 999999 ? pageArg : GetArgumentValue(context, pageArg + 1) - 1;
  } else {
    page = GetArgumentValue(context, pageArg);
  }
  MapEventAccess* event = GetEventMapAccess().FindEvent(t);
  if (!event || page >= event->PageCount()) {
    if (IsTestPlay()) {
      ReportDataError(UiText("【テストプレイ専用エラー】"),
                      FormatText(UiText("存在しないマップEv%d,ページ%dを呼び出そうとしました").c_str(), t, page),
                      "");
    }
    return;
  }
  if (TooDeep(context)) {
    // Chains of map-event calls are bounded like chains of common events.
    ReportDataError(UiText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                    FormatText("MapEv%d", t), ProcessingPoint());
    return;
  }
  EventContext& child = FreshChild(context);
  // A negative page passes the range test above and means the event's current commands, which are
  // fetched after the page setup.
  if (page < 0) {
    if (EventEditVersion() >= 323) event->SetupEventPage();
    CopyCommandList(event->Commands(), child.ownCommands);
    if (child.ownCommands.empty()) child.ownCommands.emplace_back().args = {-1};
  } else {
    CopyCommandList(event->PageCommands(page), child.ownCommands);
    if (child.ownCommands.empty()) child.ownCommands.emplace_back().args = {-1};
  }
  // The list lies inside the child, so the child must stay in place while it runs.
  StartEventContext(child, &child.ownCommands, t, -1);
  child.parent = &context;
  child.parallel = context.parallel;
}

}  // namespace

bool RunCallCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  const std::int32_t t = GetArgumentValue(context, Arg(command, 1));
  if (t >= 500000) {
    CallCommonEvent(context, command, t);
  } else {
    CallMapEvent(context, command, t);
  }
  return true;
}

bool RunReserveCallCommand(EventContext& context) {
  const EventCommand& command = *context.currentCommand;
  const std::int32_t t = GetArgumentValue(context, Arg(command, 1));
  if (t >= 500000) {
    // Absolute targets are stored without a test against the list, while relative ones are
    // resolved from the running event and dropped when there is none. A later reservation replaces
    // an earlier one.
    if (t < 600000) {
      GetEventSystemState().reservedCommonEvent = t % 500000;
    } else {
      const std::int32_t index = CommonEventTarget(context, t);
      if (index >= 0) GetEventSystemState().reservedCommonEvent = index;
    }
    return true;
  }
  // For a map event only a start request is set: no child is made, and negative IDs are ignored,
  // so -1 does not mean the caller's event here.
  if (t >= 0) {
    MapEventAccess* event = GetEventMapAccess().FindEvent(t);
    if (event && !event->Commands().empty() && !event->Erased()) event->SetStartRequest(true);
  }
  return true;
}
