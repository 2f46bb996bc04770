// The character ring, the IME switch and the IME window messages.
#include <algorithm>
#include <cstring>

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"

namespace ZeDod {

namespace {

// Carries typed text and IME state between the window procedure and its readers through one shared
// record, g_text. PushInputChar puts UTF-16 units into a ring, for typed characters as well as for
// results the IME has committed. PopInputChar takes whole characters out as UTF-16, while
// GetInputChar hands the same characters out byte by byte in the text char code. OnImeMessage
// copies composition, cursor, clauses, attributes and candidates from IMM32 into the record.
// StartTextInput must run before the rest, because the zeroed record lacks the colours, the "no
// active handle" mark and the "no font" mark.
TextInputState g_text{};

// Type tag stored from bit 26 of a key-input handle. FindKeyInputRecord demands it back, so a
// value that carries another tag is turned away.
constexpr int kHandleType = 9;

HWND MainWindow() { return GetInputHost().GetMainWindow(); }

LRESULT DefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return GetInputHost().DefWindowProc(window, message, wParam, lParam);
}

unsigned int Colour(int r, int g, int b) {
  return GetInputHost().MakeScreenColor(r, g, b);
}

// Rows follow the order of KeyInputColor, so row 8, {255, 255, 0}, becomes kColourCompBack.
// Clearing the flags leaves slots 7, 12 and 18 without effect until something sets them.
void ResetColours() {
  static constexpr int kDefaults[kKeyInputColourCount][3] = {
      {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},       {128, 128, 128}, {255, 255, 255},
      {0, 0, 0},       {0, 0, 0},     {255, 255, 0},   {0, 255, 255},   {255, 255, 255}, {0, 0, 0},
      {0, 0, 0},       {255, 0, 0},   {255, 255, 255}, {0, 0, 0},       {255, 0, 0},     {0, 0, 0},
      {0, 0, 0},       {255, 255, 0}, {0, 0, 0},       {255, 255, 20},  {0, 0, 0},
  };
  for (int i = 0; i < kKeyInputColourCount; ++i) {
    g_text.Colours[i] = Colour(kDefaults[i][0], kDefaults[i][1], kDefaults[i][2]);
    g_text.ColourFlags[i] = 0;
  }
}

// Equal indexes mean empty. That is why PushInputChar leaves one slot unused: a completely filled
// ring would look the same.
bool RingEmpty() { return g_text.CharRingRead == g_text.CharRingWrite; }

// Does not test for an empty ring, so call it only after RingEmpty has returned false. The unit
// stays in its slot, which RingPutBack relies on.
WCHAR RingTake() {
  WCHAR unit = g_text.CharRing[g_text.CharRingRead];
  g_text.CharRingRead = (g_text.CharRingRead + 1) % kCharRingSlots;
  return unit;
}

// Undoes the RingTake just before it. Adding the slot count first keeps the index from going
// negative: from 0 it becomes (0 + 1025 - 1) % 1025 = 1024.
void RingPutBack() { g_text.CharRingRead = (g_text.CharRingRead + kCharRingSlots - 1) % kCharRingSlots; }

bool IsHighSurrogate(WCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }

// Reads a composition string of the IME into a 1025-unit buffer, at most `bytes` bytes.
void ReadCompositionString(HIMC context, DWORD index, WCHAR* out, int bytes) {
  // IMM32 returns a length in bytes, or a negative code on failure, and writes no terminator. Half
  // the byte count is therefore the index of the closing zero, and a failure gives an empty
  // string.
  LONG got = ImmGetCompositionStringW(context, index, out, static_cast<DWORD>(bytes));
  int units = got > 0 ? std::min<int>(got / 2, 1024) : 0;
  out[units] = 0;
}

void ReadCandidateList(HIMC context) {
  // The first call only asks for the size in bytes. With size 0 the function leaves early and the
  // list already held stays as it is.
  DWORD size = ImmGetCandidateListW(context, 0, nullptr, 0);
  if (size == 0) return;
  ReleaseCandidateList();
  auto* list = static_cast<CANDIDATELIST*>(InputMalloc(size, __FILE__, __LINE__));
  if (!list) {
    // Without memory for the candidates the IME goes on without showing them; the program
    // does not end over a list it can do without.
    InputLogFormat("漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                   static_cast<int>(size));
    return;
  }
  // The old list is already released here, so a failed read leaves CandidateList null and not
  // pointing at freed memory.
  if (ImmGetCandidateListW(context, 0, list, size) == 0) {
    InputFree(list);
    InputLogFormat("漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
    return;
  }
  // The record owns the block from here on, and ReleaseCandidateList frees it.
  g_text.CandidateList = list;
  g_text.CandidateListSize = static_cast<int>(size);
}

// The bits of lParam tell which parts of the composition changed, and one message can carry
// several. The string is read before the cursor because the cursor step walks
// g_text.CompositionString.
void OnComposition(HWND window, LPARAM lParam) {
  HIMC context = ImmGetContext(window);
  if (lParam & GCS_COMPSTR) ReadCompositionString(context, GCS_COMPSTR, g_text.CompositionString, 1024);
  if (lParam & GCS_RESULTSTR) {
    WCHAR result[1025];
    ReadCompositionString(context, GCS_RESULTSTR, result, 2048);
    // Committed text takes the same path as typed characters, so readers of the ring need not tell
    // them apart.
    for (int i = 0; result[i]; ++i) PushInputChar(result[i]);
    g_text.CompositionString[0] = 0;
    // A commit can cover only the front of the composition. Reading the string again keeps the
    // part still being composed, and gives an empty string when nothing is left.
    ReadCompositionString(context, GCS_COMPSTR, g_text.CompositionString, 1024);
    ReleaseCandidateList();
  }
  if (lParam & GCS_CURSORPOS) {
    LONG position = ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
    int chars = 0;
    // The IME counts its cursor in UTF-16 units, the record in characters, so a surrogate pair
    // counts once. With "A", one pair, "B" and position 3, the loop counts A, then the pair, and
    // stores 2. A negative position stores 0.
    for (int i = 0; i < position && i < 1024 && g_text.CompositionString[i]; ++i) {
      if (IsHighSurrogate(g_text.CompositionString[i]) && g_text.CompositionString[i + 1]) ++i;
      ++chars;
    }
    g_text.CompositionCursor = chars;
  }
  if (lParam & GCS_COMPCLAUSE) {
    LONG bytes = ImmGetCompositionStringW(context, GCS_COMPCLAUSE, g_text.Clauses, sizeof g_text.Clauses);
    // Clause bounds are 32-bit values, so 12 bytes give a count of 3, the bounds of two clauses.
    g_text.ClauseCount = bytes > 0 ? static_cast<int>(bytes / 4) : 0;
  }
  if (lParam & GCS_COMPATTR) {
    LONG bytes = ImmGetCompositionStringW(context, GCS_COMPATTR, g_text.Attributes, sizeof g_text.Attributes);
    // Attributes take one byte per UTF-16 unit, so the byte count is already the number of
    // entries.
    g_text.AttributeCount = bytes > 0 ? static_cast<int>(bytes) : 0;
  }
  ImmReleaseContext(window, context);
}

// Serves the two calls of IMR_RECONVERTSTRING: with a null lParam it returns the buffer size, with
// a buffer it fills in the text and hands it to the IME. The text is the selection if there is
// one, else the whole field.
LRESULT OnReconvertRequest(HWND window, UINT message, WPARAM wParam, LPARAM lParam, KeyInputRecord* record) {
  bool selection = record->SelectionStart >= 0 && record->SelectionEnd >= 0 &&
                   record->SelectionStart != record->SelectionEnd;
  int from = selection ? std::min(record->SelectionStart, record->SelectionEnd) : 0;
  int to = selection ? std::max(record->SelectionStart, record->SelectionEnd) : record->Length;
  int units = to - from;
  // 32 bytes of RECONVERTSTRING header, two per unit and two for the terminator: 5 units need 44
  // bytes.
  if (lParam == 0) return units * 2 + 34;
  auto* request = reinterpret_cast<RECONVERTSTRING*>(lParam);
  auto* text = reinterpret_cast<WCHAR*>(reinterpret_cast<std::uint8_t*>(request) + 32);
  std::copy_n(record->Text + from, units, text);
  text[units] = 0;
  request->dwStrLen = static_cast<DWORD>(units);
  // Offsets in this structure count bytes, whereas the string lengths count UTF-16 units.
  request->dwStrOffset = 32;
  request->dwTargetStrLen = 0;
  request->dwTargetStrOffset = 0;
  if (!selection) {
    request->dwCompStrOffset = static_cast<DWORD>(record->Cursor * 2);
    request->dwCompStrLen = static_cast<DWORD>(record->Length);
  } else {
    request->dwCompStrOffset = 0;
    request->dwCompStrLen = static_cast<DWORD>(units);
  }
  HIMC context = ImmGetContext(window);
  // The query lets the IME adjust the range in the request before the next call applies it.
  ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, request, request->dwSize, nullptr, 0);
  if (ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, request, request->dwSize, nullptr, 0)) {
    if (!selection) {
      // The range the IME settled on becomes the selection, so that the deletion below removes the
      // text which is now being composed again. Offset 4 and length 3 select units 2 to 5.
      record->SelectionStart = static_cast<int>(request->dwCompStrOffset / 2);
      record->SelectionEnd = record->SelectionStart + static_cast<int>(request->dwCompStrLen);
      record->Cursor = record->SelectionStart;
    }
    DeleteKeyInputSelection(record);
  }
  ImmReleaseContext(window, context);
  (void)message;
  (void)wParam;
  return 0;
}

}  // namespace

