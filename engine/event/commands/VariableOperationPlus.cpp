// Command 124: one value of the running game that ordinary variables do not hold (a
// character's position or state, what lies on the map, sounds, mouse and memory figures, a
// picture's coordinate), combined with a variable by an assignment operator.

#include "engine/core/EngineServices.h"
#include "engine/core/MapCoordinates.h"
#include "engine/core/input/InputState.h"
#include "engine/data/DataServices.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventMapAccess.h"
#include "engine/event/VariableArithmetic.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "engine/event/commands/MapCommands.h"

namespace {

using datacmd::Arg;

// Reads one number from the running game and merges it into a variable. The options word steers
// the command: bits 12 to 15 pick one of four readers (character, position, system, picture), bits
// 8 to 11 the operator, and the upper half the position query. The readers only fetch a value; the
// command handler combines it with the variable's present value, clamps the result and stores it.
// An unknown reader or a refused operator leaves the variable as it was. The one state kept here
// is the flag that limits the test-play position report.
std::int32_t Wrap(std::int32_t value, std::int32_t span) {
  // An empty span would make the remainder below a division by zero.
  if (span <= 0) return 0;
  const std::int32_t r = value % span;
  // The remainder takes the sign of the value in C++, so -1 over a span of 20 first gives -1 and
  // is lifted to 19.
  return r < 0 ? r + span : r;
}

std::int32_t CharacterValue(EventContext& context, std::int32_t ref, std::int32_t query) {
  GameCharacterAccess* c = FindCharacterByRef(context, ref);
  if (c == nullptr) return -1;
  MapCommandAccess& map = GetMapCommandAccess();
  const std::int32_t w = map.Width(), h = map.Height();
  switch (query) {
    // Half tile -1 lies in the last tile, so the halving rounds down.
    case 0:
      // With a width of 20, position -1 shifts to -1 and wraps to column 19; dividing by 2 would
      // round to 0 and give the first column.
      return Wrap((c->PositionX() >> 1) + w, w);
    case 1:
      return Wrap((c->PositionY() >> 1) + h, h);
    case 2:
      // Half-tile positions span twice the map size, so on the same map -1 becomes 39.
      return Wrap(c->PositionX() + 2 * w, 2 * w);
    case 3:
      return Wrap(c->PositionY() + 2 * h, 2 * h);
    default:
      return map.CharacterQuery(*c, query);
  }
}

// The one report of a position outside the map in test play.
bool g_positionReported = false;

std::int32_t PositionValue(std::int32_t options, std::int32_t x, std::int32_t y) {
  const bool halfTiles = (options & 0x20) != 0;
  MapCommandAccess& map = GetMapCommandAccess();
  const std::int32_t unit = halfTiles ? 2 : 1;
  // These are the last valid coordinates in the caller's unit: a map 20 wide ends at 19 in tiles
  // and at 39 in half tiles.
  const std::int32_t lastX = map.Width() * unit - 1, lastY = map.Height() * unit - 1;
  // The test-play hook may be unset, so it is tested before it is called. The report does not stop
  // the command; the query still runs with the position given.
  if (GetDataServices().isTestPlay && GetDataServices().isTestPlay() && !g_positionReported &&
      (x < 0 || y < 0 || x > lastX || y > lastY)) {
    g_positionReported = true;
    ReportDataError(
        UiText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
        FormatText(UiText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）").c_str(), x, y, lastX, lastY),
        ProcessingPoint());
  }
  // The shift is done unsigned so that options with the top bit set give a large number, which the
  // limit below refuses. A signed shift would give a negative query that slips past it.
  const std::int32_t query = static_cast<std::int32_t>(static_cast<std::uint32_t>(options) >> 16);
  if (query > 19) return 0;
  // A far place keeps its side of the map and its cell where the map's tiles repeat.
  return map.PositionQuery(query, engine::HeldHalfTiles(engine::HalfTilesOf(x, halfTiles), map.Width()),
                           engine::HeldHalfTiles(engine::HalfTilesOf(y, halfTiles), map.Height()), !halfTiles);
}

std::int32_t MouseButton(std::int32_t slot) {
  const engine::InputState& input = engine::GetInputState();
  // The press is tested first, so a button both pressed and held reads as 2.
  if (input.mousePressed[slot]) return 2;
  return input.mouseHeld[slot] ? 1 : 0;
}

// The language rows 0 to 6 as the game's language numbers; a row outside the table reads as
// row 1 (the rows are the UI's languages, so another row is a setting the data never writes).
std::int32_t LanguageNumber(std::int32_t row) {
  static constexpr std::int32_t kNumbers[7] = {1, 1, 6, 5, 4, 2, 3};
  if (row < 0 || row > 6) row = 1;
  return kNumbers[row];
}

// The innermost context of the chain that starts at the main context.
const EventContext& InnermostMainContext() {
  // The walk starts at the main context whichever context runs the command, and follows the first
  // child at each level. The result refers into that tree, so it must be used before the tree
  // changes.
  const EventContext* context = &MainEventContext();
  while (!context->children.empty()) context = &context->children.front();
  return *context;
}

std::int32_t SystemValue(EventContext& context, std::int32_t query) {
  MapCommandServices& services = GetMapCommandServices();
  MapCommandAccess& map = GetMapCommandAccess();
  const engine::InputState& input = engine::GetInputState();
  // A scale of zero or less is replaced by 1, which keeps the pointer divisions in queries 20 and
  // 21 defined. At scale 2, a mouse X of 640 reads as 320.
  const double scale = services.WindowScale() > 0 ? services.WindowScale() : 1.0;
  switch (query) {
    case 0: {
      const engine::MapTransferRequest& transfer = engine::World().transfer;
      // A requested transfer already answers with its destination, before the map has actually
      // changed.
      return transfer.requested ? transfer.map : GetEventMapAccess().CurrentMapId();
    }
    case 1:
    case 2:
      return services.MusicNumber(query == 2);
    case 3:
    case 4:
      return services.MusicPositionMs(query == 4);
    case 5:
    case 6:
      return services.MusicLengthMs(query == 6);
    case 7:
      return MouseButton(engine::kMouseLeft);
    case 8:
      return MouseButton(engine::kMouseRight);
    case 9:
      return MouseButton(engine::kMouseMiddle);
    case 10:
      return input.wheelSteps;
    case 11:
      return input.mouseMoveX;
    case 12:
      return input.mouseMoveY;
    case 13:
      return services.EventUnderPointer();
    case 14:
      return context.mapEventId;
    case 15:
      return map.Width();
    case 16:
      return map.Height();
    case 17:
      return context.commonEventIndex;
    case 18:
    case 19: {
      const EventContext& inner = InnermostMainContext();
      if (query == 19) return inner.Idle() ? -1 : inner.line;
      // The offset keeps common events apart from map events: common event 12 reads as 500012, map
      // event 12 as 12.
      return inner.commonEventIndex >= 0 ? 500000 + inner.commonEventIndex : inner.mapEventId;
    }
    case 20:
      return static_cast<std::int32_t>(input.mouseX / scale);
    case 21:
      return static_cast<std::int32_t>(input.mouseY / scale);
    case 22:
      // The byte count is reduced to whole mebibytes before it is narrowed, so 5 GiB reads as 5120
      // and does not overflow 32 bits.
      return static_cast<std::int32_t>(services.WorkingSetBytes() >> 20);
    case 23:
      return static_cast<std::int32_t>(services.PhysicalMemoryBytes() >> 20);
    case 24:
      return LanguageNumber(services.LanguageRow());
    case 25:
      return map.FrameValue();
    case 26:
      return GetEventMapAccess().EventCount();
    case 27:
      return services.JoypadIsXInput() ? 1 : 0;
    default:
      return 0;
  }
}

std::int32_t PictureValue(EventContext& context, std::int32_t id, std::int32_t coordinate) {
  std::int32_t value = 0;
  if (GetMapCommandServices().PictureCoordinate(id, coordinate, value)) return value;
  // Reached when the picture lookup fails, so whatever it left in the value is ignored.
  return coordinate == 9 ? 0 : -1;
}

}  // namespace

// The third argument is the variable's present value and the fourth the value just read. On false
// the command handler returns without storing anything.
bool CombineOperationPlus(std::int32_t op, std::int32_t c, std::int32_t v, std::int32_t& result) {
  return SaturatingAssignment(op, c, v, result);
}

// After this call the next test-play position outside the map is reported again.
void ResetOperationPlusReport() { g_positionReported = false; }

bool RunVariableOperationPlusCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t options = Arg(command, 2);
  std::int32_t target = Arg(command, 1);
  // With this option a small number is an index that is moved into the range starting at 2000000:
  // 5 becomes 2000005. An ID of 1000000 or more is already complete and stays. Both the read and
  // the final write use the adjusted ID.
  if ((options & 0x10) && target < 1000000) target += 2000000;
  const std::int32_t current = GetArgumentValue(context, target);
  std::int32_t value = 0;
  // Options 0x2120, for example, select the position reader, operator 1 and half-tile coordinates,
  // with position query 0.
  switch ((options >> 12) & 15) {
    case 1:
      // The reference and the query number are handed over as written, whereas position
      // coordinates and picture IDs are resolved through GetArgumentValue first.
      value = CharacterValue(context, Arg(command, 3), Arg(command, 4));
      break;
    case 2:
      value = PositionValue(options, GetArgumentValue(context, Arg(command, 3)),
                            GetArgumentValue(context, Arg(command, 4)));
      break;
    case 3:
      value = SystemValue(context, Arg(command, 3));
      break;
    case 4:
      value = PictureValue(context, GetArgumentValue(context, Arg(command, 3)), Arg(command, 4));
      break;
    default:
      return true;
  }
  std::int32_t result = 0;
  if (!CombineOperationPlus((options >> 8) & 15, current, value, result)) return true;
  SetVariableFromContext(context, target, ClampToDisplayRange(options & 1, result));
  return true;
}
