/*
 * Keeps one process-wide IME state and serves the Windows IMM calls from it, fed by the platform's
 * text events. Editing and committed text first update the state, then append the matching WM_IME
 * messages to the caller's list; the window procedure reads the strings back through
 * ImmGetCompositionStringW. Changes the program makes itself, such as cancelling or closing, are
 * posted to the window last named instead. State is changed before the message about it is handed
 * on, so a handler that asks back sees the new values.
 */
#include "platform/imm/Imm.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "platform/imm/ImeEvents.h"

namespace {

// The one context handle, shared by all windows. It is only compared, never dereferenced.
HIMC const kContext = reinterpret_cast<HIMC>(static_cast<std::uintptr_t>(0x494D4331));

// The composition, its attributes and its clauses describe the same text and must change together:
// one attribute byte per UTF-16 unit, and clause boundaries that run from 0 to the text's length.
struct ImmState {
  // Attached follows ImmAssociateContext and enabled follows WINNLSEnableIME; platform text is
  // composed only while both hold.
  bool attached = true;
  bool enabled = true;
  // The platform has no open status of its own: the IME counts as open (converting) while
  // it composes, and as closed when typed text goes straight to the window.
  bool open = false;
  bool composing = false;
  std::u16string composition;
  // Outlives the composition, so the window can still fetch it when it handles the result message.
  std::u16string result;
  int cursor = 0;
  std::vector<BYTE> attributes;
  std::vector<DWORD> clauses;
  std::vector<std::u16string> candidates;
  int selection = 0;
  // Set by ImmGetContext and ImmAssociateContext when they are given a window; a null window
  // leaves the earlier one in place.
  HWND window = nullptr;
  ZdImmPoster poster = nullptr;
};

ImmState& State() {
  static ImmState state;
  return state;
}

bool Active() {
  const ImmState& s = State();
  return s.attached && s.enabled;
}

// A poster takes precedence and is called even with a null window. With neither poster nor window
// the message is dropped.
void Post(UINT message, WPARAM wParam, LPARAM lParam) {
  ImmState& s = State();
  if (s.poster) {
    s.poster(s.window, message, wParam, lParam);
  } else if (s.window) {
    PostMessageW(s.window, message, wParam, lParam);
  }
}

void QueueOpenStatus() { Post(WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0); }

// Leaves result, composing and open alone; callers set those themselves.
void ClearComposition() {
  ImmState& s = State();
  s.composition.clear();
  s.attributes.clear();
  s.clauses.clear();
  s.cursor = 0;
}

// A buffer size of 0 asks for the length. Otherwise it copies what fits and returns the bytes
// copied, with no terminator: three UTF-16 units are 6 bytes, and a 4-byte buffer receives the
// first two units and the answer 4.
LONG CopyOut(const void* data, std::size_t bytes, LPVOID buffer, DWORD bufferBytes) {
  if (bufferBytes == 0) return static_cast<LONG>(bytes);
  if (!buffer) return IMM_ERROR_GENERAL;
  std::size_t n = std::min<std::size_t>(bytes, bufferBytes);
  if (n) std::memcpy(buffer, data, n);
  return static_cast<LONG>(n);
}

}  // namespace

HIMC ImmGetContext(HWND window) {
  if (window) State().window = window;
  return State().attached ? kContext : nullptr;
}

BOOL ImmReleaseContext(HWND, HIMC context) { return context == kContext ? TRUE : FALSE; }

// Any non-null context attaches the single one; null detaches it. The return value tells whether
// it was attached before.
HIMC ImmAssociateContext(HWND window, HIMC context) {
  ImmState& s = State();
  if (window) s.window = window;
  HIMC previous = s.attached ? kContext : nullptr;
  bool attach = context != nullptr;
  if (attach != s.attached) {
    s.attached = attach;
    if (!attach) {
      // Detaching drops the composition without any message. The open flag stays, so attaching
      // again can report it.
      s.composing = false;
      ClearComposition();
    } else if (s.open) {
      QueueOpenStatus();
    }
  }
  return previous;
}

