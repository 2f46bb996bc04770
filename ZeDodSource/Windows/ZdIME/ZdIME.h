// The library's character input: a ring of typed UTF-16 units fed by the window procedure,
// the input method (IMM32 messages; the platform has no text-services framework, so its
// candidate-window sink is never made), switching the IME on and off, and drawing the
// composition and candidate list under the cursor of the active key-input field. The state
// record also holds the key-input handles (ZdInputString) that consume the ring.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"
#include "platform/imm/Imm.h"
#include "ZeDodSource/Windows/ZdInputWin/InputHost.h"

namespace ZeDod {

inline constexpr int kCharRingSlots = 1025;  // holds 1024 units
inline constexpr int kKeyInputSlots = 256;
inline constexpr int kKeyInputColourCount = 23;

// One key-input field (the operations are in ZdInputString).
struct KeyInputRecord {
  int Used;
  int Check;
  int Ended;
  int Cancelled;
  int Length;          // UTF-16 units
  int MaxLength;       // in units of the text char code
  int SelectionStart;  // -1 none
  int SelectionEnd;
  int DrawStart;
  int Cursor;
  WCHAR* Text;          // MaxLength + 1 units
  char* ConvertBuffer;  // the text in the text char code, same allocation
  int BufferBytes;
  int CancelValid;
  int SingleByteOnly;
  int NumbersOnly;
  int DoubleByteOnly;
  int MultiLine;
  int OwnDrawArea;
  int DrawArea[4];
};

// Colour slots of key-input and IME drawing; slots 7, 12 and 18 take effect only while their
// flag is set.
enum KeyInputColor {
  kColourText = 0, kColourTextEdge, kColourCursor, kColourSelectedText, kColourSelectedEdge,
  kColourSelectionBack, kColourCompText, kColourCompEdge, kColourCompBack, kColourCompCursor,
  kColourClauseLine, kColourConvertText, kColourConvertEdge, kColourConvertBack,
  kColourCandidateText, kColourCandidateEdge, kColourSelectedCandidate, kColourSelectedCandidateEdge,
  kColourSelectedCandidateBack, kColourCandidateFrame, kColourCandidateFill, kColourUnused21,
  kColourUnused22,
};

struct TextInputState {
  char PendingBytes[16];
  int PendingCount;
  int PendingRead;
  WCHAR CharRing[kCharRingSlots];
  int CharRingRead, CharRingWrite;
  int Composing;
  int CompositionCursor;
  WCHAR CompositionString[1025];
  WCHAR SavedComposition[1025];
  CANDIDATELIST* CandidateList;
  int CandidateListSize;
  int ImeRequested;    // kept
  int HandleWantsIme;
  int ImeOn;           // kept
  HIMC SavedImeContext;  // kept
  int ImeOpen;
  int CompositionLimitA, CompositionLimitB;
  int ImeResetStep;
  int NoTsf;           // kept
  int Clauses[1024];
  int ClauseCount;
  std::uint8_t Attributes[1024];
  int AttributeCount;
  unsigned int Colours[kKeyInputColourCount];
  int ColourFlags[kKeyInputColourCount];
  int LimitInTextUnits;
  int CursorBlinkEnabled, BlinkStart, BlinkInterval, CursorVisible;
  int ActiveHandle;
  int KeyInputFont;
  KeyInputRecord Slots[kKeyInputSlots];
  int NextCheck;
  int InImeOpenStatus;
};

TextInputState& GetTextInputState();

int StartTextInput();
int StopTextInput();
int EnableImeInput();
int ApplyImeEnableState();
int PushInputChar(WCHAR unit);
int IsInputCharRingFull();
// Takes one character: 0 (nothing), 1 or 2 units (a surrogate pair waits for its low half).
int PopInputChar(WCHAR* units);
// The next code unit of the next character in the text char code (bytes of UTF-8), 0 none.
int GetInputChar();
int ResetInputCharBuffer();
LRESULT OnImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int SetImeOpenStatus(int open);
int DrawImeInputString(int x, int y);
int IsEditControlCode(WCHAR unit);

// Queries for the window procedure.
int IsImeRequested();
int IsImeOnAndOpen();
int IsImeComposing();
void RequestImeReset();

// Shared with the key-input handles.
void RestartCursorBlink();
// The record of a valid key-input handle value, else null.
KeyInputRecord* FindKeyInputRecord(int handle);
int MakeKeyInputHandleValue(int slot, int check);
void DeleteKeyInputSelection(KeyInputRecord* record);
void ReleaseCandidateList();
// Font handle, its size and line height used by key-input and IME drawing.
int KeyInputFontHandle();
int KeyInputFontSize(int font);

}  // namespace ZeDod
