#include "app/PlayerPictures.h"

#include <algorithm>

#include "ZeDodSource/ZdBaseImage/ZdBaseImage.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphFilter/ZdGraphFilter.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawEntryFrame.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdMovie/MovieGraph.h"
#include "ZeDodSource/ZdMask/ZdMask.h"
#include "app/PictureMemoryBudget.h"
#include "app/PlayerTalk.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"
#include "engine/core/Paths.h"
#include "engine/core/input/InputState.h"
#include "engine/core/sound/SoundState.h"
#include "engine/data/DataFileCursor.h"
#include "engine/event/TextExpansion.h"
#include "engine/map/MapRules.h"
#include "engine/map/MapWorld.h"
#include "engine/screen/GraphicsRestore.h"
#include "engine/screen/MessageText.h"
#include "engine/screen/PictureFiles.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureWatch.h"
#include "engine/screen/ScreenGraphics.h"
#include "engine/screen/ScreenState.h"

namespace {

// The game-state value that gives the next shown pictures nearest-neighbour scaling.
constexpr std::int32_t kPictureFilterValue = 123;

}  // namespace

bool PlayerPictureHost::PictureFileExists(const std::string& name) {
  if (!engine::IsSafeFilePath(name, 0)) return false;
  // Picture files are named relative to the data folder inside the game folder.
  const std::string path = DataPath() + name;
  GameFileBytes bytes;
  // A movie is opened by path when it is shown: here it is only looked for, nothing is read.
  if (IsMovieFileName(name)) {
    GameFileReadOptions look;
    look.most = 0;
    return ReadGameFileWithin(path, PlayerPictureBudget(), bytes, look) == GameFileRead::kRead;
  }
  const GameFileRead read = ReadGameFileWithin(path, PlayerPictureBudget(), bytes, GraphFileRead());
  if (read == GameFileRead::kMissing) return false;
  // The load that follows takes these bytes (or their refusal) instead of reading the file again.
  lastName_ = name;
  lastBytes_ = std::move(bytes);
  lastRefused_ = read == GameFileRead::kRefused;
  return true;
}

std::string PlayerPictureHost::DataPath() {
  const engine::StartUpGlobals& start = engine::StartUpState();
  return start.GameFolder + start.DataFolder;
}

// A file name's value references, read in the context of the command that is running.
std::string PlayerPictureHost::ExpandTextValues(const std::string& text) {
  const engine::EngineWorld& world = engine::World();
  return ::ExpandTextValues(world.pointMapEventId, world.pointCommonEventId, world.currentMap, true,
                            false, nullptr, nullptr, false, text);
}

bool PlayerPictureHost::IsTestPlay() { return engine::StartUpState().TestPlayFlag != 0; }

int PlayerPictureHost::LoadGraphFile(const std::string& name) {
  if (name != lastName_ && !PictureFileExists(name)) return -1;
  // A file refused for memory is no graph; the budget keeps the refusal for the report.
  const int graph = lastRefused_ ? -1 : engine::GetScreenGraphics().LoadGraphFromBytes(lastBytes_);
  // A picture keeps its pixels, not its file.
  lastName_.clear();
  lastBytes_.Clear();
  lastRefused_ = false;
  return graph;
}

void PlayerPictureHost::ReloadGraphFile(const std::string& name, int graph) {
  // A movie graph refills itself from its movie at the next draw.
  if (IsMovieFileName(name)) return;
  if (name != lastName_ && !PictureFileExists(name)) return;
  if (!lastRefused_) engine::GetScreenGraphics().ReloadGraphFromBytes(lastBytes_, graph);
  lastName_.clear();
  lastBytes_.Clear();
  lastRefused_ = false;
}
void PlayerPictureHost::RemakeCaptureGraphs() { engine::TheScreenState().CaptureScreenImage(99); }

