/*
 * Supplies the engine's message, choice and text-input code with game data and carries out its
 * library calls. LibraryTalkHost::Refresh copies basic data, screen state and the input poll's
 * results into settings, screen and input; the screen, font and event classes call it just before
 * the engine functions that update, load or set up, so these work on current values. The other
 * host methods are thin adapters that turn library result codes into bools, handles or clamped
 * sizes. The windows themselves sit in one shared object, reached through PlayerTalkWindows, so
 * state left by one call is there for the next.
 */
#include "app/PlayerTalk.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ZeDodSource/Windows/ZdFontWin/ZdFontWin.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/GameIni.h"
#include "engine/core/input/InputState.h"
#include "engine/core/sound/SoundManager.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/EventSystemState.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/GraphicCache.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/TextInputDraw.h"

namespace {

// Basic data may hold fewer bytes than the newest index asks for, and the fallback then stands in.
// With 12 bytes, index 11 is read from the table and index 12 gives the fallback.
int ByteSetting(const BasicData& basic, std::size_t index, int fallback) {
  return index < basic.byteSettings.size() ? basic.byteSettings[index] : fallback;
}

}  // namespace

// Rewrites the three snapshots in place, so values read from them before the call may be out of
// date after it. The order inside matters where a later value is built from an earlier one, as
// displayScale is from magnification.
void LibraryTalkHost::Refresh() {
  const BasicData& basic = GetBasicData();
  const engine::StartUpGlobals& start = engine::StartUpState();
  engine::TalkGameSettings& s = settings;
  // Strings 3 to 6 become font names 0 to 3. A missing one is set to empty, so no name from an
  // earlier refresh stays behind.
  for (std::size_t k = 0; k < 4; ++k) s.fontNames[k] = 3 + k < basic.stringSettings.size() ? basic.stringSettings[3 + k] : "";
  s.language = ByteSetting(basic, 17, 1);
  s.fontSmoothing = ByteSetting(basic, 14, 0);
  s.charSpacing = ByteSetting(basic, 10, 0);
  s.messageLineSpacing = ByteSetting(basic, 11, 6);
  s.choiceLineSpacing = ByteSetting(basic, 12, 6);
  // Entry 15 exists only when the table has at least 16 shorts. Without it the version counts as
  // 10000, which keeps legacyData off; a stored 202 turns it on and 203 does not.
  s.editVersion = basic.shortSettings.size() > 15 ? basic.shortSettings[15] : 10000;
  s.legacyData = s.editVersion <= 202;
  s.screenWidth = start.ScreenWidth;
  s.screenHeight = start.ScreenHeight;
  // A scale of 0 or less becomes 1, so the magnification can be used as a factor or divisor.
  s.magnification = std::max(start.ScreenScale, 1);
  s.tileSize = start.TileSize;
  s.frameStep = std::max(start.FrameTicks, 1);
  // Either source is enough: the Game.ini switch, or the library reporting that it renders in
  // software.
  s.softwareRenderer = engine::GameIni().SoftModeFlag == 1 || ZeDod::IsSoftwareRendering() == 1;
  // Fonts exist once the graphics module has started (it starts the font module).
  s.graphicsReady = ZeDod::IsFontModuleStarted() == 1;
  s.dataFolder = start.DataFolder;
  s.basicDataFolder = start.BasicDataFolder;

  const engine::ScreenState& state = engine::TheScreenState();
  engine::TalkScreenValues& v = screen;
  v.messageFontSize = state.messageFontSize;
  v.fontThickness = state.fontThickness;
  v.shadowDistance = state.shadowDistance;
  v.rubyFontSize = state.rubyFontSize;
  // A game that never set its typing speeds types at the text record's own speed.
  v.textSpeed = state.textSpeed > 0 ? state.textSpeed : 240;
  v.messageSpeed = state.messageSpeed > 0 ? state.messageSpeed : 240;
  v.messageOpenDelay = state.messageOpenDelay;
  // The message command hands the delay in force to the window with each message.
  GetEventScreenSettings().messageOpenDelay = state.messageOpenDelay;
  v.messageX = state.messageX;
  v.messageY = state.messageY;
  v.cursorX = state.cursorX;
  v.cursorYOffset = state.cursorYOffset;
  v.advanceMode = state.advanceMode;
  v.frameCounter = state.frameCounter;
  v.choiceX = state.choiceX;
  v.choiceY = state.choiceY;
  v.choiceFrameMode = state.choiceFrameMode;
  // A stored margin of -999 becomes 0, while other values pass unchanged, negative ones included:
  // -4 stays -4.
  v.windowMarginX = v.windowMarginY = state.choiceMarginX == -999 ? 0 : state.choiceMarginX;
  v.windowMarginY = state.choiceMarginY == -999 ? 0 : state.choiceMarginY;
  // The cursor takes the margins already resolved above, so -999 never reaches it.
  v.cursorMarginX = v.windowMarginX;
  v.cursorMarginY = v.windowMarginY;
  v.cursorBlendMode = state.cursorBlendMode;
  v.cursorSound = state.cursorSound;
  v.decisionSound = state.decisionSound;
  v.cancelSound = state.cancelSound;
  v.textInputX = state.textInputLayout[0];
  v.textInputY = state.textInputLayout[1];
  v.displayScale = s.magnification;

  const engine::InputState& in = engine::GetInputState();
  engine::TalkInput& i = input;
  // Starts from a blank input record, so a press from an earlier refresh cannot linger in a field
  // that is not set below.
  i = engine::TalkInput();
  i.decide = in.buttonPressed[0] != 0;
  i.cancel = in.buttonPressed[1] != 0;
  // The decide button advances in every mode, a left click only when advanceMode is 1. This needs
  // advanceMode from the screen values above, so the input part has to come after them.
  i.advance = i.decide || (v.advanceMode == 1 && in.mousePressed[engine::kMouseLeft] != 0);
  // Directions are numbered as on a numeric keypad: 8 up, 2 down, 4 left, 6 right. The repeat
  // values are used, so a held key can keep moving the cursor.
  i.up = in.verticalRepeat == 8;
  i.down = in.verticalRepeat == 2;
  i.left = in.horizontalRepeat == 4;
  i.right = in.horizontalRepeat == 6;
  // Clicks stay apart from decide and cancel, so the engine can tell a click from a button; a left
  // click never sets decide.
  i.mouseDecide = in.mousePressed[engine::kMouseLeft] != 0;
  i.mouseCancel = in.mousePressed[engine::kMouseRight] != 0;
  i.mouseX = in.mouseX;
  i.mouseY = in.mouseY;
}