TextInputState& GetTextInputState() { return g_text; }

// Zeroes the record except for the four settings marked as kept in the header. The candidate
// pointer is wiped without being freed, so a list still held has to go through StopTextInput
// first.
int StartTextInput() {
  InputLog("文字コードバッファの初期化を行います... ");
  int imeRequested = g_text.ImeRequested, imeOn = g_text.ImeOn, noTsf = g_text.NoTsf;
  HIMC saved = g_text.SavedImeContext;
  std::memset(&g_text, 0, sizeof g_text);
  g_text.ImeRequested = imeRequested;
  g_text.ImeOn = imeOn;
  g_text.NoTsf = noTsf;
  g_text.SavedImeContext = saved;
  if (!g_text.ImeOn) {
    // Associating a null context cuts the window off from the IME. The call returns null if the
    // window had no context, and then the one saved earlier must not be overwritten.
    HIMC previous = ImmAssociateContext(MainWindow(), nullptr);
    if (previous) g_text.SavedImeContext = previous;
  }
  ResetColours();
  // The platform offers no text-services framework: candidates come through IMM32 only.
  g_text.ActiveHandle = -1;
  // KeyInputFontHandle reads -1 as "use the host's default font".
  g_text.KeyInputFont = -1;
  g_text.CursorBlinkEnabled = 0;
  g_text.BlinkInterval = 500;
  g_text.CursorVisible = 1;
  InputLog("完了しました\n");
  return 0;
}

