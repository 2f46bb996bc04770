/*
 * Carries out the function keys' requests by passing them on to the graphics library, the system
 * state and the screen modules, keeping next to nothing itself. UseLibraryFunctionKeyServices
 * registers one static instance and tells the library how large its screenshots are. Text arrives
 * as UTF-8 and is turned into UTF-16 for the font calls, which do nothing while the font module is
 * not started. For the test-play lists a host object is built for the length of one call and hands
 * over the running game's pictures, variables and System DB entries as plain values.
 */
#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"

#include "engine/screen/PictureList.h"
#include "engine/screen/SystemState.h"

#include "engine/screen/GameFonts.h"
#include "engine/screen/GraphicsRestore.h"
#include "engine/screen/PictureMove.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/TalkHost.h"

#include "ZeDodSource/Windows/ZdWindow/ZdWindow.h"
#include "ZeDodSource/ZdFont/ZdFont.h"
#include "ZeDodSource/ZdFont/ZdFontStrings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphTransfer.h"
#include "ZeDodSource/ZdGraphics/ScreenShot.h"
#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"

#include "engine/core/DebugWindowState.h"
#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/fkeys/DebugLists.h"
#include "engine/data/Database.h"
#include "engine/data/VariableStore.h"
#include "engine/event/EventInterpreter.h"
#include "engine/event/TextCodes.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"