int PlayerPictureHost::CutGraph(int x, int y, int width, int height, int graph) {
  return engine::GetScreenGraphics().CutGraph(x, y, width, height, graph);
}
bool PlayerPictureHost::QueryGraphSize(int graph, int& width, int& height) {
  return engine::GetScreenGraphics().QueryGraphSize(graph, width, height);
}
void PlayerPictureHost::DeleteGraph(int graph) { engine::GetScreenGraphics().DeleteGraph(graph); }

bool PlayerPictureHost::IsMovieFileName(const std::string& name) { return engine::IsMovieFileName(name); }

std::string PlayerPictureHost::LoadMemoryRefusal() {
  PictureMemoryBudget::Refusal refusal;
  return PlayerPictureBudget().LastLoadRefused(refusal) ? PictureMemoryBudget::RefusalDetail(refusal) : std::string();
}

// Movie pictures drive their graph's movie; a still graph ignores every control.
void PlayerPictureHost::SetMoviePlaySpeed(int graph, double speed) { ZeDod::SetGraphMoviePlaySpeed(graph, speed); }
void PlayerPictureHost::PlayMovie(int graph, bool loop) { ZeDod::PlayGraphMovie(graph, loop ? 3 : 1); }
void PlayerPictureHost::PauseMovie(int graph) { ZeDod::PauseGraphMovie(graph); }
void PlayerPictureHost::SeekMovie(int graph, int milliseconds) { ZeDod::SeekGraphMovie(graph, milliseconds); }
void PlayerPictureHost::SetMovieVolume(int graph, int volume) { ZeDod::SetGraphMovieVolume(graph, volume); }
// The music's master volume, which the movie's sound follows.
int PlayerPictureHost::SoundVolumePercent() { return std::clamp(engine::SoundScreen().bgmMasterVolume, 0, 100); }
// A stopped movie within 25 ms of its end reports its whole length.
int PlayerPictureHost::MovieTime(const engine::Picture& picture) {
  const auto time = static_cast<int>(ZeDod::GetGraphMovieTime(picture.graph));
  if (ZeDod::GetGraphMovieState(picture.graph) == 1) return time;
  const int length = MovieLength(picture);
  return length >= 1 && length - time >= 0 && length - time < 25 ? length : time;
}
int PlayerPictureHost::MovieLength(const engine::Picture& picture) {
  const std::int64_t frames = ZeDod::GetGraphMovieFrameCount(picture.graph);
  const std::int64_t frameTime = std::max<std::int64_t>(ZeDod::GetGraphMovieFrameTime(picture.graph), 1);
  return frames > 0 ? static_cast<int>(frames * frameTime / 1000) : 0;
}
int PlayerPictureHost::MovieState(const engine::Picture& picture) {
  return ZeDod::GetGraphMovieState(picture.graph) == 1 ? 1 : 0;
}
bool PlayerPictureHost::TakeMovieCutShort(const engine::Picture& picture) {
  return ZeDod::TakeGraphMovieCutShort(picture.graph) == 1;
}

int PlayerPictureHost::ScreenShotGraph() { return engine::TheScreenState().screenShotGraph; }
int PlayerPictureHost::MapShotGraph() { return engine::TheScreenState().mapShotGraph; }
bool PlayerPictureHost::CaptureScreenShot() {
  engine::TheScreenState().screenShotRequest = 1;
  return engine::TheScreenState().CaptureScreenImage(2) == 1;
}