bool LibraryTalkHost::FontNameExists(const std::string& face) { return ZeDod::CheckFontNameExists(face.c_str(), -1) == 1; }

int LibraryTalkHost::CreateFontByName(const std::string& face, int size, int thickness, int type, int charSet,
                                      int edge) {
  return ZeDod::CreateFontByName(face.c_str(), size, thickness, type, charSet, edge);
}

void LibraryTalkHost::ResetAllFonts() { ZeDod::ResetAllFonts(); }

// The library keeps its own glyph count per cache; there is no count to pass.
void LibraryTalkHost::SetFontCacheCharCount(int) { ZeDod::SetFontCacheCharCount(); }

void LibraryTalkHost::SetDefaultFont(const std::string& face, int charSet, int size, int thickness) {
  ZeDod::SetDefaultFontSize(size);
  ZeDod::SetDefaultFontThickness(thickness);
  ZeDod::SetDefaultFontName(face.c_str(), charSet);
}

void LibraryTalkHost::SetDefaultFontType(int type) { ZeDod::SetDefaultFontType(type); }

// The length passed is in bytes, not characters. A negative library result becomes 0, so a failed
// measurement cannot shrink a line's total width.
int LibraryTalkHost::StringWidth(const std::string& text, int font) {
  return std::max(ZeDod::GetStringWidthWithFont(text.c_str(), static_cast<int>(text.size()), font), 0);
}

// The handle is checked first, and the cache question is asked only of a valid one.
bool LibraryTalkHost::FontUsable(int font) {
  return ZeDod::IsFontHandleValid(font) == 1 && ZeDod::GetFontUsesTextureCache(font) == 1;
}

int LibraryTalkHost::DrawString(int x, int y, const std::string& text, unsigned colour, int font, unsigned edge) {
  return ZeDod::DrawStringWithFont(x, y, text.c_str(), colour, font, edge);
}

// Scaled glyphs (zoomed string pictures, the doubled font mode) at their float position.
int LibraryTalkHost::DrawStringScaled(double x, double y, double xs, double ys, const std::string& text,
                                      unsigned colour, int font, unsigned edge) {
  return ZeDod::DrawExtendedStringWithFont(static_cast<float>(x), static_cast<float>(y), xs, ys, text.c_str(), colour,
                                           font, edge);
}