// String lengths are in bytes, while the cursor comes back as the return value itself, in UTF-16
// units.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes) {
  if (context != kContext) return IMM_ERROR_GENERAL;
  const ImmState& s = State();
  switch (index) {
    case GCS_COMPSTR:
      return CopyOut(s.composition.data(), s.composition.size() * 2, buffer, bufferBytes);
    case GCS_RESULTSTR:
      return CopyOut(s.result.data(), s.result.size() * 2, buffer, bufferBytes);
    case GCS_COMPATTR:
      return CopyOut(s.attributes.data(), s.attributes.size(), buffer, bufferBytes);
    case GCS_COMPCLAUSE:
      return CopyOut(s.clauses.data(), s.clauses.size() * 4, buffer, bufferBytes);
    case GCS_CURSORPOS:
      return s.cursor;
    case GCS_DELTASTART:
      // Each editing event replaces the whole string, so the change starts at 0.
      return 0;
    default:
      return IMM_ERROR_NODATA;
  }
}

BOOL ImmSetCompositionStringW(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
  // The platform IME takes no composition from the program.
  return FALSE;
}

DWORD ImmGetCandidateListW(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bufferBytes) {
  const ImmState& s = State();
  if (context != kContext || index != 0 || s.candidates.empty()) return 0;
  DWORD count = static_cast<DWORD>(s.candidates.size());
  // 24 bytes of header, one 4-byte offset per candidate, then the strings with their terminators.
  // For "ab" and "c" that is 32 + 6 + 4 = 42 bytes, with the strings at offsets 32 and 38.
  DWORD size = 24 + 4 * count;
  for (const auto& c : s.candidates) size += static_cast<DWORD>((c.size() + 1) * 2);
  if (bufferBytes == 0) return size;
  // Unlike CopyOut, a buffer that is too small gets nothing, since a cut list would hold offsets
  // past its end.
  if (!list || bufferBytes < size) return 0;
  // Starts zeroed, so the style and page start, which are not written below, read as 0.
  std::vector<std::uint8_t> block(size);
  auto put32 = [&](std::size_t at, DWORD v) { std::memcpy(block.data() + at, &v, 4); };
  put32(0, size);
  put32(8, count);
  put32(12, static_cast<DWORD>(s.selection));
  // The page size equals the count: the whole list is one page.
  put32(20, count);
  DWORD offset = 24 + 4 * count;
  for (DWORD i = 0; i < count; ++i) {
    put32(24 + 4 * i, offset);
    const auto& c = s.candidates[i];
    std::memcpy(block.data() + offset, c.c_str(), (c.size() + 1) * 2);
    offset += static_cast<DWORD>((c.size() + 1) * 2);
  }
  std::memcpy(list, block.data(), size);
  return size;
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value) {
  if (context != kContext) return FALSE;
  ImmState& s = State();
  if (action == NI_COMPOSITIONSTR && (value == CPS_CANCEL || value == CPS_COMPLETE)) {
    // Remembered before the state is cleared, so the end message goes out only if a composition
    // was running. The call succeeds either way.
    bool was = s.composing;
    s.composing = false;
    ClearComposition();
    if (was) Post(WM_IME_ENDCOMPOSITION, 0, 0);
    if (s.open) {
      s.open = false;
      QueueOpenStatus();
    }
    // Start the platform IME afresh so the cancelled text does not come back.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_IsTextInputActive()) {
      SDL_StopTextInput();
      SDL_StartTextInput();
    }
    return TRUE;
  }
  return FALSE;
}

BOOL ImmGetOpenStatus(HIMC context) {
  return context == kContext && State().open ? TRUE : FALSE;
}