int StopTextInput() {
  ReleaseCandidateList();
  return 0;
}

int EnableImeInput() {
  g_text.ImeRequested = 1;
  ApplyImeEnableState();
  return 0;
}

// The IME is wanted if either the program or a key-input handle asks for it. Nothing happens while
// the answer equals ImeOn, so repeated calls do not overwrite the saved context.
int ApplyImeEnableState() {
  int want = (g_text.ImeRequested || g_text.HandleWantsIme) ? 1 : 0;
  if (want == g_text.ImeOn) return 0;
  WINNLSEnableIME(MainWindow(), want);
  g_text.ImeOn = want;
  if (!want) {
    HIMC previous = ImmAssociateContext(MainWindow(), nullptr);
    if (previous) g_text.SavedImeContext = previous;
    ReleaseCandidateList();
    g_text.CompositionString[0] = 0;
    g_text.Composing = 0;
  } else if (g_text.SavedImeContext) {
    // Gives the window back the context that was taken away when the IME went off.
    ImmAssociateContext(MainWindow(), g_text.SavedImeContext);
  }
  return 0;
}

// On a full ring it returns -1 and drops the new unit; the units already waiting stay.
int PushInputChar(WCHAR unit) {
  if (IsInputCharRingFull()) return -1;
  g_text.CharRing[g_text.CharRingWrite] = unit;
  g_text.CharRingWrite = (g_text.CharRingWrite + 1) % kCharRingSlots;
  return 0;
}

