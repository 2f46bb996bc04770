/*
 * Stores, reads back and names the key and pad button assigned to each of three slots, and scans
 * the input record for a key or button being pressed. Outside this code a key is its table number
 * plus 100 and a pad button is 301 to 320; inside, pad buttons are kept as bit masks. The setter
 * and getter work on the words passed in, or on the live configuration when given null, while
 * names always come from the live one. The scans return codes in the form the setter accepts, and
 * 0 for nothing found.
 */
#include "engine/core/input/KeyConfig.h"

#include <cstdio>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"

namespace engine {
namespace {

// While null, messages go to ReportError instead.
void (*g_report)(const std::string&) = nullptr;

void Report(const std::string& message) {
  if (g_report != nullptr) {
    g_report(message);
    return;
  }
  ReportError(true, message, std::string(), ProcessingPointText());
}

constexpr std::int32_t kFirstPadCode = 301;
constexpr std::int32_t kLastPadCode = 320;

// The pad button (1..20) of a mask holding exactly one of the twenty button bits, else 0.
int PadButtonOfMask(std::int32_t mask) {
  // Compares the whole mask rather than testing bits: 0x20 gives 2, but 0x30, with two buttons,
  // gives 0.
  for (int n = 1; n <= 20; ++n) {
    if (static_cast<std::uint32_t>(mask) == (0x10u << (n - 1))) return n;
  }
  return 0;
}

// Keys left out of the open scan only; asking ScanPressedKey for one by its code still works.
bool KeyScanSkips(int number) {
  switch (number) {
    case 14: case 28: case 42: case 54: case 57: case 58: case 112: return true;
    default: return false;
  }
}

}  // namespace

void SetKeyConfigReportFunction(void (*report)(const std::string&)) { g_report = report; }

// A code out of range leaves the words unchanged and is reported only in test play. A bad slot is
// ignored silently.
void SetKeyConfig(std::int32_t code, std::int32_t slot, bool keyboard, KeyConfigWords* words) {
  KeyConfigWords& s = words != nullptr ? *words : LiveKeyConfig();
  std::int32_t value = 0;
  if (keyboard) {
    if (code < 100 || code > 355) {
      if (StartUpState().TestPlayFlag) {
        Report(Services().Window().LookupUiText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"));
      }
      return;
    }
    value = code;
  } else {
    if (code < kFirstPadCode || code > kLastPadCode) {
      if (StartUpState().TestPlayFlag) {
        Report(Services().Window().LookupUiText("ERROR:キー設定(パッド)で範囲外(301～320外)の値を与えました"));
      }
      return;
    }
    // The range check above keeps the shift between 0 and 19: 301 becomes 0x10 and 320 becomes
    // 0x800000.
    value = static_cast<std::int32_t>(0x10u << (code - kFirstPadCode));
  }
  if (slot < 0 || slot > 2) return;
  std::int32_t* fields = keyboard ? s.keyboardKeys : s.padMasks;
  // Keeps a value from sitting in two slots by swapping. With A, B, C stored, putting B in slot 0
  // gives B, A, C. This must run before the slot is overwritten, since it hands on the old value.
  for (int other = 0; other < 3; ++other) {
    if (other != slot && fields[other] == value) fields[other] = fields[slot];
  }
  fields[slot] = value;
}

// Reverses the stored form: mask 0x20 is button 2 and returns 302. A bad slot, or a mask that is
// not exactly one button, returns 0.
std::int32_t GetKeyConfig(std::int32_t slot, bool keyboard, const KeyConfigWords* words) {
  const KeyConfigWords& s = words != nullptr ? *words : LiveKeyConfig();
  if (slot < 0 || slot > 2) return 0;
  if (keyboard) return s.keyboardKeys[slot];
  const int button = PadButtonOfMask(s.padMasks[slot]);
  return button == 0 ? 0 : 300 + button;
}

std::string GetKeyConfigName(std::int32_t slot, bool keyboard) {
  if (slot < 0 || slot > 2) return std::string();
  const KeyConfigWords& s = LiveKeyConfig();
  if (keyboard) return KeyNameTable(s.keyboardKeys[slot] - 100);
  const int button = PadButtonOfMask(s.padMasks[slot]);
  if (button == 0) return std::string();
  return Services().Window().LookupUiText("ボタン" + std::to_string(button));
}

// With neither flag, returns the lowest-numbered held key each call. With either, only a key that
// was up in previousKeys counts, and reset also remembers it in lastKey so that a following guard
// call passes over it.
std::int32_t ScanPressedKey(bool reset, bool guard, std::int32_t& lastKey, std::int32_t code) {
  const InputState& s = GetInputState();
  if (reset) lastKey = 0;
  // A direct question ignores guard and the skip list.
  if (code >= 100 && code <= 355) return s.keys[code - 100] ? code : 0;
  // The open scan ends at 146, so a key such as Up (200) is found only by passing its code, 300.
  for (int number = 2; number <= 146; ++number) {
    if (KeyScanSkips(number) || !s.keys[number]) continue;
    if (!reset && !guard) return number + 100;
    if (number == lastKey || s.previousKeys[number]) continue;
    lastKey = reset ? number : 0;
    return number + 100;
  }
  lastKey = 0;
  return 0;
}

// Here lastButton holds a full code such as 302, not a bare number. With reset, a button held over
// several calls is returned once, then gives 0 until it is released.
std::int32_t ScanPressedPadButton(bool reset, bool guard, std::int32_t& lastButton, std::int32_t code) {
  const std::int32_t bits = GetInputState().padBits;
  if (!reset && !guard) lastButton = 0;
  if (code >= 300 && code <= kLastPadCode) {
    if (code >= kFirstPadCode && code <= 315 && (bits & static_cast<std::int32_t>(0x10u << (code - kFirstPadCode)))) {
      if (lastButton == code) return 0;
      lastButton = reset ? code : 0;
      return code;
    }
    lastButton = 0;
    return 0;
  }
  for (int n = 0; n < 15; ++n) {
    if (!(bits & static_cast<std::int32_t>(0x10u << n))) continue;
    const std::int32_t found = kFirstPadCode + n;
    // Stops instead of looking further, so a remembered button still held hides higher-numbered
    // ones.
    if (found == lastButton) return 0;
    lastButton = reset ? found : 0;
    return found;
  }
  lastButton = 0;
  return 0;
}

std::string KeyNameTable(std::int32_t n) {
  if (n >= 2 && n <= 10) {
    char digit[4];
    // Numbers 2 to 10 are the digits 1 to 9: 2 + 47 is 49, the character '1'. Digit 0 is number
    // 11, in the table.
    std::snprintf(digit, sizeof digit, "%c", static_cast<char>(n + 47));
    return digit;
  }
  if (n >= 59 && n <= 68) return "F" + std::to_string(n - 58);
  struct Name {
    std::int32_t number;
    const char* text;
    bool lookedUp;
  };
  static constexpr Name kNames[] = {
      {1, "ESC", false},       {11, "0", false},         {12, "-", false},       {14, "BS", false},
      {15, "TAB", false},      {16, "Q", false},         {17, "W", false},       {18, "E", false},
      {19, "R", false},        {20, "T", false},         {21, "Y", false},       {22, "U", false},
      {23, "I", false},        {24, "O", false},         {25, "P", false},       {26, "[", false},
      {27, "]", false},        {28, "Enter", false},     {29, "左Ctrl", true},   {30, "A", false},
      {31, "S", false},        {32, "D", false},         {33, "F", false},       {34, "G", false},
      {35, "H", false},        {36, "J", false},         {37, "K", false},       {38, "L", false},
      {39, ";", true},         {42, "左Shift", true},    {43, "\\", false},      {44, "Z", false},
      {45, "X", false},        {46, "C", false},         {47, "V", false},       {48, "B", false},
      {49, "N", false},        {50, "M", false},         {51, ",", true},        {52, ".", false},
      {53, "/", false},        {54, "右Shift", true},    {55, "Num *", false},   {56, "左Alt", true},
      {57, "SPACE", false},    {58, "Caps", false},      {69, "NumLock", false}, {70, "Scroll", false},
      {71, "Num 7", false},    {72, "Num 8", false},     {73, "Num 9", false},   {74, "Num -", false},
      {75, "Num 4", false},    {76, "Num 5", false},     {77, "Num 6", false},   {78, "Num +", false},
      {79, "Num 1", false},    {80, "Num 2", false},     {81, "Num 3", false},   {82, "Num 0", false},
      {83, "Num .", false},    {87, "F11", false},       {88, "F12", false},     {125, "\\", false},
      {144, "^", false},       {145, "@", false},        {146, ":", true},       {156, "Num Enter", false},
      {157, "右Ctrl", true},   {181, "Num /", false},    {184, "右Alt", true},   {197, "Pause", false},
      {199, "HOME", false},    {200, "↑", true},         {201, "PageUp", false}, {203, "←", true},
      {205, "→", true},        {207, "END", false},      {208, "↓", true},       {209, "PageDown", false},
      {211, "DEL", false},
  };
  for (const Name& name : kNames) {
    if (name.number == n) return name.lookedUp ? Services().Window().LookupUiText(name.text) : std::string(name.text);
  }
  return "???";
}

}  // namespace engine