namespace engine {

void LibraryFunctionKeyServices::SendSystemCommand(int command) {
  // Without a window the command is dropped. SendMessageW returns only after the window has
  // processed the message, and the callers depend on that: they set the window style and scale
  // straight after a restore, which a posted message would not yet have carried out.
  HWND window = ZeDod::GetLibraryWindowHandle();
  if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
}

void LibraryFunctionKeyServices::GetMainWindowPosition(int& x, int& y) {
  // Both start at 0, so a query that writes nothing reports a top of 0 and KeepWindowTopOnScreen
  // leaves the window where it is.
  x = 0;
  y = 0;
  ZeDod::GetMainWindowPosition(&x, &y);
}

void LibraryFunctionKeyServices::PlaceMainWindow(int x) { ZeDod::PlaceMainWindow(x); }

// What the engine's hook last saw of the maximise and restore commands.
bool LibraryFunctionKeyServices::IsWindowMaximised() { return DebugWindowState().WindowMaximised == 1; }

// F9 passes 1 - MouseLocked(), so 0 asks for 1 and 1 asks for 0; StepWindowSize passes -1 after it
// has changed the window.
void LibraryFunctionKeyServices::ClipMouseCursor(int mode) { TheSystemState().ClipMouseCursor(mode); }

bool LibraryFunctionKeyServices::MouseLockAvailable() { return TheSystemState().mouseClipAvailable != 0; }

int LibraryFunctionKeyServices::MouseLocked() { return TheSystemState().mouseClipOn; }

// Italic is off: the library's creation by name has no italic argument.
int LibraryFunctionKeyServices::CreateRenderTargetGraph(int width, int height, bool alpha) {
  // The caller owns the graph and gives it back through DeleteGraph; SaveDrawScreen takes -1 as a
  // failed creation.
  return ZeDod::CreateRenderTargetGraph(width, height, alpha ? 1 : 0);
}

int LibraryFunctionKeyServices::CopyDrawScreenToGraph(int width, int height, int graph) {
  return ZeDod::CopyDrawScreenToGraph(width, height, graph);
}

int LibraryFunctionKeyServices::SaveScreenAsPng(const std::string& fileName, int graph) {
  // The library takes the graph first and the name second, the reverse of this method.
  // SaveDrawScreen counts only a result of 0 as saved.
  return ZeDod::SaveScreenAsPng(graph, fileName.c_str());
}

void LibraryFunctionKeyServices::DeleteGraph(int graph) { ZeDod::DeleteGraph(graph); }

int LibraryFunctionKeyServices::CreateFontByName(const std::string& face, int size, int thickness, int fontType,
                                                 int charSet, int edgeSize, bool) {
  // With the module not started the handle is -1, widths are 0 and drawing is skipped, so the
  // screenshot notice still shows its band, only without text.
  if (!ZeDod::IsFontModuleStarted()) return -1;
  const std::u16string wide = ZdUtf8ToUtf16(face);
  // An empty face goes on as a null pointer, not as an empty name; the screenshot notice asks for
  // its font this way.
  return ZeDod::CreateFontWithCurrentSettings(face.empty() ? nullptr : wide.c_str(), size, thickness, fontType, charSet,
                                              edgeSize);
}

int LibraryFunctionKeyServices::GetStringWidthWithFont(const std::string& text, int font) {
  if (!ZeDod::IsFontModuleStarted()) return 0;
  const std::u16string wide = ZdUtf8ToUtf16(text);
  // The length counts UTF-16 units, not UTF-8 bytes: five katakana are 15 bytes in the text but 5
  // here.
  return ZeDod::GetWideStringWidth(wide.c_str(), static_cast<int>(wide.size()), font);
}

void LibraryFunctionKeyServices::DrawStringWithFont(int x, int y, const std::string& text, unsigned colour, int font,
                                                    unsigned edge) {
  if (!ZeDod::IsFontModuleStarted()) return;
  const std::u16string wide = ZdUtf8ToUtf16(text);
  ZeDod::DrawWideStringWithFont(x, y, wide.c_str(), static_cast<int>(wide.size()), colour, font, edge);
}

void LibraryFunctionKeyServices::DeleteFontHandle(int font) {
  if (ZeDod::IsFontModuleStarted()) ZeDod::DeleteFontHandle(font);
}

void LibraryFunctionKeyServices::ReloadTestPlayData() { Services().Map().ReloadTestPlayData(); }

void LibraryFunctionKeyServices::ClearCharacterGraphicCache() {
  // Does nothing until a talk host exists. The engine:: prefix selects the free function; the bare
  // name would find this method and call itself without end.
  if (GetTalkHost()) engine::ClearCharacterGraphicCache();
}

void LibraryFunctionKeyServices::ReloadAllGraphics() {
  // Also waits for a talk host. After a change of window mode the fonts must already be made
  // again, because the graphics restored here draw with them.
  if (GetTalkHost()) engine::RestoreEngineGraphics(1);
}

std::vector<PictureTextView> LibraryFunctionKeyServices::PictureTextViews() {
  std::vector<PictureTextView> views;
  for (Picture& p : ThePictureList().pictures) {
    PictureTextView view;
    // Item 8 is read as a flag: 1 or more means the pointer is on the picture.
    view.underPointer = GetPictureCurrentCoordinate(p, 8) >= 1;
    view.isString = p.isString;
    view.lastOpacity = p.currentOpacity;
    // A string picture keeps its text in the text record, any other picture in its own source
    // field.
    view.sourceText = p.isString ? p.text.source : p.source;
    views.push_back(std::move(view));
  }
  return views;
}

// Here and in ChoiceText the engine:: prefix is needed, since the unqualified name would be the
// method itself.
int LibraryFunctionKeyServices::ChoiceCursorIndex() { return engine::ChoiceCursorIndex(); }

std::string LibraryFunctionKeyServices::ChoiceText(int index) { return engine::ChoiceText(index); }

// The instance is static because only its address is registered, so it has to outlive every key
// press. The size callback reads StartUpState when it is called, so it reports the screen size of
// that moment, not the one at installation.
void UseLibraryFunctionKeyServices() {
  static LibraryFunctionKeyServices services;
  SetFunctionKeyServices(&services);
  // The library's screenshots cover the game's screen, which the engine sized at start-up.
  ZeDod::SetScreenShotSizeSource([](int* width, int* height) {
    *width = StartUpState().ScreenWidth;
    *height = StartUpState().ScreenHeight;
  });
}

namespace {

// The lists' host in the player: lines and triangles through the library's shape drawing, the
// variables and their names from the running game's store and System DB. The picture list
// lists no pictures until the picture list is joined to it.
class LibraryDebugListHost : public DebugListHost {
 public:
  // The running game's pictures as the list shows them.
  std::vector<DebugPictureView> Pictures() override {
    // The views are a snapshot: a picture's start values become the origin fields and its target
    // values the dest fields, so the list can show a move in progress.
    std::vector<DebugPictureView> views;
    for (const engine::Picture& p : engine::ThePictureList().pictures) {
      DebugPictureView v;
      v.id = p.id;
      v.isString = p.isString;
      v.isWindow = p.sizeMode;
      v.isFourCorner = p.fourCorner;
      v.anchor = p.anchorTarget;
      v.fileName = p.loadedFileName;
      v.sourceText = p.source;
      v.framesRemaining = p.framesLeft;
      v.framesTotal = p.framesTotal;
      v.destX = p.xTarget, v.originX = p.xStart, v.destY = p.yTarget, v.originY = p.yStart;
      v.z = p.layerKey;
      v.tiedToMap = p.mapLinked;
      v.width = p.imageWidth, v.height = p.imageHeight;
      v.destOpacity = p.opacityTarget, v.originOpacity = p.opacityStart;
      v.destAngle = p.angleTarget, v.originAngle = p.angleStart;
      v.destZoomX = p.zoomXTarget, v.originZoomX = p.zoomXStart;
      v.destZoomY = p.zoomYTarget, v.originZoomY = p.zoomYStart;
      // The casts cut any fraction toward zero, so the corners shown may be up to a pixel off the
      // real ones.
      for (int k = 0; k < 4; ++k) {
        v.cornerDest[k][0] = static_cast<int>(p.cornerXTarget[k]), v.cornerDest[k][1] = static_cast<int>(p.cornerYTarget[k]);
        v.cornerOrigin[k][0] = static_cast<int>(p.cornerXStart[k]), v.cornerOrigin[k][1] = static_cast<int>(p.cornerYStart[k]);
      }
      // drawnBox is ordered left, right, top, bottom, which is not the usual left, top, right,
      // bottom.
      v.drawnLeft = p.drawnBox[0], v.drawnRight = p.drawnBox[1], v.drawnTop = p.drawnBox[2], v.drawnBottom = p.drawnBox[3];
      v.queuedCommands = static_cast<int>(p.queue.size());
      v.lastShow = {p.showOrigin[0], p.showOrigin[1], p.showOrigin[2], p.showOrigin[3]};
      v.lastMove = {p.moveOrigin[0], p.moveOrigin[1], p.moveOrigin[2], p.moveOrigin[3]};
      v.lastEffect = {p.effectOrigin[0], p.effectOrigin[1], p.effectOrigin[2], p.effectOrigin[3]};
      views.push_back(std::move(v));
    }
    return views;
  }
  // The box the renderer last drew the picture in.
  bool PictureUnderPointer(const DebugPictureView& picture, int x, int y) override {
    // Left and top belong to the box, right and bottom do not: a box from 10 to 20 is hit at 10 to
    // 19, and one of zero width is never hit.
    return x >= picture.drawnLeft && x < picture.drawnRight && y >= picture.drawnTop && y < picture.drawnBottom;
  }
  void DrawLine(int x1, int y1, int x2, int y2, int r, int g, int b) override {
    ZeDod::DrawLineShape(x1, y1, x2, y2, Services().Graphics().MakeScreenColor(r, g, b), 1);
  }
  void DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, int r, int g, int b) override {
    ZeDod::DrawTriangleShape(x1, y1, x2, y2, x3, y3, Services().Graphics().MakeScreenColor(r, g, b), 1);
  }
  std::string PictureText(const std::string& source, bool withoutCodes) override {
    // The controls are converted first, then the base version does the rest; the qualified call
    // keeps this override from calling itself.
    return DebugListHost::PictureText(ConvertTextControls(source), withoutCodes);
  }
  void MainEventContext(int& mapEventId, int& commonEventId, int& line) override {
    // The leading :: reaches the global function, as the plain name here means this method.
    const EventContext& c = ::MainEventContext();
    mapEventId = c.mapEventId;
    commonEventId = c.commonEventIndex;
    line = c.line;
  }
  int VariableSetCount() override { return static_cast<int>(GetVariableStore().variableSets.size()); }
  int SystemDataCount(int type) override {
    Database& db = GetSystemDatabase();
    // -1 tells a type that does not exist from an existing type with 0 entries, and keeps a bad
    // type number away from the database.
    return type >= 0 && type < db.TypeCount() ? db.GetDatabaseDataCount(type) : -1;
  }
  std::string SystemDataName(int type, int index) override {
    return GetSystemDatabase().GetDatabaseDataName(type, index);
  }
  int Variable(int id) override { return GetVariable(id); }
  std::string StringVariable(int id) override { return GetStringVariable(id); }
};

}  // namespace

void LibraryFunctionKeyServices::ShowDebugPictureList() {
  // The host adds no data of its own and is gone when this returns, so the list must not keep a
  // reference to it.
  LibraryDebugListHost host;
  engine::ShowDebugPictureList(host);
}

void LibraryFunctionKeyServices::ShowDebugVariableList() {
  LibraryDebugListHost host;
  engine::ShowDebugVariableList(host);
}

}  // namespace engine