void PlayerPictureHost::SetBlendModeState(int mode, int parameter) { ZeDod::SetBlendModeState(mode, parameter); }
void PlayerPictureHost::SetBrightnessRGB(int r, int g, int b) { ZeDod::SetBrightnessRGB(r, g, b); }
void PlayerPictureHost::SetTextureFilterMode(int mode) { ZeDod::SetTextureFilterMode(mode); }
void PlayerPictureHost::SetMaskScreenUse(int flag) { ZeDod::SetMaskScreenUse(flag); }
void PlayerPictureHost::BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, bool transparent) {
  ZeDod::BlitGraphStretched(x1, y1, x2, y2, graph, transparent ? 1 : 0);
}
void PlayerPictureHost::BlitGraphRotated(float x, float y, int graph, double scale, double angle) {
  ZeDod::BlitGraphRotated(x, y, graph, scale, angle);
}
void PlayerPictureHost::BlitGraphTransformedAt(int x, int y, int originX, int originY, float scaleX, float scaleY,
                                               float angle, int graph) {
  ZeDod::BlitGraphTransformedAt(x, y, originX, originY, scaleX, scaleY, angle, graph);
}
void PlayerPictureHost::BlitGraphDeformedAt(const float* corners, int graph) {
  ZeDod::BlitGraphDeformedAt(corners, graph);
}
void PlayerPictureHost::TileGraphInRect(int x1, int y1, int x2, int y2, int offsetX, int offsetY, int graph,
                                        double scale, double angle) {
  ZeDod::TileGraphInRect(x1, y1, x2, y2, offsetX, offsetY, graph, scale, angle);
}
void PlayerPictureHost::DrawBoxShape(int x1, int y1, int x2, int y2, std::uint32_t colour, bool fill) {
  ZeDod::DrawBoxShape(x1, y1, x2, y2, colour, fill ? 1 : 0);
}
void PlayerPictureHost::DrawLineShape(int x1, int y1, int x2, int y2, std::uint32_t colour, int width) {
  ZeDod::DrawLineShape(x1, y1, x2, y2, colour, width);
}
void PlayerPictureHost::DrawOvalShape(int x, int y, int rx, int ry, std::uint32_t colour, bool fill) {
  ZeDod::DrawOvalShape(x, y, rx, ry, colour, fill ? 1 : 0);
}
void PlayerPictureHost::DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, std::uint32_t colour,
                                          bool fill) {
  ZeDod::DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, fill ? 1 : 0);
}
std::uint32_t PlayerPictureHost::MakeScreenColor(int r, int g, int b) { return ZeDod::MakeScreenColor(r, g, b); }

// Every graph of the library counts, pictures' cells and everything else alike: the guard is
// against the handle table filling up.
int PlayerPictureHost::GraphHandleCount() { return ZeDod::GetGraphHandleCount(); }

// String pictures are laid out, typed and drawn by the message text renderer, in the game's
// fonts with their display codes. A measure reads the settings of this moment: a show may
// follow a font-size change of the same frame.
void PlayerPictureHost::MeasureText(engine::PictureText& text) {
  text.width = text.height = 0;
  engine::TalkHost* talk = engine::GetTalkHost();
  if (talk == nullptr) return;
  if (auto* library = dynamic_cast<LibraryTalkHost*>(talk)) library->Refresh();
  engine::MeasureMessageText(text.Layout(), text.width, text.height);
}
void PlayerPictureHost::DrawText(engine::PictureText& text, double angle, double scaleX, double scaleY) {
  if (engine::GetTalkHost() == nullptr) return;
  engine::MessageText& layout = text.Layout();
  layout.originX = static_cast<float>(text.originX);
  layout.originY = static_cast<float>(text.originY);
  engine::DrawMessageText(layout, 1, angle, scaleX, scaleY);
}
void PlayerPictureHost::AdvanceTextTyping(engine::PictureText& text) {
  engine::AdvanceMessageTyping(text.Layout());
}
bool PlayerPictureHost::TextTypedOut(const engine::PictureText& text) {
  const engine::MessageText* layout = text.MadeLayout();
  return layout == nullptr || engine::MessageTextComplete(*layout);
}
// A game that never set its text speed types its string pictures at the layout's own speed,
// as its messages do: a speed of 0 would never show them.
int PlayerPictureHost::TextSpeed() {
  const int speed = engine::TheScreenState().textSpeed;
  return speed > 0 ? speed : 240;
}

