/*
 * Runs the window in which the player picks one of several lines, from its layout to the answer
 * handed back to the event. UpdateChoiceWindow advances it one step per call: pending choice data
 * opens it through OpenChoiceLayout, later calls move the cursor by keys or mouse, and
 * CloseChoiceWindow stores the result in the context that opened the choice. DrawChoiceWindow
 * paints the state those steps left. The window and cursor images are loaded separately, and
 * without them the text is still drawn. The talk host must be set before updating or drawing.
 */
#include <algorithm>
#include <cstdlib>

#include "engine/event/EventContext.h"
#include "engine/event/EventSystemState.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/ScreenState.h"
#include "engine/screen/TalkHost.h"

namespace engine {

namespace {

// The three parts of one error report, raised by LoadChoiceWindowGraphics when the cursor image
// has fewer pixel rows than the number of rows it is to be cut into.
constexpr char kCursorRowsMessage[] = "システムデータベース タイプ10「ウィンドウ画像」、データ2の";
constexpr char kCursorRowsDetail[] = "選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！";
constexpr char kCursorRowsAdvice[] =
    "「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。";

// At least 1, because the rectangles below divide by it.
int Magnification() { return std::max(GetTalkHost()->settings.magnification, 1); }

// A line of height 0 holds nothing to choose, and a line outside the layout counts the same, so
// callers may pass any cursor value.
bool Selectable(const ChoiceWindow& window, int line) {
  const auto& heights = window.choices.lineHeights;
  return line >= 0 && static_cast<std::size_t>(line) < heights.size() && heights[static_cast<std::size_t>(line)] != 0;
}

// The remainder of a negative value is negative in C++, hence the added count: -1 of 4 lines gives
// (-1 + 4) % 4 = 3. The count must not be 0.
int Wrap(int value, int count) { return ((value % count) + count) % count; }

// Moves the cursor one step in `direction` and on past lines that cannot be selected.
void StepCursor(ChoiceWindow& window, int direction, int count) {
  window.cursor = Wrap(window.cursor + direction, count);
  // Bounded by count, so the loop ends even when no line can be selected.
  for (int k = 0; k < count && !Selectable(window, window.cursor); ++k) window.cursor = Wrap(window.cursor + direction, count);
}

struct TalkRect {
  int left, top, right, bottom;
};

// The rectangle around line `line` that the cursor covers and the mouse hits (unmagnified).
TalkRect CursorRect(const ChoiceWindow& window, int line) {
  const TalkHost& host = *GetTalkHost();
  const int m = Magnification();
  const std::size_t l = static_cast<std::size_t>(line);
  const int top = l < window.choices.lineTops.size() ? window.choices.lineTops[l] : 0;
  const int height = l < window.choices.lineHeights.size() ? window.choices.lineHeights[l] : 0;
  const int x = window.windowX, y = window.windowY, w = window.textWidth;
  // From version 230 on the margins come from the screen values. They are divided by the
  // magnification because callers multiply the result by it: a margin of 4 at magnification 2
  // widens each side by 2 here and by 4 on screen.
  if (host.settings.editVersion >= 230) {
    const int p = std::min(host.screen.cursorMarginX, 4);
    const int dy = y + host.screen.cursorMarginY;
    return {x - p / m, top - 3 / m + dy, x + w + p / m, top + height + 3 / m + dy};
  }
  const int tile = host.settings.tileSize;
  // Older versions use fixed offsets per tile size, with index 0 for sizes not named here. For
  // tile 32, k is 12 and k2 is 6, so the left edge is x + 12 + 6 - 8 = x + 10 and the right edge x
  // + w - 12 + 3 = x + w - 9.
  const int c = tile == 48 ? 3 : tile == 40 ? 2 : tile == 32 ? 1 : 0;
  const int k = (4 * tile) / 10, k2 = (2 * tile) / 10;
  static const int leftAdd[4] = {-3, -8, -8, -13}, rightAdd[4] = {-9, 3, 13, 21};
  return {x + k + k2 + leftAdd[c], y + top + k + (c == 0 ? 1 : 0), x + w - k + rightAdd[c], y + top + height + k + 3};
}

// The rectangle of the window frame, unmagnified like CursorRect. From version 230 on the height
// takes the vertical margin twice, as the text starts one margin below windowY.
TalkRect FrameRect(const ChoiceWindow& window) {
  const TalkHost& host = *GetTalkHost();
  const int x = window.windowX, y = window.windowY, w = window.textWidth, h = window.textHeight;
  if (host.settings.editVersion >= 230) {
    const int mx = host.screen.windowMarginX, my = host.screen.windowMarginY;
    return {x - mx, y, x + w + mx, y + h + 2 * my};
  }
  const int tile = host.settings.tileSize;
  const int c = tile == 48 ? 3 : tile == 40 ? 2 : tile == 32 ? 1 : 0;
  static const int rightAdd[4] = {-8, 3, 13, 16}, bottomAdd[4] = {-10, 2, 8, 12};
  // With tile 40, versions before 228 add 2 at the bottom, later ones 8.
  const int bottom = (c == 2 && host.settings.editVersion < 228) ? 2 : bottomAdd[c];
  return {c == 0 ? x - 1 : x, y, x + w + rightAdd[c], y + h + bottom};
}

// Nine pieces (from `first` in `pieces`) fill the rectangle: corners of one cell, the edges
// stretched along the sides, the centre over the inside. Coordinates are magnified here.
void DrawNinePieces(const std::vector<int>& pieces, std::size_t first, int cellW, int cellH, TalkRect r) {
  // A short list draws nothing, so a failed load or a frame past the end cannot index outside it.
  if (pieces.size() < first + 9) return;
  TalkHost& host = *GetTalkHost();
  const int m = Magnification();
  // Four borders make three columns: a rectangle from 0 to 100 with 8 wide cells gives 0, 8, 92,
  // 100.
  const int xs[4] = {r.left, r.left + cellW, r.right - cellW, r.right};
  const int ys[4] = {r.top, r.top + cellH, r.bottom - cellH, r.bottom};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      host.BlitGraphStretched(xs[col] * m, ys[row] * m, xs[col + 1] * m, ys[row + 1] * m,
                              pieces[first + static_cast<std::size_t>(row * 3 + col)]);
}

}  // namespace

// Works without a host too: the handles are then forgotten but not deleted.
void ReleaseChoiceWindowGraphics(ChoiceWindow& window) {
  TalkHost* host = GetTalkHost();
  for (auto* list : {&window.windowPieces, &window.cursorPieces}) {
    if (host)
      for (int graph : *list)
        if (graph != -1) host->DeleteGraph(graph);
    list->clear();
  }
  // This handle is a copy of the first cursor piece, so it is reset and not deleted a second time.
  window.cursorImage = -1;
  window.cursorValid = false;
  window.windowValid = false;
}

void LoadChoiceWindowGraphics(ChoiceWindow& window) {
  TalkHost& host = *GetTalkHost();
  ReleaseChoiceWindowGraphics(window);
  const std::string windowFile = host.DatabaseString(10, 1, 0);
  const std::string cursorFile = host.DatabaseString(10, 2, 0);
  window.cursorFrames = std::max(host.DatabaseNumber(10, 2, 1), 1);
  // Piece 0 is the whole image and the nine cells follow it, hence at least 10 entries.
  window.windowValid = !windowFile.empty() && host.LoadDividedGraphic(windowFile, 3, 3, window.windowPieces) &&
                       window.windowPieces.size() >= 10;
  if (window.windowValid) {
    int w = 0, h = 0;
    host.QueryGraphSize(window.windowPieces[0], w, h);
    window.windowCellWidth = w / 3, window.windowCellHeight = h / 3;
  }
  int w = 0, h = 0;
  if (!cursorFile.empty() && host.LoadDividedGraphic(cursorFile, 1, 1, window.cursorPieces) &&
      !window.cursorPieces.empty())
    host.QueryGraphSize(window.cursorPieces[0], w, h);
  // Each animation frame is a block of three by three cells, stacked downwards: 2 frames make 6
  // rows, and with the whole image in front 1 + 18 = 19 pieces are needed.
  const int rows = 3 * window.cursorFrames;
  // An image of 5 pixel rows cut into 6 would give cells of height 0. The whole image then stays
  // loaded, but cursorValid remains false and no cursor is drawn.
  if (!window.cursorPieces.empty() && h / rows == 0) {
    host.ReportError(host.LookupUiText(kCursorRowsMessage), host.LookupUiText(kCursorRowsDetail),
                     host.LookupUiText(kCursorRowsAdvice));
  } else if (!window.cursorPieces.empty()) {
    // The whole image was wanted to know its rows; load it again in its pieces.
    for (int graph : window.cursorPieces) host.DeleteGraph(graph);
    // The handles just deleted must not stay in the list, or a failed load could leave them to be
    // used and deleted again.
    window.cursorPieces.clear();
    window.cursorValid = host.LoadDividedGraphic(cursorFile, 3, rows, window.cursorPieces) &&
                         window.cursorPieces.size() >= static_cast<std::size_t>(1 + 3 * rows);
    window.cursorCellWidth = w / 3;
    window.cursorCellHeight = h / rows;
  }
  window.cursorImage = window.cursorPieces.empty() ? -1 : window.cursorPieces[0];
  window.loadedFrames = window.cursorFrames;
}

// Lays out the pending choice and sizes the window. It may close the window again at once, so the
// caller must check window.open afterwards.
void OpenChoiceLayout(ChoiceWindow& window) {
  TalkHost& host = *GetTalkHost();
  EventSystemState& system = GetEventSystemState();
  const int count = system.choiceCount;
  // The game's request (system value 7) is the running screen state's, and it holds for this
  // one choice only: the next choice starts on its first line unless asked again.
  ScreenState& state = TheScreenState();
  // The outer max also covers a count of 0, where count - 1 is -1.
  window.cursor = std::max(0, std::min(state.initialCursor, count - 1));
  state.initialCursor = 0;
  // Replaces the delay that UpdateChoiceWindow set just before this call.
  if (system.messageWithChoice) window.openDelay = host.screen.messageOpenDelay;
  MessageText& choices = window.choices;
  choices.choiceLayout = true;
  choices.choiceLineCount = count;
  choices.prepared.clear();
  choices.source = system.pendingChoiceData;
  // The texts' reports (an image that is missing) name the choice command.
  choices.pointMapEvent = system.choicePoint[0];
  choices.pointCommonEvent = system.choicePoint[1];
  choices.pointLine = system.choicePoint[2];
  const bool instant = choices.instant;
  // Forced on for the layout pass only; the window's own setting is put back right after it. The
  // line sizes read below are those left by this pass.
  choices.instant = true;
  DrawMessageText(choices, 0, 0.0, 1.0, 1.0);
  choices.instant = instant;
  const bool anyLine = std::any_of(choices.lineHeights.begin(), choices.lineHeights.end(), [](int h) { return h != 0; });
  // Without a line, or without a choice to step through, the window closes with the cancel value.
  if (!anyLine || count < 1) {
    // Must be set before closing, since CloseChoiceWindow derives the branch from the cursor.
    window.cursor = system.cancelChoice;
    CloseChoiceWindow(window);
    GetTalkWindowState().lastChoice = window.cursor;
    return;
  }
  for (int k = 0; k < count && !Selectable(window, window.cursor); ++k) window.cursor = Wrap(window.cursor + 1, count);
  window.textWidth = choices.lineWidths.empty() ? 0 : *std::max_element(choices.lineWidths.begin(), choices.lineWidths.end());
  // With no lines this wraps to a huge index, which the test on the next line keeps from being
  // used.
  const std::size_t last = choices.lineTops.size() - 1;
  window.textHeight = choices.lineTops.empty() ? 0 : choices.lineTops[last] + choices.lineHeights[last];
  if (host.settings.editVersion < 230) window.textWidth += 26, window.textHeight += 26;
}

// Ends the choice with whatever window.cursor holds, so callers set the cursor first. Clearing the
// context and the indent means a second call stores no further branch.
void CloseChoiceWindow(ChoiceWindow& window) {
  EventSystemState& system = GetEventSystemState();
  TalkWindowState& talk = GetTalkWindowState();
  window.choices.source.clear();
  window.open = false;
  window.opened = 0;
  window.windowAlpha = 0;
  if (system.choiceIndent != -1 && system.choiceContext) {
    EventContext& opener = *system.choiceContext;
    opener.branchState[static_cast<std::size_t>(system.choiceIndent) % opener.branchState.size()] = window.cursor + 2;
    opener.waitingForWindow = 0;
  }
  // Without this the next part of UpdateChoiceWindow would find the data and open the same choice
  // again.
  system.pendingChoiceData.clear();
  system.choiceIndent = -1;
  system.choiceContext = nullptr;
  talk.messageShowing = false;
  system.closeChoiceRequest = 0;
  system.closeMessageRequest = 0;
  talk.choiceClosed = system.messageWithChoice != 0;
}

void UpdateChoiceWindow(ChoiceWindow& window) {
  TalkHost& host = *GetTalkHost();
  EventSystemState& system = GetEventSystemState();
  TalkWindowState& talk = GetTalkWindowState();
  const TalkInput& input = host.input;
  const TalkScreenValues& screen = host.screen;
  window.blinkPhase = (window.blinkPhase + 3) % 140;
  // The phase runs from 0 to 139, so the alpha swings between 255 at phase 0 and 185 at phase 70.
  window.cursorAlpha = std::abs(window.blinkPhase - 70) + 185;
  // Each cursor frame lasts five updates: with 2 frames the counter runs from 0 to 9 and
  // DrawChoiceWindow divides it by 5.
  window.cursorCounter = (window.cursorCounter + 1) % (5 * std::max(window.cursorFrames, 1));
  // A choice attached to a message waits until the message is complete; one without a message
  // waits while that flag is set.
  if ((system.messageWithChoice != 0) != talk.messageComplete) {
    talk.lastChoice = -1;
    return;
  }
  // Input, typing and fading all stand still during the delay. A delay of 4 takes four updates, or
  // two when the frame is already opaque.
  if (window.openDelay > 0) {
    window.openDelay -= window.windowAlpha == 255 ? 3 : 1;
    return;
  }
  AdvanceMessageTyping(window.choices);
  // Fading in from 0 takes four updates: 64, 128, 192, 255.
  if (window.opened && window.fadeIn == 1) window.windowAlpha = std::min(window.windowAlpha + 64, 255);
  else window.windowAlpha = std::max(window.windowAlpha - 60, 0);
  if (window.open && MessageTextComplete(window.choices)) {
    const int count = system.choiceCount;
    if (system.closeChoiceRequest) {
      // With this flag a forced close reports its own result; otherwise the line under the cursor
      // counts as chosen.
      if (system.choiceFlags & 4) window.cursor = 100;
      CloseChoiceWindow(window);
      return;
    }
    if (count >= 1 && input.up) {
      StepCursor(window, -1, count);
      host.PlaySoundEffect(screen.cursorSound);
    }
    if (count >= 1 && input.down) {
      StepCursor(window, 1, count);
      host.PlaySoundEffect(screen.cursorSound);
    }
    if (input.decide) {
      CloseChoiceWindow(window);
      host.PlaySoundEffect(screen.decisionSound);
    }
    if (system.cancelChoice != -1 && input.cancel) {
      window.cursor = system.cancelChoice;
      CloseChoiceWindow(window);
      host.PlaySoundEffect(screen.cancelSound);
    }
    // Flags 1 and 2 let the left and right keys end the choice with results of their own, outside
    // the range of lines.
    if ((system.choiceFlags & 1) && input.left) {
      window.cursor = 98;
      CloseChoiceWindow(window);
      host.PlaySoundEffect(screen.cancelSound);
    }
    if ((system.choiceFlags & 2) && input.right) {
      window.cursor = 99;
      CloseChoiceWindow(window);
      host.PlaySoundEffect(screen.cancelSound);
    }
    if (screen.advanceMode == 1) {
      const int m = Magnification();
      for (int line = 0; line < count; ++line) {
        if (!Selectable(window, line)) continue;
        const TalkRect r = CursorRect(window, line);
        // The input is compared in magnified pixels. A pointer outside all lines leaves the cursor
        // where the keys put it.
        if (input.mouseX > r.left * m && input.mouseX < r.right * m && input.mouseY > r.top * m &&
            input.mouseY < r.bottom * m) {
          window.cursor = line;
          break;
        }
      }
      if (input.mouseDecide) {
        CloseChoiceWindow(window);
        host.PlaySoundEffect(screen.decisionSound);
      }
      if (input.mouseCancel && system.cancelChoice != -1) {
        window.cursor = system.cancelChoice;
        CloseChoiceWindow(window);
        host.PlaySoundEffect(screen.cancelSound);
      }
    }
    talk.lastChoice = window.cursor;
  }
  if (!window.open) {
    if (!system.pendingChoiceData.empty()) {
      const int m = Magnification();
      // These flags are set before the layout, because a choice without lines is closed inside it
      // and that close has to reset them.
      window.open = true;
      talk.messageShowing = true;
      window.openDelay = 4;
      window.opened = 1;
      OpenChoiceLayout(window);
      if (!window.open) return;
      // Mode 0 keeps the frame invisible, yet fadeIn 0 lets the cursor show at once. Other modes
      // than 0 and 1 leave the fade as it was.
      if (screen.choiceFrameMode == 0) window.fadeIn = 0, window.windowAlpha = 0;
      else if (screen.choiceFrameMode == 1) window.fadeIn = 1;
      const TalkGameSettings& set = host.settings;
      // choiceX is the centre of the window, while a given choiceY is its top. The default centre
      // is 10 tiles: with tile 32 and width 100 the window starts at 320 - 50 = 270. The text
      // width must be known by now.
      window.windowX = (screen.choiceX == -1 ? 10 * set.tileSize : screen.choiceX) - window.textWidth / 2;
      window.windowY = screen.choiceY == -1 ? 170 / m - window.textHeight / 2 : screen.choiceY;
      if (set.editVersion >= 230) {
        window.choices.originX = static_cast<float>(window.windowX * m);
        window.choices.originY = static_cast<float>((window.windowY + screen.windowMarginY) * m);
      } else {
        const int k = (4 * set.tileSize) / 10;
        window.choices.originX = static_cast<float>((window.windowX + 2 + k) * m);
        window.choices.originY = static_cast<float>((window.windowY + 2 + k) * m);
      }
    } else {
      if (window.opened) {
        window.opened = 0;
        talk.messageShowing = false;
      }
      talk.lastChoice = -1;
    }
  }
}

void DrawChoiceWindow(ChoiceWindow& window) {
  if (!window.opened) return;
  TalkHost& host = *GetTalkHost();
  if (window.windowAlpha > 0 && window.windowValid) {
    if (window.windowAlpha == 255) host.SetBlendMode(kTalkBlendNone, 255);
    else host.SetBlendMode(kTalkBlendAlpha, window.windowAlpha);
    DrawNinePieces(window.windowPieces, 1, window.windowCellWidth, window.windowCellHeight, FrameRect(window));
  }
  // While the frame fades in, the cursor waits for full opacity.
  if ((window.fadeIn == 0 || window.windowAlpha == 255) && window.cursor >= 0 && window.cursorValid) {
    host.SetBlendMode(host.screen.cursorBlendMode + 1, window.cursorAlpha);
    const int frames = std::max(window.cursorFrames, 1);
    const int frame = std::min(frames - 1, window.cursorCounter / 5);
    // The offset of 1 skips the whole image, so frame 1 starts at piece 10.
    DrawNinePieces(window.cursorPieces, 1 + static_cast<std::size_t>(frame) * 9, window.cursorCellWidth,
                   window.cursorCellHeight, CursorRect(window, window.cursor));
  }
  // The cursor's blend mode must not carry over to the text.
  host.SetBlendMode(kTalkBlendNone, 255);
  if (window.openDelay <= 0) DrawMessageText(window.choices, 1, 0.0, 1.0, 1.0);
}

TalkWindows& TheTalkWindows() {
  static TalkWindows windows;
  return windows;
}

// The line under the cursor, or -1 while no choice is shown.
int ChoiceCursorIndex() {
  const ChoiceWindow& choice = TheTalkWindows().choice;
  return choice.opened && choice.cursor >= 0 ? choice.cursor : -1;
}

std::string ChoiceText(int index) {
  const auto& texts = GetEventSystemState().choiceTexts;
  return index >= 0 && static_cast<std::size_t>(index) < texts.size() ? texts[static_cast<std::size_t>(index)]
                                                                        : std::string();
}

void DestroyChoiceWindow(ChoiceWindow& window) {
  ReleaseChoiceWindowGraphics(window);
  window.choices = MessageText();
  // The fresh MessageText replaces every setting, so the choice layout is switched on again.
  window.choices.choiceLayout = true;
}

}  // namespace engine
