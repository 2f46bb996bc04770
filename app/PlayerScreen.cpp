/*
 * Binds the engine's screen interfaces to the running player in three layers. The state layer
 * answers a game-state kind from the live setting when one exists, and from the engine's own store
 * otherwise. The graphics layer turns requests into ZeDod and Windows calls, sending its file and
 * memory loads through one shared picture budget that must also hear of each deletion. The
 * services layer forwards frame work to the screen state and the system state, which hold the data
 * between calls.
 */
#include "app/PlayerScreen.h"

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphLoad.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdSoftImage/ZdSoftImage.h"
#include "app/PictureMemoryBudget.h"
#include "app/PlayerSound.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/Paths.h"
#include "engine/core/input/InputState.h"
#include "engine/core/sound/SoundState.h"
#include "engine/screen/GraphicCache.h"
#include "engine/screen/SystemState.h"
#include "platform/user32/User32.h"

namespace {

// These numbers select a live field in LiveSetting; changing one silently sends that kind to the
// ordinary store instead.
constexpr std::int32_t kRepeatDelay = 15;
constexpr std::int32_t kRepeatInterval = 16;
constexpr std::int32_t kPointerShown = 74;
constexpr std::int32_t kPovDirections = 134;
constexpr std::int32_t kStickDirections = 135;

// The live setting behind a game-state kind, or null for a kind that is only stored.
std::int32_t* LiveSetting(std::int32_t kind) {
  // The returned pointer aims straight at the live field, so one lookup serves both the getter and
  // the setter below.
  engine::InputSettings& input = engine::LiveInputSettings();
  switch (kind) {
    case kRepeatDelay:
      return &input.repeatDelay;
    case kRepeatInterval:
      return &input.repeatInterval;
    case kPointerShown:
      return &engine::World().mouseCursorVisible;
    case kPovDirections:
      return &input.povDirections;
    case kStickDirections:
      return &input.stickDirections;
    default:
      // The volume corrections are the sound manager's master volumes.
      return SoundCorrectionSetting(kind);
  }
}

// Timers advance by at least one per frame: a FrameTicks of 0 gives 1, while 3 stays 3, so a
// transition or effect cannot stall on a zero step.
int FrameStep() { return std::max(engine::StartUpState().FrameTicks, 1); }

}  // namespace

std::int32_t PlayerScreenState::GameStateValue(std::int32_t kind) const {
  // The live field wins over the store, so a value changed elsewhere, such as the cursor switch,
  // is seen here at once.
  if (const std::int32_t* live = LiveSetting(kind)) return *live;
  return engine::ScreenState::GameStateValue(kind);
}

void PlayerScreenState::SetGameStateValue(std::int32_t kind, std::int32_t value) {
  if (std::int32_t* live = LiveSetting(kind)) {
    *live = value;
    // Returning here leaves the base store untouched for a live kind, so its stored entry can
    // differ from the live one; read such kinds through GameStateValue.
    return;
  }
  engine::ScreenState::SetGameStateValue(kind, value);
}

void PlayerScreenState::Renew() {
  engine::ScreenState::Renew();
  // The trigger switch is an engine setting outside the game state: a new game keeps it.
  engine::InputSettings& input = engine::LiveInputSettings();
  // The assignment below replaces the whole settings object, so the switch has to be saved first
  // and put back afterwards.
  const std::int32_t triggers = input.directInputTriggers;
  input = engine::InputSettings();
  input.directInputTriggers = triggers;
  // The pointer switch lives in the world, not in the input settings, so the assignment above does
  // not cover it.
  engine::World().mouseCursorVisible = 1;
  // Nothing plays in a fresh game state, at full volume corrections.
  engine::ResetSoundGameState();
}