int IsInputCharRingFull() {
  // With read at 0 and write at 1024, (1024 + 1) % 1025 is 0, so the ring is full at 1024 units.
  return (g_text.CharRingWrite + 1) % kCharRingSlots == g_text.CharRingRead ? 1 : 0;
}

// Needs room for two units. Go by the returned count, because units[0] is written even when the
// result is 0.
int PopInputChar(WCHAR* units) {
  if (RingEmpty()) return 0;
  WCHAR first = RingTake();
  units[0] = first;
  if (IsEditControlCode(first) || !IsHighSurrogate(first)) return 1;
  if (RingEmpty()) {
    // The low half has not arrived yet. The high half goes back so that a later call can deliver
    // the pair whole.
    RingPutBack();
    return 0;
  }
  units[1] = RingTake();
  return 2;
}

// Converts one character into PendingBytes and returns one byte of it per call; the ring is
// touched again only when those are used up. U+3042 in UTF-8 comes out as 0xE3, 0x81 and 0x82 over
// three calls.
int GetInputChar() {
  if (g_text.PendingRead >= g_text.PendingCount) {
    g_text.PendingCount = g_text.PendingRead = 0;
    if (RingEmpty()) return 0;
    WCHAR units[2];
    units[0] = RingTake();
    int n = 1;
    if (IsHighSurrogate(units[0])) {
      if (RingEmpty()) {
        RingPutBack();
        return 0;
      }
      units[1] = RingTake();
      n = 2;
    }
    g_text.PendingCount = InputWideToText(units, n, g_text.PendingBytes, sizeof g_text.PendingBytes);
    if (g_text.PendingCount <= 0) return 0;
  }
  // The cast keeps bytes from 0x80 up positive where char is signed; 0xE3 would otherwise come
  // back as -29.
  return static_cast<unsigned char>(g_text.PendingBytes[g_text.PendingRead++]);
}

int ResetInputCharBuffer() {
  // Pumping between the reads brings in characters still waiting as window messages, so they are
  // dropped too.
  for (;;) {
    if (InputProcessWindowMessages() != 0) break;
    if (GetInputChar() == 0) break;
  }
  g_text.PendingCount = g_text.PendingRead = 0;
  // Also discards a lone high surrogate, which GetInputChar puts back and reports as 0.
  g_text.CharRingRead = g_text.CharRingWrite = 0;
  if (g_text.ImeOn && g_text.ImeOpen) {
    g_text.CompositionString[0] = 0;
    HIMC context = ImmGetContext(MainWindow());
    ImmNotifyIME(context, NI_COMPOSITIONSTR, 0, CPS_CANCEL);
    ImmReleaseContext(MainWindow(), context);
  }
  return 0;
}