// A request to open also returns TRUE but changes nothing.
BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
  if (context != kContext) return FALSE;
  ImmState& s = State();
  // Closing ends a running composition; opening is the platform IME's own doing, when the
  // user starts to compose.
  if (!open && s.open) {
    bool was = s.composing;
    s.composing = false;
    s.open = false;
    ClearComposition();
    if (was) Post(WM_IME_ENDCOMPOSITION, 0, 0);
    QueueOpenStatus();
  }
  return TRUE;
}

BOOL WINNLSEnableIME(HWND, BOOL enable) {
  ImmState& s = State();
  BOOL previous = s.enabled ? TRUE : FALSE;
  s.enabled = enable != FALSE;
  return previous;
}

void ZdImmOnEditing(const std::u16string& text, int cursor, int selectionLength,
                    std::vector<ZdInputMessage>& out) {
  ImmState& s = State();
  if (!Active()) return;
  if (text.empty()) {
    // Without a running composition an empty text is ignored; otherwise the window would get an
    // end with no start before it.
    if (!s.composing) return;
    s.composing = false;
    ClearComposition();
    out.push_back({WM_IME_COMPOSITION, 0, static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS)});
    out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
    s.open = false;
    out.push_back({WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0});
    return;
  }
  // Noted now but reported last, so the first text yields start, composition, then the open
  // status.
  bool opening = !s.open;
  if (!s.composing) {
    s.composing = true;
    out.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
  }
  int length = static_cast<int>(text.size());
  s.composition = text;
  s.cursor = std::clamp(cursor, 0, length);
  // The selected stretch is the clause being converted; the rest is plain input.
  int selStart = s.cursor;
  // Text of length 5 with cursor 1 and selection 2 selects units 1 and 2: they become
  // target-converted and the clauses are 0, 1, 3, 5. A selection of the whole text adds no inner
  // boundary and gives 0, 5.
  int selEnd = std::clamp(s.cursor + std::max(selectionLength, 0), selStart, length);
  s.attributes.assign(text.size(), ATTR_INPUT);
  for (int i = selStart; i < selEnd; ++i) s.attributes[i] = ATTR_TARGET_CONVERTED;
  s.clauses.clear();
  s.clauses.push_back(0);
  if (selEnd > selStart) {
    if (selStart > 0) s.clauses.push_back(static_cast<DWORD>(selStart));
    if (selEnd < length) s.clauses.push_back(static_cast<DWORD>(selEnd));
  }
  s.clauses.push_back(static_cast<DWORD>(length));
  // The text is not empty here, as the early return above took that case, so back() is valid.
  out.push_back({WM_IME_COMPOSITION, text.back(),
                 static_cast<LPARAM>(GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE | GCS_CURSORPOS |
                                     GCS_DELTASTART)});
  if (opening) {
    s.open = true;
    out.push_back({WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0});
  }
}

// Text typed without a composition, or while the IME is detached or disabled, changes nothing
// here.
bool ZdImmOnTextInput(const std::u16string& text, std::vector<ZdInputMessage>& out) {
  ImmState& s = State();
  if (!Active() || !s.composing || text.empty()) return false;
  // The text that ends a composition is its result; the window takes no WM_CHAR for it.
  s.composing = false;
  ClearComposition();
  s.result = text;
  out.push_back({WM_IME_COMPOSITION, text.back(), static_cast<LPARAM>(GCS_RESULTSTR)});
  out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
  if (s.open) {
    s.open = false;
    out.push_back({WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0});
  }
  return true;
}

void ZdImmPost(UINT message, WPARAM wParam, LPARAM lParam) { Post(message, wParam, lParam); }

void ZdImmSetCandidateList(const std::vector<std::u16string>& candidates, int selection) {
  State().candidates = candidates;
  State().selection = selection;
}

void ZdImmSetPoster(ZdImmPoster poster) { State().poster = poster; }

// The poster survives, so a test need not set it again. The window is forgotten, and the IME ends
// up attached, enabled and closed.
void ZdImmReset() {
  ZdImmPoster poster = State().poster;
  State() = ImmState{};
  State().poster = poster;
}
