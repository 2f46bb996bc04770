// The message window (the text of the show-message command, typed out at the message
// position, with an animated wait cursor) and the choice window (one choice per line inside a
// nine-piece frame, a nine-piece cursor, the result handed back into the waiting event). Both
// read and clear the interpreter's hand-over record (EventSystemState) and keep the few
// window-side flags in TalkWindowState.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/screen/MessageText.h"

namespace engine {

// The window side of the system state.
struct TalkWindowState {
  bool messageShowing = false;
  bool messageComplete = false;
  std::int32_t messageOpenFlag = 0;
  bool choiceClosed = false;
  std::int32_t lastChoice = -1;
};
TalkWindowState& GetTalkWindowState();

struct MessageWindow {
  MessageText message;
  bool open = false;
  bool cursorShown = false;
  int cursorGraph = -1;
  std::int32_t placed = 0;
  std::int32_t textY = 0;
  std::int32_t openDelay = 0;
  std::int32_t cursorCounter = 0;
  std::int32_t cursorFrames = 1;
  std::int32_t cursorWidth = 0;
  std::int32_t cursorHeight = 0;
  bool cursorValid = false;
};

void LoadMessageWindowGraphic(MessageWindow& window);
void UpdateMessageWindow(MessageWindow& window);
void DrawMessageWindow(MessageWindow& window);
void CloseMessageWindow(MessageWindow& window);
void PlaceMessageText(MessageWindow& window);
void DestroyMessageWindow(MessageWindow& window);

struct ChoiceWindow {
  ChoiceWindow() { choices.choiceLayout = true; }
  MessageText choices;
  std::int32_t fadeIn = 0;
  bool open = false;
  std::vector<int> windowPieces;
  std::vector<int> cursorPieces;
  std::int32_t windowCellWidth = 0;
  std::int32_t cursorCellWidth = 0;
  std::int32_t windowCellHeight = 0;
  std::int32_t cursorCellHeight = 0;
  std::int32_t cursorFrames = 1;
  std::int32_t cursorCounter = 0;
  int cursorImage = -1;
  std::int32_t windowAlpha = 0;
  std::int32_t blinkPhase = 0;
  std::int32_t cursorAlpha = 255;
  std::int32_t cursor = 0;
  std::int32_t opened = 0;
  std::int32_t windowX = 0;
  std::int32_t windowY = 0;
  std::int32_t textWidth = 0;
  std::int32_t textHeight = 0;
  std::int32_t loadedFrames = 1;
  std::int32_t openDelay = 0;
  bool windowValid = false;
  bool cursorValid = false;
};

void LoadChoiceWindowGraphics(ChoiceWindow& window);
void ReleaseChoiceWindowGraphics(ChoiceWindow& window);
void UpdateChoiceWindow(ChoiceWindow& window);
void DrawChoiceWindow(ChoiceWindow& window);
void CloseChoiceWindow(ChoiceWindow& window);
void OpenChoiceLayout(ChoiceWindow& window);
void DestroyChoiceWindow(ChoiceWindow& window);

// The two windows of the running game; the choice window's close reaches the message window
// through the window-side state.
struct TalkWindows {
  MessageWindow message;
  ChoiceWindow choice;
};
TalkWindows& TheTalkWindows();

// What the function keys' clipboard copy reads: the highlighted choice (-1 when no choice
// shows) and the text of a choice line.
int ChoiceCursorIndex();
std::string ChoiceText(int index);

}  // namespace engine