// Every picture and movie the screen loads counts against the player's budget for them.
int PlayerScreenGraphics::LoadGraphFromMemory(const std::string& bytes) {
  // The load is handed over as a callable, so the budget stands around the library call and sees
  // its result.
  return PlayerPictureBudget().Load(
      [&] { return ZeDod::LoadGraphFromMemoryImage(bytes.data(), static_cast<int>(bytes.size())); });
}
int PlayerScreenGraphics::ReloadGraphFromMemory(const std::string& bytes, int graph) {
  // The existing handle goes to the budget as well as to the library, so that the new image is
  // counted against the right graph.
  return PlayerPictureBudget().Reload(graph, [&] {
    return ZeDod::ReloadGraphFromMemoryImage(bytes.data(), static_cast<int>(bytes.size()), graph);
  });
}
int PlayerScreenGraphics::LoadGraphFromBytes(const GameFileBytes& bytes) {
  // The size comes from GraphImageSize here, not from the length of a string as in
  // LoadGraphFromMemory.
  return PlayerPictureBudget().Load([&] { return ZeDod::LoadGraphFromMemoryImage(bytes.data(), GraphImageSize(bytes)); });
}
int PlayerScreenGraphics::ReloadGraphFromBytes(const GameFileBytes& bytes, int graph) {
  return PlayerPictureBudget().Reload(
      graph, [&] { return ZeDod::ReloadGraphFromMemoryImage(bytes.data(), GraphImageSize(bytes), graph); });
}
std::string PlayerScreenGraphics::LoadMemoryRefusal() {
  PictureMemoryBudget::Refusal refusal;
  // The detail text is built only when the last load was refused; otherwise the caller gets an
  // empty string.
  return PlayerPictureBudget().LastLoadRefused(refusal) ? PictureMemoryBudget::RefusalDetail(refusal) : std::string();
}
// Graph files are mapped when loose (a decoder reads only the image), else read whole within
// the budget for graphs.
GameFileRead PlayerScreenGraphics::ReadGraphFile(const std::string& path, GameFileBytes& bytes) {
  return ReadGameFileWithin(path, PlayerPictureBudget(), bytes, GraphFileRead());
}
int PlayerScreenGraphics::LoadGraphFile(const std::string& path) {
  // A movie counts at what its decoder, planes and frames ahead hold.
  return PlayerPictureBudget().Load([&] { return ZeDod::LoadGraphFileDefault(path.c_str()); },
                                    engine::IsMovieFileName(path));
}
int PlayerScreenGraphics::LoadGraphFileAlpha(const std::string& path) {
  return PlayerPictureBudget().Load([&] { return ZeDod::LoadGraphFileAlpha(path.c_str()); });
}
bool PlayerScreenGraphics::QueryGraphSize(int graph, int& width, int& height) {
  // The library reports success as 0, which becomes true here.
  return ZeDod::QueryGraphSize(graph, &width, &height) == 0;
}
int PlayerScreenGraphics::CutGraph(int x, int y, int width, int height, int graph) {
  return ZeDod::CutGraph(x, y, width, height, graph);
}
void PlayerScreenGraphics::DeleteGraph(int graph) {
  ZeDod::DeleteGraph(graph);
  // The budget is told of every handle deleted here, including those from CutGraph or
  // CreateBlankGraph, which were made without it. A graph deleted around this method would stay
  // counted.
  PlayerPictureBudget().Deleted(graph);
}
int PlayerScreenGraphics::CreateBlankGraph(int width, int height) { return ZeDod::CreateBlankGraph(width, height); }
int PlayerScreenGraphics::CreateRenderTargetGraph(int width, int height) {
  return ZeDod::CreateRenderTargetGraph(width, height, 0);
}
int PlayerScreenGraphics::CopyDrawScreenToGraph(int width, int height, int graph) {
  return ZeDod::CopyDrawScreenToGraph(width, height, graph);
}
void PlayerScreenGraphics::BlitGraphThroughBlendGraph(int graph, int blendGraph, int border) {
  ZeDod::BlitGraphThroughBlendGraph(graph, blendGraph, border);
}
void PlayerScreenGraphics::ClientOrigin(int& x, int& y) {
  // Client point (0, 0) is converted in place to screen coordinates, the system that ClipCursor
  // expects.
  POINT origin{0, 0};
  ClientToScreen(ZeDod::GetOutputWindowHandle(), &origin);
  x = origin.x;
  y = origin.y;
}
void PlayerScreenGraphics::WindowScale(double& x, double& y) {
  // If the library cannot give the factors, both axes fall back to 1.0, so callers never see a
  // half-filled pair.
  if (ZeDod::GetWindowScaleFactors(&x, &y) != 0) x = y = 1.0;
}
void PlayerScreenGraphics::ConfineCursor(int x, int y, int width, int height) {
  // A RECT holds edges, not a size: x 100 with width 640 gives a right edge of 740.
  const RECT area{x, y, x + width, y + height};
  ClipCursor(&area);
}
// A null rectangle lifts the clip, so the cursor can move over the whole desktop again.
void PlayerScreenGraphics::ReleaseCursor() { ClipCursor(nullptr); }
bool PlayerScreenGraphics::ApplicationActive() { return engine::LoopState().InBackground == 0; }

