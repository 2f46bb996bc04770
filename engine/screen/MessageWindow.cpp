/*
 * Runs the message window from one update to the next. UpdateMessageWindow takes the waiting text
 * out of the event system state, opens the window, steps the typing and ends in
 * CloseMessageWindow, which clears the request and lets the waiting event go on. DrawMessageWindow
 * then paints the cursor and the text. The flags in TalkWindowState link this window with the
 * choice window. The talk host must be set before loading, updating or drawing.
 */
#include <algorithm>

#include "engine/event/EventContext.h"
#include "engine/event/EventSystemState.h"
#include "engine/screen/MessageWindows.h"
#include "engine/screen/TalkHost.h"

namespace engine {

TalkWindowState& GetTalkWindowState() {
  static TalkWindowState state;
  return state;
}

// Replaces the cursor image and puts the window back to closed. The image is loaded as a single
// piece, and its vertically stacked frames are cut out while drawing. An empty file name or a
// failed load leaves the handle at -1, so no cursor is drawn.
void LoadMessageWindowGraphic(MessageWindow& window) {
  TalkHost& host = *GetTalkHost();
  if (window.cursorGraph != -1) host.DeleteGraph(window.cursorGraph);
  window.cursorGraph = -1;
  window.open = window.cursorShown = false;
  window.placed = 0;
  window.openDelay = 0;
  window.textY = 0;
  const std::string file = host.DatabaseString(10, 0, 0);
  window.cursorFrames = std::max(host.DatabaseNumber(10, 0, 1), 1);
  std::vector<int> handles;
  if (!file.empty() && host.LoadDividedGraphic(file, 1, 1, handles) && !handles.empty()) window.cursorGraph = handles[0];
  window.cursorValid = window.cursorGraph != -1;
  window.message.reloadColours = true;
  window.cursorWidth = window.cursorHeight = 0;
  if (window.cursorValid) host.QueryGraphSize(window.cursorGraph, window.cursorWidth, window.cursorHeight);
  window.cursorCounter = 0;
}

// A coordinate of -1 selects a default derived from the screen size; any other is scaled by the
// magnification. On a 640 by 480 screen the defaults are 640 / 2 / 20 = 16 and 480 * 9.5 / 15 =
// 304.
void PlaceMessageText(MessageWindow& window) {
  TalkHost& host = *GetTalkHost();
  const int m = std::max(host.settings.magnification, 1);
  const TalkScreenValues& screen = host.screen;
  window.message.originX =
      static_cast<float>(screen.messageX == -1 ? (host.settings.screenWidth / 2) / 20 : screen.messageX * m);
  const int y = screen.messageY == -1 ? static_cast<int>(host.settings.screenHeight * 9.5 / 15) : screen.messageY * m;
  window.message.originY = static_cast<float>(y);
  window.textY = y;
  window.placed = 1;
}

void CloseMessageWindow(MessageWindow& window) {
  EventSystemState& system = GetEventSystemState();
  TalkWindowState& talk = GetTalkWindowState();
  window.cursorShown = false;
  window.message.source.clear();
  window.open = false;
  // The waiting event has to be released before messageContext is cleared below.
  if (system.messageRequest == 1 && system.messageContext) system.messageContext->waitingForWindow = 0;
  system.closeMessageRequest = 0;
  system.pendingMessageText.clear();
  system.messageRequest = 0;
  system.messageContext = nullptr;
  talk.messageShowing = false;
  system.messageWithChoice = 0;
  talk.choiceClosed = false;
}

void UpdateMessageWindow(MessageWindow& window) {
  TalkHost& host = *GetTalkHost();
  EventSystemState& system = GetEventSystemState();
  TalkWindowState& talk = GetTalkWindowState();
  talk.messageComplete = false;
  talk.messageOpenFlag = window.open ? 1 : 0;
  window.cursorCounter = (window.cursorCounter + 1) % (5 * std::max(window.cursorFrames, 1));
  // During the delay nothing types and no key is handled. A delay of 3 uses up three updates; the
  // third places the text again from the current screen values, and typing starts on the fourth.
  if (window.openDelay > 0) {
    if (--window.openDelay == 0) PlaceMessageText(window);
    return;
  }
  AdvanceMessageTyping(window.message);
  const bool advance = host.input.advance;
  if (window.open) {
    if (!system.messageWithChoice && system.closeMessageRequest) {
      CloseMessageWindow(window);
    } else if (window.message.waitingForKey) {
      window.cursorShown = true;
      // The return that follows keeps one key press from both ending this wait and closing a
      // finished text.
      if (advance) window.message.waitingForKey = false;
      return;
    } else if (MessageTextComplete(window.message)) {
      talk.messageComplete = true;
      window.cursorShown = true;
      // With a choice attached, the message stays until the choice window reports its close; the
      // key and closeWhenDone are not looked at.
      if (system.messageWithChoice) {
        window.cursorShown = false;
        if (talk.choiceClosed) CloseMessageWindow(window);
      } else if (advance || window.message.closeWhenDone) {
        CloseMessageWindow(window);
      }
    }
  }
  // A close earlier in this update has also cleared the pending text, so the next message opens on
  // a later update.
  if (!window.open && !system.pendingMessageText.empty()) {
    window.open = true;
    talk.messageShowing = true;
    window.message.speed = window.message.baseSpeed = host.screen.messageSpeed;
    window.message.prepared.clear();
    window.message.source = system.pendingMessageText;
    window.message.pointMapEvent = system.messagePoint[0];
    window.message.pointCommonEvent = system.messagePoint[1];
    window.message.pointLine = system.messagePoint[2];
    window.openDelay =
        host.settings.editVersion >= 315 ? system.messageOpenDelay : host.screen.messageOpenDelay;
    DrawMessageText(window.message, 0, 0.0, 1.0, 1.0);
    PlaceMessageText(window);
    window.placed = 1;
  } else if (!window.open && system.pendingMessageText.empty() && window.placed) {
    window.placed = 0;
    talk.messageShowing = false;
  }
}

void DrawMessageWindow(MessageWindow& window) {
  TalkHost& host = *GetTalkHost();
  const TalkGameSettings& set = host.settings;
  const TalkScreenValues& screen = host.screen;
  if (window.cursorValid && window.cursorShown && window.cursorGraph != -1) {
    if (set.softwareRenderer) host.SetBlendMode(kTalkBlendAlpha, 254);
    else host.SetBlendMode(kTalkBlendNone, 255);
    const int m = std::max(set.magnification, 1);
    const int frames = std::max(window.cursorFrames, 1);
    const int fh = window.cursorHeight / frames;
    // Each frame lasts five updates. A 64 pixel high image with 4 frames gives 16 per frame, and
    // counter 12 gives frame 2, cut from y 32.
    const int frame = std::min(window.cursorCounter / 5, frames - 1);
    const int w = window.cursorWidth;
    const int x = screen.cursorX - w / 2;
    int left = x, top = 0, right = x + w, bottom = 0;
    if (screen.messageY == -1) {
      top = static_cast<int>(set.screenHeight * 14.2 / 15);
      if (m == 1) {
        bottom = top + fh;
      } else {
        left *= m, right *= m;
        // Agrees with top when the screen is 15 tiles high: tile size 16, magnification 2 and
        // height 480 give top 454 and bottom 454 + 2 * fh.
        bottom = (fh + static_cast<int>(14.2 * set.tileSize)) * m;
      }
    } else {
      const int y = std::max(0, std::min(static_cast<int>(set.screenHeight * 14.5 / 15), screen.messageY + screen.cursorYOffset));
      top = y * m, bottom = y * m + fh * m;
      left *= m, right *= m;
    }
    const int cut = host.CutGraph(window.cursorGraph, 0, frame * fh, w, fh);
    if (cut != -1) {
      host.BlitGraphStretched(left, top, right, bottom, cut);
      host.DeleteGraph(cut);
    }
  }
  if (window.openDelay <= 0) {
    host.SetBlendMode(kTalkBlendNone, 255);
    DrawMessageText(window.message, 1, 0.0, 1.0, 1.0);
  }
}

void DestroyMessageWindow(MessageWindow& window) {
  if (window.cursorGraph != -1 && GetTalkHost()) GetTalkHost()->DeleteGraph(window.cursorGraph);
  window.cursorGraph = -1;
  window.cursorValid = false;
  window.message = MessageText();
}

}  // namespace engine