// A turned glyph whose top-left lands on (x, y). The library turns about a centre given in
// the string's unscaled pixels from a whole-pixel point: the fraction of the point becomes a
// centre that the turn and the scales carry onto it.
int LibraryTalkHost::DrawStringRotated(double x, double y, double xs, double ys, double angle, const std::string& text,
                                       unsigned colour, int font, unsigned edge) {
  // Rounding down keeps the fraction from 0 up to 1 for negative positions too: -0.25 gives base
  // -1 and fraction 0.75.
  const double baseX = std::floor(x), baseY = std::floor(y);
  const double dx = x - baseX, dy = y - baseY, c = std::cos(angle), s = std::sin(angle);
  // The fraction is turned back by the angle, divided by the scale and negated, since the library
  // applies scale and turn to the distance from the centre. With x 10.25, scale 2 and angle 0, the
  // base is 10 and the centre -0.125; the left edge lands at 10 + 0.125 * 2 = 10.25. A scale of 0
  // would divide by zero, so its centre stays 0.
  const double centreX = xs != 0.0 ? -(c * dx + s * dy) / xs : 0.0;
  const double centreY = ys != 0.0 ? -(c * dy - s * dx) / ys : 0.0;
  return ZeDod::DrawRotatedStringWithFont(static_cast<int>(baseX), static_cast<int>(baseY), centreX, centreY, xs, ys,
                                          angle, 0, text.c_str(), colour, font, edge);
}

// A single picture comes back as the loader's return value and is appended here; a divided one has
// its pieces put into the list by the loader itself.
bool LibraryTalkHost::LoadDividedGraphic(const std::string& file, int nx, int ny, std::vector<int>& handles) {
  if (nx * ny <= 1) {
    const int graph = engine::LoadDividedGraphic(1, 1, nullptr, false, file);
    if (graph == -1) return false;
    handles.push_back(graph);
    return true;
  }
  // An empty list counts as failure even when the loader does not return -1, so true means there
  // is at least one handle.
  return engine::LoadDividedGraphic(nx, ny, &handles, false, file) != -1 && !handles.empty();
}

// The loader reports only success, so the handle is fetched afterwards from the graphic cache
// under the same file name.
int LibraryTalkHost::LoadGraphic(const std::string& file) {
  if (!engine::LoadGraphic(1, 1, 0, file)) return -1;
  return engine::CachedGraph(file, 0);
}

bool LibraryTalkHost::QueryGraphSize(int graph, int& width, int& height) {
  return ZeDod::QueryGraphSize(graph, &width, &height) == 0;
}

int LibraryTalkHost::CutGraph(int graph, int x, int y, int width, int height) {
  return ZeDod::CutGraph(x, y, width, height, graph);
}

void LibraryTalkHost::DeleteGraph(int graph) { ZeDod::DeleteGraph(graph); }

void LibraryTalkHost::BlitGraphStretched(int left, int top, int right, int bottom, int graph) {
  ZeDod::BlitGraphStretched(left, top, right, bottom, graph, 1);
}

void LibraryTalkHost::BlitGraphTransformed(double x, double y, double xs, double ys, double angle, int graph) {
  ZeDod::BlitGraphTransformedAtF(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, static_cast<float>(xs),
                                 static_cast<float>(ys), static_cast<float>(angle), graph);
}

void LibraryTalkHost::SetBlendMode(int kind, int parameter) { ZeDod::SetBlendModeState(kind, parameter); }

void LibraryTalkHost::SetTextureFilterMode(int mode) { ZeDod::SetTextureFilterMode(mode); }

bool LibraryTalkHost::ReadTextFile(const std::string& path, std::string& content) {
  // A list of names read whole: a data file, within the cap on data files.
  std::vector<std::uint8_t> bytes;
  // The service may be unset, so it is tested before the call. On failure content keeps what it
  // held; an empty file succeeds and empties it.
  if (!GetDataServices().loadFile || !GetDataServices().loadFile(path, bytes)) return false;
  content.assign(bytes.begin(), bytes.end());
  return true;
}

std::vector<std::string> LibraryTalkHost::ListFiles(const std::string& folder, const std::string& pattern) {
  std::vector<std::string> names;
  ZeDod::FindFileInfo info{};
  const int search = ZeDod::FileFindFirst((folder + pattern).c_str(), &info);
  if (search == -1) return names;
  // The first search has already filled info, so that entry is handled before the next one is
  // asked for.
  do {
    if (!info.directory) names.emplace_back(info.name);
  } while (ZeDod::FileFindNext(search, &info) == 0);
  // The early return above has no search to close; from here on the handle must be released once.
  ZeDod::FileFindClose(search);
  // A name of the other width slips through "?" patterns of some finders: keep the length.
  const std::size_t length = pattern.size();
  names.erase(std::remove_if(names.begin(), names.end(), [&](const std::string& n) { return n.size() != length; }),
              names.end());
  return names;
}

int LibraryTalkHost::DatabaseDataCount(int type) { return GetSystemDatabase().GetDatabaseDataCount(type); }

int LibraryTalkHost::DatabaseNumber(int type, int data, int field) {
  return GetSystemDatabase().ReadDatabaseNumber(type, data, field);
}

std::string LibraryTalkHost::DatabaseString(int type, int data, int field) {
  return GetSystemDatabase().ReadDatabaseString(type, data, field);
}

