// Commands 172-178: end the running event, erase a map event for the rest of the visit,
// return to the title, end the game, freeze and unfreeze the map view. (The wait, 180, is
// the run loop's own.)
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/StartUp.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/data/DataServices.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/EventRun.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/MapCommandAccess.h"

namespace {

std::int32_t FadeFrames(EventContext& context) {
  const std::int32_t fade = GetArgumentValue(context, datacmd::Arg(datacmd::Current(context), 2));
  return fade < 0 ? 0 : fade;
}

}  // namespace

bool RunStopEventCommand(EventContext& context) {
  FinishEventContext(context);
  return true;
}

bool RunEraseEventCommand(EventContext& context) {
  const std::int32_t target = datacmd::Arg(datacmd::Current(context), 1);
  const std::int32_t id = GetArgumentValue(context, target);
  MapCommandAccess& map = GetMapCommandAccess();
  if (target < 0) {
    if (context.mapEventId < 0) {
      // A common event cannot be erased. The context ends here: left standing on the
      // command, it would report the same error again every frame.
      if (context.commonEventIndex >= 0) {
        ReportDataError(UiText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                        ProcessingPoint(), "");
      }
      FinishEventContext(context);
      return false;
    }
    if (context.mapId != GetEventMapAccess().CurrentMapId()) {
      FinishEventContext(context);
      return false;
    }
    map.EraseMapEvent(context.mapEventId, FadeFrames(context));
    FinishEventContext(context);
    if (context.active && context.callDepth == 0) StartNextEvent(context);
    return false;
  }
  map.EraseMapEvent(id, FadeFrames(context));
  ++context.line;
  return false;
}

bool RunReturnToTitleCommand(EventContext& context) {
  engine::World().sceneIndex = 0;
  engine::TitleReturnReason() = 2;
  FinishEventContext(context);
  return true;
}

bool RunEndGameCommand(EventContext& context) {
  engine::World().sceneIndex = -1;
  FinishEventContext(context);
  engine::Shutdown();
}

bool RunFreezeMapViewCommand(EventContext& context) {
  engine::Services().Screen().SetMapShown(false);
  const engine::StartUpGlobals& g = engine::StartUpState();
  GetMapCommandServices().CopyDrawScreenToGraph(g.ScreenWidth, g.ScreenHeight,
                                                   engine::World().secondTransitionGraph);
  return true;
}

bool RunUnfreezeMapViewCommand(EventContext& context) {
  engine::Services().Screen().SetMapShown(true);
  return true;
}
