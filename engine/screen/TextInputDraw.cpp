/*
 * Finds the innermost running event and, if it has a text input open, draws that input through the
 * current TalkHost. Colours and font type are set on the host before the draw call, because they
 * are separate settings that the call does not carry.
 */
#include "engine/screen/TextInputDraw.h"

#include <array>

#include "engine/event/EventContext.h"
#include "engine/screen/TalkHost.h"

namespace engine {

namespace {

struct InputColour {
  int r, g, b;
};

InputColour ColourOfData(TalkHost& host, int data) {
  auto channel = [&](int field) {
    const int v = host.DatabaseNumber(12, data, field);
    // Negative database values count as 0, so the luminance below is never negative.
    return v < 0 ? 0 : v;
  };
  return {channel(0), channel(1), channel(2)};
}

}  // namespace

void DrawEventTextInput(const EventContext& context) {
  TalkHost* hostPointer = GetTalkHost();
  if (!hostPointer) return;
  TalkHost& host = *hostPointer;
  const EventContext* running = &context;
  while (!running->children.empty()) running = &running->children.front();
  if (running->textInputHandle == 0) return;
  const InputColour t = ColourOfData(host, 10), u = ColourOfData(host, 11), v = ColourOfData(host, 12);
  const double luminance = 0.299 * t.r + 0.587 * t.g + 0.114 * t.b;
  // Dark text gets a lighter edge: (50, 50, 50) has luminance 50 and gives (120, 120, 120).
  // Brighter text gets a black one.
  const unsigned edge = luminance <= 70.0 ? MakeTalkColour(t.r + 70, t.g + 70, t.b + 70) : MakeTalkColour(0, 0, 0);
  const unsigned tc = MakeTalkColour(t.r, t.g, t.b), uc = MakeTalkColour(u.r, u.g, u.b),
                 vc = MakeTalkColour(v.r, v.g, v.b), white = MakeTalkColour(255, 255, 255);
  std::array<unsigned, 17> colours{};
  // Marks the entries filled here, 0 to 6 and 11.
  std::array<bool, 17> set{};
  const unsigned first[7] = {tc, tc, uc, tc, vc, white, vc};
  for (int k = 0; k < 7; ++k) colours[static_cast<std::size_t>(k)] = first[k], set[static_cast<std::size_t>(k)] = true;
  colours[11] = edge, set[11] = true;
  host.SetKeyInputColors(colours, set);
  static const int kTypes[4] = {0, 34, 1, 35};
  const int font = host.screen.textInputFont;
  // A setting outside 0 to 3 would index beyond the table, so the font type is then left alone.
  if (font >= 0 && font <= 3) host.SetDefaultFontType(kTypes[font]);
  const int scale = host.screen.displayScale < 1 ? 1 : host.screen.displayScale;
  host.DrawKeyInputHandle(host.screen.textInputX * scale, host.screen.textInputY * scale, running->textInputHandle);
}

}  // namespace engine
