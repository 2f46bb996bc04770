// One renderer for every text the game shows (message window, choice window, string
// pictures): it walks a text whose display controls are already internal codes (0x01, the
// length byte, the code byte, argument bytes), either measuring its lines or drawing what the
// typing state shows. Owners measure once when a text is set and draw every frame.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace engine {

struct MessageText {
  MessageText();

  std::string text;
  std::string source;
  std::string prepared;
  float originX = 0.0f;
  float originY = 0.0f;
  std::int32_t penX = 0;
  std::int32_t penY = 0;
  std::int32_t lineIndex = 0;
  std::int32_t position = 0;
  std::int32_t colourIndex = 0;
  std::int32_t fontSize = 24;
  std::int32_t edgeWidth = 0;
  double speed = 240.0;
  double typed = 0.0;
  double typedBefore = 0.0;
  bool instant = false;
  std::vector<std::int32_t> lineWidths;
  std::vector<std::int32_t> lineTops;
  std::vector<std::int32_t> lineHeights;
  std::vector<std::int32_t> linePixelWidths;
  std::int32_t fontSlot = 0;
  bool choiceLayout = false;
  bool waitingForKey = false;
  bool closeWhenDone = false;
  std::int32_t pauseAt = 0;
  std::int32_t pauseTicks = 0;
  std::int32_t keyWaitAt = 0;
  std::int32_t maxLineWidth = 0;
  std::int32_t maxLinePixelWidth = 0;
  std::int32_t skippedUnits = 0;
  std::int32_t magnification2 = 2;
  bool reloadColours = true;
  std::int32_t edgeColourIndex = -1;
  std::int32_t shadowColourIndex = -1;
  std::vector<std::int32_t> colours;
  std::int32_t keepNearestFilter = 0;
  std::int32_t rubyFontSize = 12;
  std::int32_t pointMapEvent = -1;
  std::int32_t pointCommonEvent = -1;
  std::int32_t pointLine = -1;
  double baseSpeed = 240.0;

  // In choice layout: the number of choices, so every choice has a line entry.
  std::int32_t choiceLineCount = 0;
  // A measuring pass ran over the current layout (alignment reads its line widths).
  bool measured = false;
  // Names and glyphs already reported for the current text: a report waits for a key, so a
  // failure is told once, not on every drawn frame.
  std::set<std::string> reported;
};

void DrawMessageText(MessageText& text, int drawFlag, double angle, double xScale, double yScale);
void MeasureMessageText(MessageText& text, int& width, int& height);
void PrepareMessageText(MessageText& text);
void AdvanceMessageTyping(MessageText& text);
// Shows the whole prepared text at once, as if typed out: no pause or key wait of its codes is
// left ahead of the typing.
void FinishMessageTyping(MessageText& text);
void RecordMessageLine(MessageText& text, int lineHeight);
int ClampTextFontSize(int size);
unsigned MessageColourAt(const MessageText& text, int index);
int GetGameFontThickness();
// (int)typed + skippedUnits reached the end of the text.
bool MessageTextComplete(const MessageText& text);

}  // namespace engine