void LibraryTalkHost::ReportError(const std::string& message, const std::string& detail, const std::string& point) {
  engine::ReportError(false, message, detail, point);
}

std::string LibraryTalkHost::LookupUiText(const std::string& text) { return UiText(text); }

// The choice window's cursor, decision and cancel sounds: System DB sound effects, played as
// the menus play theirs.
void LibraryTalkHost::PlaySoundEffect(int number) { engine::TheSoundManager().PlaySystemSoundEffect(number); }

void LibraryTalkHost::SetKeyInputColors(const std::array<unsigned, 17>& colours, const std::array<bool, 17>& set) {
  // The library takes twelve colours; all bits set keeps a slot.
  std::uint64_t c[12];
  // The slots are 64 bits wide so that a real colour cannot be mistaken for the keep mark:
  // 0xFFFFFFFF widens with zeros above it, while the mark has all 64 bits set. Entries 12 to 16
  // are not passed on.
  for (std::size_t k = 0; k < 12; ++k) c[k] = set[k] ? colours[k] : ~std::uint64_t{0};
  ZeDod::SetKeyInputColors(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
}

void LibraryTalkHost::DrawKeyInputHandle(int x, int y, int handle) { ZeDod::DrawKeyInputHandle(x, y, handle); }

engine::TalkWindows& PlayerTalkWindows() { return engine::TheTalkWindows(); }

void PlayerTalkScreen::UpdateChoiceWindow() {
  host_.Refresh();
  engine::UpdateChoiceWindow(PlayerTalkWindows().choice);
}

void PlayerTalkScreen::UpdateMessageWindow() {
  host_.Refresh();
  engine::UpdateMessageWindow(PlayerTalkWindows().message);
}

// Refreshes again rather than relying on the update, since the screen state can change between
// updating and drawing.
void PlayerTalkScreen::DrawMessageWindow() {
  host_.Refresh();
  engine::DrawMessageWindow(PlayerTalkWindows().message);
}

// Does not refresh, so the host still holds the values of the latest call that did.
void PlayerTalkScreen::DrawChoiceWindow() { engine::DrawChoiceWindow(PlayerTalkWindows().choice); }
void PlayerTalkScreen::CloseMessageWindow() { engine::CloseMessageWindow(PlayerTalkWindows().message); }
void PlayerTalkScreen::CloseChoiceWindow() { engine::CloseChoiceWindow(PlayerTalkWindows().choice); }

void PlayerTalkScreen::LoadMessageWindowGraphic() {
  host_.Refresh();
  engine::LoadMessageWindowGraphic(PlayerTalkWindows().message);
}

void PlayerTalkScreen::LoadChoiceWindowGraphics() {
  host_.Refresh();
  engine::LoadChoiceWindowGraphics(PlayerTalkWindows().choice);
}

// Rebuilds both windows from nothing, so an open message or choice does not survive the call.
void PlayerTalkScreen::BuildMessageAndChoiceWindows() {
  host_.Refresh();
  engine::TalkWindows& windows = PlayerTalkWindows();
  engine::DestroyMessageWindow(windows.message);
  engine::DestroyChoiceWindow(windows.choice);
  // The old windows must be destroyed before this, while their records still hold what is to be
  // released. The assignment goes through a reference, so the shared object itself is reset and
  // the loads below fill fresh records.
  windows = engine::TalkWindows();
  engine::LoadMessageWindowGraphic(windows.message);
  engine::LoadChoiceWindowGraphics(windows.choice);
}

void PlayerTalkScreen::DestroyMessageWindow() { engine::DestroyMessageWindow(PlayerTalkWindows().message); }
void PlayerTalkScreen::DestroyChoiceWindow() { engine::DestroyChoiceWindow(PlayerTalkWindows().choice); }

void PlayerTalkScreen::LoadIconImages() {
  host_.Refresh();
  engine::LoadIconImages();
}

// The refresh picks up the font names, smoothing and graphicsReady anew, so fonts set up after the
// graphics module has started see it as ready.
void PlayerTalkFonts::SetupGameFonts() {
  host_.Refresh();
  engine::SetupGameFonts();
}

// One refresh serves the whole pass, so all contexts draw from the same values: first the main
// context, then those of the map's events, then the parallel slots.
void PlayerTalkEvents::DrawEventTextInputs() {
  host_.Refresh();
  engine::DrawEventTextInput(MainEventContext());
  // An event holds several contexts, and each is offered to the engine without checking here
  // whether it is running.
  for (const engine::Game_Event& event : engine::TheMap().events)
    for (const EventContext& context : event.contexts) engine::DrawEventTextInput(context);
  for (const auto& slot : engine::TheMap().parallelSlots)
    for (const EventContext& context : slot.contexts) engine::DrawEventTextInput(context);
}