bool PlayerPictureHost::SoftwareMode() { return !ZeDod::DeviceRendering(); }
int PlayerPictureHost::CreateRenderTargetGraph(int width, int height, bool alpha) {
  return ZeDod::CreateRenderTargetGraph(width, height, alpha ? 1 : 0);
}
void PlayerPictureHost::DrawGraphInto(int target, int graph) {
  const int previous = ZeDod::GetDrawTarget();
  ZeDod::SetDrawTarget(target);
  ZeDod::SetBlendModeState(0, 255);
  ZeDod::SetBrightnessRGB(255, 255, 255);
  ZeDod::BlitGraph(0, 0, graph, 1);
  ZeDod::SetDrawTarget(previous);
}
// The picture filters by kind: 1 Gauss (width, strength), 5 HSB (mode, hue, saturation,
// brightness), 6 mono inversion, 7 levels (min, max, gamma, output min, output max).
void PlayerPictureHost::ApplyGraphFilter(int graph, int filter, const std::vector<int>& p) {
  const auto at = [&](std::size_t i) { return i < p.size() ? p[i] : 0; };
  switch (filter) {
    case 1: ZeDod::ApplyGraphFilter(graph, 1, at(0), at(1)); break;
    case 5: ZeDod::ApplyGraphFilter(graph, 5, at(0), at(1), at(2), at(3)); break;
    case 6: ZeDod::ApplyGraphFilter(graph, 6); break;
    case 7: ZeDod::ApplyGraphFilter(graph, 7, at(0), at(1), at(2), at(3), at(4)); break;
    default: break;
  }
}

int PlayerPictureHost::DisplayScale() { return std::max(engine::StartUpState().ScreenScale, 1); }
int PlayerPictureHost::ScreenWidth() { return engine::StartUpState().ScreenWidth; }
int PlayerPictureHost::ScreenHeight() { return engine::StartUpState().ScreenHeight; }
int PlayerPictureHost::FrameStep() { return std::max(engine::StartUpState().FrameTicks, 1); }
int PlayerPictureHost::EditVersion() { return engine::World().basic.EditVersion(); }
// The pointer as this frame's poll left it, in game pixels.
void PlayerPictureHost::MousePosition(int& x, int& y) {
  const engine::InputState& input = engine::GetInputState();
  x = input.mouseX;
  y = input.mouseY;
}
bool PlayerPictureHost::MaskActive() { return engine::World().maskLog.maskScreen != 0; }
int PlayerPictureHost::DefaultFilterMode() { return engine::StartUpState().DrawFilterSetting; }
int PlayerPictureHost::PictureFilterSetting() {
  return engine::TheScreenState().GameStateValue(kPictureFilterValue);
}
void PlayerPictureHost::ScreenTone(int tone[3]) {
  const engine::ScreenState& screen = engine::TheScreenState();
  tone[0] = screen.toneR;
  tone[1] = screen.toneG;
  tone[2] = screen.toneB;
}
// The live map: its scroll, loop flags and size.
void PlayerPictureHost::MapScroll(int& x, int& y) {
  x = engine::TheMap().scrollX;
  y = engine::TheMap().scrollY;
}
void PlayerPictureHost::MapLoop(bool& horizontal, bool& vertical) {
  horizontal = engine::TheMap().loopsHorizontally != 0;
  vertical = engine::TheMap().loopsVertically != 0;
}
void PlayerPictureHost::MapPixelSize(int& width, int& height) {
  const engine::MapManager& map = engine::TheMap();
  const int tile = engine::Rules().tileSize;
  width = map.GetMapWidth() * tile;
  height = map.GetMapHeight() * tile;
}
void PlayerPictureHost::ProcessingPoint(int point[4]) {
  point[0] = engine::World().currentMap;
  point[1] = engine::World().pointMapEventId;
  point[2] = engine::World().pointCommonEventId;
  point[3] = engine::World().pointLine;
}
std::string PlayerPictureHost::LookupUiText(const std::string& key) {
  return engine::Services().Window().LookupUiText(key);
}
// The pictures look their messages up before they format them: shown as they come.
std::string PlayerPictureHost::ProcessingPointText() { return engine::ProcessingPointText(); }
void PlayerPictureHost::ReportError(const std::string& message, const std::string& detail,
                                    const std::string& point) {
  engine::ReportError(true, message, detail, point);
}

