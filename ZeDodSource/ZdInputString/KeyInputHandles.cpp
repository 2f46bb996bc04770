// Creation, activation, text and the per-frame editing of key-input handles.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"

namespace ZeDod {

namespace {

TextInputState& T() { return GetTextInputState(); }

bool IsHigh(WCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(WCHAR u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Gives 2 only for a complete pair before pos; a lone half counts as one character. It also gives
// 1 at position 0, so callers check for the start of the text first.
int PrevCharUnits(const KeyInputRecord& r, int pos) {
  return (pos >= 2 && IsLow(r.Text[pos - 1]) && IsHigh(r.Text[pos - 2])) ? 2 : 1;
}

int NextCharUnits(const KeyInputRecord& r, int pos) {
  return (pos + 1 < r.Length && IsHigh(r.Text[pos]) && IsLow(r.Text[pos + 1])) ? 2 : 1;
}

// Lines are split by line feeds only, not by the wrapping done when drawing. In "ab\ncd" position
// 4 gives 3, and a position on the line feed itself belongs to the line it ends.
int LineStart(const KeyInputRecord& r, int pos) {
  while (pos > 0 && r.Text[pos - 1] != 10) --pos;
  return pos;
}

int LineEnd(const KeyInputRecord& r, int pos) {
  while (pos < r.Length && r.Text[pos] != 10) ++pos;
  return pos;
}

// Two equal ends count as no selection, yet they can still hold an anchor, which is why editing
// code calls Collapse even when this is false.
bool HasSelection(const KeyInputRecord& r) {
  return r.SelectionStart >= 0 && r.SelectionEnd >= 0 && r.SelectionStart != r.SelectionEnd;
}

void Collapse(KeyInputRecord& r) { r.SelectionStart = r.SelectionEnd = -1; }

// SelectionStart is the fixed anchor and SelectionEnd follows the cursor, so start may be the
// larger one. Going from 5 back to 3 gives start 5 and end 3; users of the range must order the
// ends.
void Extend(KeyInputRecord& r, int oldCursor) {
  if (r.SelectionStart < 0) r.SelectionStart = oldCursor;
  r.SelectionEnd = r.Cursor;
}

// Moves the cursor and either extends the selection (Shift) or drops it.
void MoveCursor(KeyInputRecord& r, int to, bool shift) {
  int old = r.Cursor;
  r.Cursor = to;
  if (shift) {
    Extend(r, old);
  } else {
    Collapse(r);
  }
}

// A cursor that went back before the first drawn unit across a line break takes the drawing
// back to the start of its line.
void FollowCursorBack(KeyInputRecord& r) {
  if (r.Cursor >= r.DrawStart) return;
  // Without a line break in between, DrawStart is left alone here, and the drawing moves it to the
  // cursor itself. The Length bound matters after a deletion, when DrawStart may lie near the end
  // of the shortened text.
  for (int i = r.Cursor; i < r.DrawStart && i < r.Length; ++i) {
    if (r.Text[i] == 10) {
      r.DrawStart = LineStart(r, r.Cursor);
      return;
    }
  }
}

// Leaves Cursor and the selection untouched, so the caller must correct them. The range must lie
// within the text; the terminator is rewritten and DrawStart is held within the new length.
void RemoveUnits(KeyInputRecord& r, int at, int count) {
  std::memmove(r.Text + at, r.Text + at + count, (r.Length - at - count) * sizeof(WCHAR));
  r.Length -= count;
  r.Text[r.Length] = 0;
  if (r.DrawStart > r.Length) r.DrawStart = r.Length;
}

// Call only when HasSelection is true, since ends of -1 would point before the text. The copy is
// needed because the selected range has no terminator of its own.
void CopySelection(const KeyInputRecord& r) {
  int from = std::min(r.SelectionStart, r.SelectionEnd), to = std::max(r.SelectionStart, r.SelectionEnd);
  std::vector<WCHAR> copy(r.Text + from, r.Text + to);
  copy.push_back(0);
  GetInputHost().SetClipboardText(copy.data());
}

// The text isn't inserted here but pushed into the character ring, so each character later passes
// through Act and the same filters and limits as typing. A push that fails drops the rest.
void Paste(const KeyInputRecord& r) {
  InputHost& host = GetInputHost();
  int length = host.GetClipboardText(nullptr, 0);
  if (length <= 0) return;
  auto* buffer = static_cast<WCHAR*>(InputMalloc((static_cast<std::size_t>(length) + 1) * sizeof(WCHAR), __FILE__, __LINE__));
  if (!buffer) return;
  int got = host.GetClipboardText(buffer, length + 1);
  // The clipboard is read twice, first for the length. The clamp keeps the loop inside the buffer
  // if the second call reports something else.
  got = std::clamp(got, 0, length);
  for (int i = 0; i < got && buffer[i]; ++i) {
    // In a single-line field a 13 would confirm the input and a 10 would put a line break into the
    // text, so both are skipped.
    if ((buffer[i] == 13 || buffer[i] == 10) && !r.MultiLine) continue;
    if (PushInputChar(buffer[i]) != 0) break;
  }
  InputFree(buffer);
}

// Converts without a target buffer just to learn the size in the text char code, the measure that
// MaxLength is compared with.
int TextUnitsOf(const WCHAR* text, int units) { return units > 0 ? InputWideToText(text, units, nullptr, 0) : 0; }

void Insert(KeyInputRecord& r, const WCHAR* c, int u) {
  // The selection goes first, so the room it took is already free when the lengths are counted
  // below.
  if (HasSelection(r)) DeleteKeyInputSelection(&r);
  Collapse(r);
  if (r.NumbersOnly) {
    WCHAR ch = c[0];
    bool digit = u == 1 && ch >= u'0' && ch <= u'9';
    // A minus is accepted only with the cursor at the start, and a point only while the text has
    // none.
    bool minus = u == 1 && ch == u'-' && r.Cursor == 0;
    bool point = u == 1 && ch == u'.' && std::find(r.Text, r.Text + r.Length, u'.') == r.Text + r.Length;
    if (!digit && !minus && !point) return;
  }
  // `m` is the cost of the new character and `l` that of the present text, both in text units; a
  // character with cost 1 counts as single-byte.
  int m = TextUnitsOf(c, u);
  int l = TextUnitsOf(r.Text, r.Length);
  if (r.SingleByteOnly && m != 1) return;
  if (r.DoubleByteOnly && m == 1) return;
  // With this limit on, a full field refuses a character typed at its end. Otherwise the loop
  // below would replace the last characters with it.
  if (T().LimitInTextUnits && l + m > r.MaxLength && r.Cursor + u > r.Length) return;
  // Room is made by dropping characters from the end; the text buffer never holds more than
  // maxLength units, whatever the text char code.
  while (l + m > r.MaxLength || r.Cursor + u > r.MaxLength || r.Length + u > r.MaxLength) {
    if (r.Length == 0) return;  // the character alone is longer than the field
    // With MaxLength 5, "abcde" and the cursor at 5, typing x drops e, pulls the cursor back to 4
    // and gives "abcdx". With the cursor at 2 the result is "abxcd".
    int n = PrevCharUnits(r, r.Length);
    bool atEnd = r.Cursor == r.Length;
    // The cost must be taken before RemoveUnits, which writes the terminator over the dropped
    // character.
    l -= TextUnitsOf(r.Text + r.Length - n, n);
    RemoveUnits(r, r.Length - n, n);
    if (atEnd || r.Cursor > r.Length) r.Cursor = r.Length;
  }
  // The loop above guarantees Length + u <= MaxLength, so the shifted tail and the terminator fit
  // into the MaxLength + 1 units of the buffer.
  std::memmove(r.Text + r.Cursor + u, r.Text + r.Cursor, (r.Length - r.Cursor) * sizeof(WCHAR));
  std::copy_n(c, u, r.Text + r.Cursor);
  r.Cursor += u;
  r.Length += u;
  r.Text[r.Length] = 0;
}

// The record and its text stay until the handle is freed, so the caller can still poll the state
// and read the result. Setting Ended also stops the loop in ProcessActiveKeyInput.
void EndHandle(KeyInputRecord& r, bool cancelled) {
  if (cancelled) r.Cancelled = 1;
  r.Ended = 1;
  T().ActiveHandle = -1;
}

bool ShiftDown() { return IsKeyDown(0x2A) || IsKeyDown(0x36); }
bool CtrlDown() { return IsKeyDown(0x1D) || IsKeyDown(0x9D); }

void Act(KeyInputRecord& r, const WCHAR* units, int n) {
  WCHAR code = units[0];
  // The switch looks at one unit only, so a pair must be inserted before it or its second half
  // would be lost.
  if (n == 2) {
    Insert(r, units, 2);
    return;
  }
  switch (code) {
    case 3:
      if (HasSelection(r)) CopySelection(r);
      return;
    case 8:
      if (HasSelection(r)) {
        DeleteKeyInputSelection(&r);
      } else if (r.Cursor > 0) {
        // Drops an anchor whose two ends are equal; after the text shifts, a later Shift move
        // would otherwise extend from an outdated position.
        Collapse(r);
        int k = PrevCharUnits(r, r.Cursor);
        // The cursor steps back first, since its new position is also where the units are removed.
        r.Cursor -= k;
        RemoveUnits(r, r.Cursor, k);
      }
      FollowCursorBack(r);
      return;
    case 9:
      return;
    case 13:
      if (r.MultiLine) {
        WCHAR lf = 10;
        Insert(r, &lf, 1);
      } else {
        EndHandle(r, false);
      }
      return;
    case 16:
      // Without a selection the character after the cursor is deleted. With one, Shift decides
      // whether it is also copied to the clipboard, which makes it a cut.
      if (!HasSelection(r)) {
        Collapse(r);
        if (r.Cursor < r.Length) RemoveUnits(r, r.Cursor, NextCharUnits(r, r.Cursor));
      } else if (!ShiftDown()) {
        DeleteKeyInputSelection(&r);
      } else {
        CopySelection(r);
        DeleteKeyInputSelection(&r);
      }
      return;
    case 22:
      Paste(r);
      return;
    case 24:
      if (HasSelection(r)) {
        CopySelection(r);
        DeleteKeyInputSelection(&r);
      }
      return;
    case 25:
      // Ctrl goes to the end of the whole text, otherwise to the end of the current line; code 26
      // does the same towards the start.
      if (CtrlDown()) {
        MoveCursor(r, r.Length, ShiftDown());
      } else {
        MoveCursor(r, LineEnd(r, r.Cursor), ShiftDown());
      }
      return;
    case 26:
      if (CtrlDown()) {
        MoveCursor(r, 0, ShiftDown());
      } else if (r.Cursor != 0) {
        MoveCursor(r, LineStart(r, r.Cursor), ShiftDown());
      }
      FollowCursorBack(r);
      return;
    case 27:
      // Where cancelling isn't allowed the key is swallowed and editing goes on.
      if (r.CancelValid) EndHandle(r, true);
      return;
    case 28:
      if (r.Cursor >= r.Length) return;
      MoveCursor(r, r.Cursor + NextCharUnits(r, r.Cursor), ShiftDown());
      return;
    case 29:
      if (r.Cursor <= 0) return;
      MoveCursor(r, r.Cursor - PrevCharUnits(r, r.Cursor), ShiftDown());
      FollowCursorBack(r);
      return;
    case 30:
    case 31: {
      int start = LineStart(r, r.Cursor);
      // The column is counted in units from the last line feed and cut to the length of the target
      // line. In "abcd\nxy", going down from 3 wants 5 + 3 = 8 but stops at 7; going up from there
      // gives column 2. On the first or last line the cursor stays put.
      int column = r.Cursor - start;
      int to = r.Cursor;
      if (code == 30 && start > 0) {
        int prevStart = LineStart(r, start - 1);
        to = std::min(prevStart + column, start - 1);
      } else if (code == 31) {
        int end = LineEnd(r, r.Cursor);
        if (end < r.Length) to = std::min(end + 1 + column, LineEnd(r, end + 1));
      }
      if (to > 0 && to < r.Length && IsLow(r.Text[to]) && IsHigh(r.Text[to - 1])) --to;  // not inside a pair
      MoveCursor(r, to, ShiftDown());
      if (code == 30) FollowCursorBack(r);
      return;
    }
    default:
      Insert(r, units, 1);
      return;
  }
}

void ResetImeAfterActivation() {
  TextInputState& st = T();
  // Cleared at once, so one request leads to one reset.
  st.ImeResetStep = 0;
  HWND window = GetInputHost().GetMainWindow();
  HIMC context = ImmGetContext(window);
  st.CompositionString[0] = 0;
  st.SavedComposition[0] = 0;
  LONG got = ImmGetCompositionStringW(context, GCS_COMPSTR, st.SavedComposition, 1024);
  // The result is a byte count, or negative on an error; halving it gives units, and an error
  // counts as an empty composition.
  int units = got > 0 ? std::min<int>(got / 2, 1024) : 0;
  st.SavedComposition[units] = 0;
  // The composition must be saved before this, because cancelling discards it. After the IME has
  // been closed and opened again, the saved text is put back.
  ImmNotifyIME(context, NI_COMPOSITIONSTR, 0, CPS_CANCEL);
  ImmReleaseContext(window, context);
  SetImeOpenStatus(0);
  SetImeOpenStatus(1);
  SetImeOpenStatus(1);
  context = ImmGetContext(window);
  ImmSetCompositionStringW(context, SCS_SETSTR, st.SavedComposition, static_cast<DWORD>(units * 2), nullptr, 0);
  ImmReleaseContext(window, context);
}

}  // namespace

int CreateKeyInputHandle(int maxLength, int cancelValid) {
  // The bound keeps 4 * maxLength + 4, the size of the block below, within the range of int.
  if (maxLength <= 0 || maxLength > (INT_MAX - 4) / 4) return -1;
  TextInputState& st = T();
  int slot = 0;
  while (slot < kKeyInputSlots && st.Slots[slot].Used) ++slot;
  if (slot == kKeyInputSlots) return -1;
  KeyInputRecord& r = st.Slots[slot];
  std::memset(&r, 0, sizeof r);
  r.BufferBytes = 2 * maxLength + 2;
  // One block holds both buffers: Text in the first half, ConvertBuffer in the second. For
  // maxLength 10 each half takes 22 bytes, room for 10 units and a terminator. Freeing Text
  // therefore releases both, and ConvertBuffer must not be freed separately.
  std::size_t bytes = 4 * static_cast<std::size_t>(maxLength) + 4;
  void* block = InputMalloc(bytes, __FILE__, __LINE__);
  if (!block) return -1;
  std::memset(block, 0, bytes);
  r.Text = static_cast<WCHAR*>(block);
  r.ConvertBuffer = static_cast<char*>(block) + r.BufferBytes;
  r.MaxLength = maxLength;
  r.CancelValid = cancelValid;
  // Set only once the allocation has succeeded; an earlier return leaves the slot free.
  r.Used = 1;
  r.Check = st.NextCheck;
  r.SelectionStart = r.SelectionEnd = -1;
  // The number runs from 0 to 254 and starts again, so a slot reused right after its release gets
  // a different handle value.
  st.NextCheck = st.NextCheck + 1 >= 255 ? 0 : st.NextCheck + 1;
  st.HandleWantsIme = 1;
  ApplyImeEnableState();
  ResetInputCharBuffer();
  return MakeKeyInputHandleValue(slot, r.Check);
}

int FreeKeyInputHandle(int handle) {
  KeyInputRecord* r = FindKeyInputRecord(handle);
  if (!r) return -1;
  TextInputState& st = T();
  InputFree(r->Text);
  // Clears Used as well, and must come before the search below, which turns the IME request off
  // when no handle is left.
  std::memset(r, 0, sizeof *r);
  if (st.ActiveHandle == handle) st.ActiveHandle = -1;
  bool anyUsed = std::any_of(std::begin(st.Slots), std::end(st.Slots), [](const KeyInputRecord& k) { return k.Used; });
  if (!anyUsed) {
    st.HandleWantsIme = 0;
    ApplyImeEnableState();
  }
  return 0;
}

int ActivateKeyInputHandle(int handle) {
  TextInputState& st = T();
  KeyInputRecord* r = nullptr;
  if (handle >= 0) {
    r = FindKeyInputRecord(handle);
    if (!r) return -1;
  }
  RestartCursorBlink();
  // Activating the field that is already being edited only restarts the blink. Its selection and
  // the waiting characters are kept, so repeated calls do no harm to the input.
  if (r && handle == st.ActiveHandle && !r->Ended) return 0;
  if (st.ActiveHandle >= 0) {
    KeyInputRecord* active = FindKeyInputRecord(st.ActiveHandle);
    if (!active) return -1;
    active->SelectionStart = active->SelectionEnd = -1;
  }
  if (!r) {
    st.ActiveHandle = -1;
    st.HandleWantsIme = 0;
    ApplyImeEnableState();
    return 0;
  }
  ResetInputCharBuffer();
  st.ActiveHandle = handle;
  // A confirmed or cancelled field can be edited again; its text and cursor are as they were left.
  r->Ended = 0;
  r->Cancelled = 0;
  // A field for single-byte characters has no use for a composition, so it doesn't ask for the
  // IME.
  st.HandleWantsIme = r->SingleByteOnly ? 0 : 1;
  ApplyImeEnableState();
  return 0;
}

int GetKeyInputHandleState(int handle) {
  KeyInputRecord* r = FindKeyInputRecord(handle);
  if (!r) return -1;
  // Cancelling sets Ended too, so this test has to come first.
  if (r->Cancelled) return 2;
  return r->Ended ? 1 : 0;
}

int SetKeyInputHandleTextWide(const WCHAR* text, int handle) {
  KeyInputRecord* r = FindKeyInputRecord(handle);
  if (!r) return -1;
  int n = 0;
  if (text)
    while (n < r->MaxLength && text[n]) ++n;
  // Only a cut at the limit can split a pair: with MaxLength 3, two letters and a pair are first
  // cut to 3 units, then to 2.
  if (n > 0 && IsHigh(text[n - 1]) && n == r->MaxLength) --n;  // never keep half a pair
  std::copy_n(text ? text : u"", n, r->Text);
  r->Text[n] = 0;
  r->Length = r->Cursor = n;
  r->SelectionStart = r->SelectionEnd = -1;
  // A shorter text could otherwise leave the first drawn unit beyond its end.
  r->DrawStart = std::min(r->DrawStart, n);
  RestartCursorBlink();
  return 0;
}

int SetKeyInputHandleText(const char* text, int handle) {
  if (!FindKeyInputRecord(handle)) return -1;
  if (!text) text = "";
  int units = InputTextToWide(text, nullptr, 0);
  WCHAR stackBuffer[512];
  WCHAR* buffer = stackBuffer;
  // Up to 496 units fit the stack buffer; longer texts get a heap block, with one unit more for
  // the terminator.
  if (units + 16 > 512) {
    buffer = static_cast<WCHAR*>(InputMalloc((static_cast<std::size_t>(units) + 1) * sizeof(WCHAR), __FILE__, __LINE__));
    if (!buffer) return -1;
  }
  InputTextToWide(text, buffer, units + 1);
  int result = SetKeyInputHandleTextWide(buffer, handle);
  if (buffer != stackBuffer) InputFree(buffer);
  return result;
}

int GetKeyInputHandleTextBounded(char* buffer, int bytes, int handle) {
  KeyInputRecord* r = FindKeyInputRecord(handle);
  if (!r || !buffer || bytes <= 0) return -1;
  InputWideToText(r->Text, r->Length, buffer, bytes);
  return 0;
}

int GetKeyInputHandleText(char* buffer, int handle) {
  KeyInputRecord* r = FindKeyInputRecord(handle);
  if (!r || !buffer) return -1;
  // A UTF-16 unit takes at most 3 bytes in UTF-8 (a pair takes 4 for its two units), hence the
  // factor.
  return GetKeyInputHandleTextBounded(buffer, 3 * r->MaxLength + 1, handle);
}

int SetKeyInputLimitInTextUnits() {
  // The switch is in the shared state, so it applies to existing handles as well as new ones.
  T().LimitInTextUnits = 1;
  return 0;
}

int DeleteAllKeyInputHandles() {
  TextInputState& st = T();
  for (int slot = 0; slot < kKeyInputSlots; ++slot)
    if (st.Slots[slot].Used) FreeKeyInputHandle(MakeKeyInputHandleValue(slot, st.Slots[slot].Check));
  st.ActiveHandle = -1;
  return 0;
}

int ProcessActiveKeyInput() {
  TextInputState& st = T();
  // Done before the test for an active handle, so a requested reset also happens when no field is
  // active.
  if (st.ImeResetStep) ResetImeAfterActivation();
  if (st.ActiveHandle < 0) return 0;
  KeyInputRecord* r = FindKeyInputRecord(st.ActiveHandle);
  if (!r) return -1;
  // The composition-trimming limits are never set here, so that step never runs.
  while (!r->Ended) {
    WCHAR units[2];
    // Pasted characters join the same ring and are handled by this loop too. If a character ends
    // the field, those behind it stay in the ring.
    int n = PopInputChar(units);
    if (n == 0) break;
    RestartCursorBlink();
    Act(*r, units, n);
  }
  return 0;
}

}  // namespace ZeDod