LRESULT OnImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KeyInputRecord* record = FindKeyInputRecord(g_text.ActiveHandle);
  // Each IME message makes the cursor visible and starts its blink period again.
  RestartCursorBlink();
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      g_text.Composing = 1;
      g_text.CompositionCursor = 0;
      // Returning without the default procedure keeps the system from showing its own composition
      // window.
      return 0;
    case WM_IME_ENDCOMPOSITION:
      g_text.CompositionString[0] = 0;
      g_text.Composing = 0;
      return 0;
    case WM_IME_COMPOSITION:
      OnComposition(window, lParam);
      return 0;
    case WM_IME_SETCONTEXT:
      return DefaultProc(window, message, wParam, lParam);
    case WM_IME_NOTIFY:
      switch (wParam) {
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
        case IMN_SETCANDIDATEPOS: {
          HIMC context = ImmGetContext(window);
          ReadCandidateList(context);
          ImmReleaseContext(window, context);
          return 0;
        }
        case IMN_CLOSECANDIDATE:
          ReleaseCandidateList();
          return 0;
        case IMN_SETOPENSTATUS: {
          // The default procedure and the message pump below can deliver this notification again;
          // the flag makes the inner call return at once. The open status is read only after both
          // have run.
          if (g_text.InImeOpenStatus) return 0;
          g_text.InImeOpenStatus = 1;
          DefaultProc(window, message, wParam, lParam);
          InputProcessWindowMessages();
          HIMC context = ImmGetContext(window);
          g_text.ImeOpen = ImmGetOpenStatus(context) ? 1 : 0;
          ImmReleaseContext(window, context);
          g_text.InImeOpenStatus = 0;
          return 0;
        }
        default:
          return DefaultProc(window, message, wParam, lParam);
      }
    case WM_IME_REQUEST:
      if (wParam == IMR_RECONVERTSTRING && record) return OnReconvertRequest(window, message, wParam, lParam, record);
      DefaultProc(window, message, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

int SetImeOpenStatus(int open) {
  HIMC context = ImmGetContext(MainWindow());
  // Only the value 1 opens the IME; any other number closes it.
  ImmSetOpenStatus(context, open == 1 ? TRUE : FALSE);
  ImmReleaseContext(MainWindow(), context);
  return 0;
}

int IsEditControlCode(WCHAR unit) {
  switch (unit) {
    case 16: case 21: case 23: case 25: case 26: case 28: case 29: case 30: case 31: return 1;
    default: return 0;
  }
}

int IsImeRequested() { return g_text.ImeRequested; }
int IsImeOnAndOpen() { return g_text.ImeOn && g_text.ImeOpen ? 1 : 0; }
int IsImeComposing() { return g_text.Composing; }
void RequestImeReset() { g_text.ImeResetStep = 1; }

void RestartCursorBlink() {
  g_text.BlinkStart = InputTimeMilliseconds();
  g_text.CursorVisible = 1;
}

// Packs the slot into bits 0 to 17, the check byte into bits 18 to 25 and the type above them.
// Slot 5 with check 3 gives 603979776 + 786432 + 5 = 604766213.
int MakeKeyInputHandleValue(int slot, int check) { return (kHandleType << 26) | ((check & 0xFF) << 18) | slot; }

KeyInputRecord* FindKeyInputRecord(int handle) {
  if (handle < 0) return nullptr;
  if (((handle >> 26) & 0x1F) != kHandleType) return nullptr;
  int slot = handle & 0x3FFFF;
  if (slot >= kKeyInputSlots) return nullptr;
  KeyInputRecord& record = g_text.Slots[slot];
  // The check byte rejects a handle kept from an earlier use of the slot once the record holds
  // another value. Check has to stay within 0 to 255 to match at all.
  if (!record.Used || record.Check != ((handle >> 18) & 0xFF)) return nullptr;
  return &record;
}

// The two ends may come in either order. In "ABCDE" a selection from 3 to 1 gives from 1 and to 3,
// leaving "ADE" with the cursor at 1 and a length of 3.
void DeleteKeyInputSelection(KeyInputRecord* record) {
  if (!record || record->SelectionStart < 0 || record->SelectionEnd < 0) return;
  int from = std::clamp(std::min(record->SelectionStart, record->SelectionEnd), 0, record->Length);
  int to = std::clamp(std::max(record->SelectionStart, record->SelectionEnd), 0, record->Length);
  record->Cursor = from;
  // Source and target can overlap, hence memmove. It must run before Length shrinks, as the size
  // of the tail is taken from the old length.
  std::memmove(record->Text + from, record->Text + to, (record->Length - to) * sizeof(WCHAR));
  record->Length -= to - from;
  record->Text[record->Length] = 0;
  record->SelectionStart = record->SelectionEnd = -1;
  if (record->DrawStart > record->Length) record->DrawStart = record->Length;
}

void ReleaseCandidateList() {
  InputFree(g_text.CandidateList);
  // Clearing the pointer keeps a later release from freeing the same block twice.
  g_text.CandidateList = nullptr;
  g_text.CandidateListSize = 0;
}

int KeyInputFontHandle() {
  if (g_text.KeyInputFont != -1) return g_text.KeyInputFont;
  return GetInputHost().GetDefaultFontHandle();
}

int KeyInputFontSize(int font) {
  int size = GetInputHost().GetFontSizeOfHandle(font);
  // Falls back to 16 so that drawing code gets a positive size even if the host reports none for
  // the font.
  return size > 0 ? size : 16;
}

}  // namespace ZeDod