void PlayerPictureHost::AppendWatchLine(const std::string& line) {
  if (engine::Services().Tools().DebugWindowOpen()) engine::AppendPictureWatchLine(line);
}

// The pictures' records get as much memory as the pictures' budget gives their graphs, each
// counted with the text layout a string picture adds: about 680,000 pictures. A show over
// a wider range stops there with its report instead of taking the machine's memory.
std::size_t PlayerPictureHost::PictureRecordLimit() {
  return static_cast<std::size_t>(kPictureMemoryBudget) / (sizeof(engine::Picture) + sizeof(engine::MessageText));
}

void PlayerPicturesScreen::DrawPictureBand(int band) { engine::DrawPictureBand(band); }
void PlayerPicturesScreen::DrawPicturesInRange(int low, int high) { engine::DrawPicturesInRange(low, high); }
void PlayerPicturesScreen::UpdatePictures() { engine::UpdatePictures(); }
void PlayerPicturesScreen::ClearPictures() { engine::ClearPictures(engine::ThePictureList(), true); }
void PlayerPicturesScreen::RenewPictureList() {
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::PictureLayerKeysInUse() = false;
}

void PlayerPicturesScreen::ClearMaskImages() { engine::ClearMaskImages(); }
void PlayerPicturesScreen::RecordMaskClear() { engine::RecordMaskOperation(-1, 0, 0, 0, std::string()); }
void PlayerPicturesScreen::PaintMaskScreen(int value) { ZeDod::PaintMaskScreen(value); }
void PlayerPicturesScreen::ReloadPicturesShowingFile(const std::string& name) {
  engine::ReloadPicturesShowingFile(name);
}
void PlayerPicturesScreen::RestoreAfterDeviceLoss() { engine::RestoreEngineGraphics(0); }

int PlayerMaskHost::LoadMaskFile(const std::string& path) { return ZeDod::LoadMaskFile(path.c_str()); }
void PlayerMaskHost::DeleteMask(int handle) { ZeDod::ReleaseHandle(handle, 0, 0); }
void PlayerMaskHost::DeleteAllMasks() { ZeDod::DeleteAllMasks(); }
bool PlayerMaskHost::GetMaskSize(int handle, int& width, int& height) {
  return ZeDod::GetMaskSize(&width, &height, handle) == 0;
}
void PlayerMaskHost::DrawMaskData(int x, int y, int handle, int mode) { ZeDod::DrawMaskData(x, y, handle, mode); }
void PlayerMaskHost::PaintMaskScreen(int value) { ZeDod::PaintMaskScreen(value); }
void PlayerMaskHost::AllocateMaskScreen() { ZeDod::AllocateMaskScreen(); }
void PlayerMaskHost::ReleaseMaskScreen() { ZeDod::ReleaseMaskScreen(); }
void PlayerMaskHost::SetMaskScreenUse(int flag) { ZeDod::SetMaskScreenUse(flag); }
int PlayerMaskHost::DrawScale() { return std::max(engine::StartUpState().ScreenScale, 1); }
std::string PlayerMaskHost::GameFolder() { return engine::StartUpState().GameFolder; }
std::string PlayerMaskHost::DataFolder() { return engine::StartUpState().DataFolder; }
void PlayerMaskHost::CheckPathLength(const std::string& path) { ::CheckPathLength(path); }
void PlayerMaskHost::ReportMissingMask(const std::string& name) {
  auto& window = engine::Services().Window();
  engine::ReportError(true, window.LookupUiText("■LoadGraphic error:以下のファイルが見つかりません"), name,
                      window.LookupUiText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
}