void PlayerScreen::RenewScreenState() {
  Note("RenewScreenState");
  // The state is held by its derived type, so this runs the Renew above, live input and sound
  // settings included.
  state_.Renew();
}

// The requested size is ignored, because the library call makes the image at the screen's size.
int PlayerScreenGraphics::CreateSoftImage(int, int) { return ZeDod::MakeScreenSizeSoftImage(); }

void PlayerScreenGraphics::CopyDrawScreenToSoftImage(int softImage) {
  ZeDod::CaptureScreenToSoftImage(softImage);
}

int PlayerScreenGraphics::GraphFromSoftImage(int softImage) { return ZeDod::MakeGraphFromSoftImage(softImage); }

void PlayerScreenGraphics::DeleteSoftImage(int softImage) { ZeDod::ReleaseSoftImage(softImage); }

void PlayerScreenGraphics::FilterHsb(int graph, int hueMode, int hue, int saturation, int brightness) {
  // The values after the filter number are read by position, so their order must match what that
  // filter takes; FilterGauss passes two where this passes four.
  ZeDod::ApplyGraphFilter(graph, 5, hueMode, hue, saturation, brightness);
}

void PlayerScreenGraphics::FilterGauss(int graph, int width, int parameter) {
  ZeDod::ApplyGraphFilter(graph, 1, width, parameter);
}
void PlayerScreen::ResetScreenState() {
  Note("ResetScreenState");
  state_.ResetScreenState();
}
void PlayerScreen::RenewSystemState() {
  Note("RenewSystemState");
  engine::RenewSystemState();
}
void PlayerScreen::ApplyScreenFilters(int stage) {
  Note("ApplyScreenFilters");
  state_.ApplyScreenFilters(stage);
}
void PlayerScreen::ApplyScreenTone(int mode, int& r, int& g, int& b) {
  Note("ApplyScreenTone");
  // The state works on an array in r, g, b order, so the three references are copied in and then
  // back out.
  int out[3] = {r, g, b};
  state_.ApplyScreenTone(mode, false, out);
  r = out[0];
  g = out[1];
  b = out[2];
}
bool PlayerScreen::CaptureScreenImage() {
  Note("CaptureScreenImage");
  // Only a result of exactly 1 counts as a capture; other nonzero results give false.
  return state_.CaptureScreenImage(1) == 1;
}
void PlayerScreen::DrawTransition() {
  Note("DrawTransition");
  engine::TheSystemState().DrawTransition();
}
void PlayerScreen::UpdateTransitionTimer() {
  Note("UpdateTransitionTimer");
  engine::TheSystemState().UpdateTransitionTimer(FrameStep());
}
void PlayerScreen::UpdateScreenEffects() {
  Note("UpdateScreenEffects");
  state_.UpdateScreenEffects(FrameStep());
}
void PlayerScreen::ClearGraphicCache() {
  Note("ClearGraphicCache");
  engine::ClearGraphicCache();
}
void PlayerScreen::CreateTransitionScreens(int width, int height) {
  Note("CreateTransitionScreens");
  // Width and height are not passed on; the system state's call takes no size.
  engine::TheSystemState().CreateTransitionScreens();
}
engine::ScreenFrameValues PlayerScreen::FrameValues() {
  // The values are copied, so the caller holds a snapshot that later changes to the state do not
  // reach.
  engine::ScreenFrameValues v;
  v.drawIncrement = state_.frameIncrement;
  v.tone[0] = state_.toneR;
  v.tone[1] = state_.toneG;
  v.tone[2] = state_.toneB;
  // Filled by position: colour first, then counter and total, so reordering the flash fields would
  // mix them up.
  v.flash = {state_.flashR, state_.flashG, state_.flashB, state_.flashCounter, state_.flashTotal};
  v.mapShown = state_.mapShown;
  v.frameCounter = state_.frameCounter;
  v.tileMode = state_.tileMode;
  v.mapFilterSetting = state_.mapFilterSetting;
  return v;
}
void PlayerScreen::SetMapShown(bool shown) { state_.mapShown = shown; }
void PlayerScreen::SetDrawIncrement(float increment) { state_.frameIncrement = increment; }
// The counter wraps to stay below ten million: 9999998 goes to 9999999, then to 0. Code comparing
// two counts has to allow for that drop.
void PlayerScreen::CountDrawnFrame() { state_.frameCounter = (state_.frameCounter + 1) % 10000000; }
