/*
 * Writes timed, indented entries to a log file and keeps a separate table of coloured lines for
 * drawing on the screen. The writers format or convert their text to the wide char code and pass
 * it to WriteLogEntry, which opens the file on demand, builds the entry in one buffer and appends
 * it under the section lock. One static state carries the indent, the open time and whether the
 * last entry left its line unfinished. The on-screen part has its own state: SetScreenLogLine
 * stores lines, and DrawScreenLog draws them through function slots filled from outside.
 */
#include "ZeDodSource/ZdLog/ZdLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdSystem/Clock.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"

namespace ZeDod {

namespace {

// WriteLogEntry estimates 2 * length + 16 + indent units: at indent 0 a text of 503 units (1022)
// stays on the stack, one of 504 (1024) goes to the heap.
constexpr int StackEntryUnits = 1023;
constexpr int StackTextUnits = 496;
// The most of one entry's text the log writes: a longer one (a game's file name or text in it)
// is cut to this many units, followed by its length; the line end it had stays.
constexpr int QuotedEntryUnits = 16384;
// Slack before cutting starts, so that a cut entry is never longer than the whole one: 16416 units
// are written whole, 16417 are cut.
constexpr int QuotedMarkUnits = 32;

struct LogState {
  int open = 0;
  int logOff = 0;
  int noTimePrefix = 0;
  int suppressLibraryEntries = 0;
  int openTime = 0;
  int indent = 0;
  // 1 when the last entry did not end in LF; the next one then gets no time and no tabs.
  int continuation = 0;
  SectionLock lock;
  // Kept apart from open: a failed file creation leaves the lock made, and the next attempt must
  // not make it again.
  int lockCreated = 0;
};

LogState& State() {
  static LogState state;
  return state;
}

int Length(const WCHAR* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Neither checks the room in out nor writes a terminator; the caller sizes the buffer and ends the
// text.
void Append(WCHAR* out, int* n, const WCHAR* text) {
  for (int i = 0; text[i] != 0; ++i) out[(*n)++] = text[i];
}

// A text in another char code, converted into the library's wide char code: on the stack
// up to StackTextUnits, else on the heap (Valid() is false when that failed).
class WideText {
 public:
  WideText(const void* text, CharCode code) {
    const CharCode wide = GetWideCharCode();
    const int units = static_cast<int>(CharCodeStrLength(code, text));
    // Every source unit gives at most two wide units (a surrogate pair) plus the terminator.
    const std::size_t bytes = (static_cast<std::size_t>(units) * 2 + 1) * sizeof(WCHAR) * 2;
    // At the limit of 496 units the formula above gives (992 + 1) * 2 * 2 = 3972 bytes, exactly
    // the size of stack_, so both branches leave the same room per unit.
    if (units <= StackTextUnits) {
      data_ = stack_;
      ConvertStringCharCode(text, -1, code, data_, sizeof stack_, wide);
    } else {
      heap_ = static_cast<WCHAR*>(TaggedMalloc(bytes, __FILE__, __LINE__));
      data_ = heap_;
      if (data_ != nullptr) ConvertStringCharCode(text, -1, code, data_, static_cast<std::uint32_t>(bytes), wide);
    }
  }
  ~WideText() {
    if (heap_ != nullptr) TaggedFree(heap_);
  }
  // A copy would keep data_ pointing into the other object's stack_, or free the same heap block
  // twice.
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  bool Valid() const { return data_ != nullptr; }
  const WCHAR* Get() const { return data_; }

 private:
  WCHAR stack_[(StackTextUnits * 2 + 1) * 2];
  WCHAR* heap_ = nullptr;
  WCHAR* data_ = nullptr;
};

// Ends the formatted text with LF and a terminator and returns the length with the LF. out needs
// room for units + 1: with units 1024 a longer result is cut to 1023, the LF goes to index 1023
// and the terminator to 1024. A formatting failure leaves just the LF.
int Formatted(const WCHAR* format, va_list arguments, WCHAR* out, int units) {
  const int n = CharCodeFormat(CHARCODE_UTF16LE, 1, GetTextCharCode(), CHARCODE_UTF16LE, out,
                               static_cast<std::uint32_t>(units), format, arguments);
  const int length = n < 0 ? 0 : (n < units ? n : units - 1);
  out[length] = u'\n';
  out[length + 1] = 0;
  return length + 1;
}

}  // namespace

// Set while this thread writes an entry: an entry that the writing itself causes (the heap
// reporting that it has no memory for the entry's buffer) is dropped instead of recursing.
thread_local bool writingEntry = false;

int WriteLogEntry(int logKind, int errorCode, const WCHAR* text) {
  EnsureWinApiTable();
  if (writingEntry) {
    // The nested entry's text is dropped, but its error is still stored and reported through the
    // return value.
    if (errorCode != 0) SetFatalErrorInfo(errorCode, text);
    return errorCode != 0 ? -1 : 0;
  }
  // The destructor clears the flag on every return below; a flag left set would silence this
  // thread's log for good.
  struct Guard {
    Guard() { writingEntry = true; }
    ~Guard() { writingEntry = false; }
  } guard;
  LogState& state = State();
  const int failure = errorCode != 0 ? -1 : 0;
  if (errorCode != 0) SetFatalErrorInfo(errorCode, text);
  // Nothing is written here, yet an entry with an error code still returns -1.
  if (state.logOff == 1 || (logKind == 1 && state.suppressLibraryEntries)) return failure;
  if (!state.open && OpenLogFile() != 0) return -1;
  if (text == nullptr) text = u"";
  std::u16string quoted;
  if (const int whole = Length(text); whole > QuotedEntryUnits + QuotedMarkUnits) {
    // Whole characters: a surrogate pair is not split.
    const bool pairCut = text[QuotedEntryUnits - 1] >= 0xD800 && text[QuotedEntryUnits - 1] <= 0xDBFF;
    quoted.assign(text, static_cast<std::size_t>(pairCut ? QuotedEntryUnits - 1 : QuotedEntryUnits));
    WCHAR digits[16];
    CharCodeIntToString(CHARCODE_UTF16LE, whole, digits);
    // A text of 20000 units ends in "…(全20000文字)"; the count is in UTF-16 units and includes the
    // line end.
    quoted += u"…(全";
    quoted += digits;
    quoted += u"文字)";
    // Without its LF the cut entry would count as unfinished, and the next one would lose its time
    // and tabs.
    if (text[whole - 1] == u'\n') quoted += u'\n';
    text = quoted.c_str();
  }

  // The indent only changes on the main thread, so it is read before the lock: a long
  // entry's buffer then comes from the heap before the log's lock is taken, and the log
  // never waits for the heap while holding its lock (the heap logs under its own lock).
  const int length = Length(text);
  const int indent = state.indent;
  // Worst case: every unit is an LF that gains a CR. The 16 covers the time (at most 11 characters
  // for an int), the colon and the terminator.
  const std::size_t units = static_cast<std::size_t>(indent) + 2 * static_cast<std::size_t>(length) + 16;
  WCHAR stackBuffer[StackEntryUnits + 1];
  WCHAR* entry = stackBuffer;
  WCHAR* heapBuffer = nullptr;
  if (units > StackEntryUnits) {
    heapBuffer = static_cast<WCHAR*>(TaggedMalloc(units * sizeof(WCHAR), nullptr, 0));
    if (heapBuffer == nullptr) return -1;
    entry = heapBuffer;
  }
  // The prefix depends on continuation, which the previous entry sets, so building the entry,
  // updating the flag and appending to the file form one locked step.
  AcquireSectionLock(&state.lock, __FILE__, __LINE__);

  int n = 0;
  if (!state.continuation) {
    // 1234 ms after opening, at indent 2, the prefix is "1234:" and two tabs.
    if (!state.noTimePrefix) {
      WCHAR stamp[16];
      const int elapsed = ElapsedMilliseconds(GetTimeMilliseconds(), state.openTime);
      CharCodeIntToString(CHARCODE_UTF16LE, elapsed, stamp);
      Append(entry, &n, stamp);
      entry[n++] = u':';
    }
    for (int i = 0; i < indent; ++i) entry[n++] = u'\t';
  }
  // LFs become CR LF up to the first LF that already follows a CR; from there on the text
  // is written as it is.
  bool converting = true;
  // For "a\nb\r\nc\n" the first LF gains a CR, the second already has one and ends the conversion,
  // and the last is written bare: "a\r\nb\r\nc\n".
  for (int i = 0; i < length; ++i) {
    const WCHAR c = text[i];
    if (c == u'\n' && converting) {
      if (i > 0 && text[i - 1] == u'\r') {
        converting = false;
      } else {
        entry[n++] = u'\r';
      }
    }
    entry[n++] = c;
  }
  entry[n] = 0;
  // An entry with no units at all also counts as unfinished, so an empty text in the middle of a
  // line does not start a new one.
  state.continuation = (n == 0 || entry[n - 1] != u'\n') ? 1 : 0;

  WCHAR path[2048];
  BuildLogFilePath(path, sizeof path);
  AppendLogFile(path, entry);

  ReleaseSectionLock(&state.lock);
  // Freed after the lock is released, for the same reason as the early allocation: the heap is not
  // entered while the log's lock is held.
  if (heapBuffer != nullptr) TaggedFree(heapBuffer);
  return failure;
}

int WriteLogText(const WCHAR* text) {
  // Null goes straight through, since WriteLogEntry turns it into an empty text; UTF-16 needs no
  // conversion when it is already the wide char code.
  if (text == nullptr || GetWideCharCode() == CHARCODE_UTF16LE) return WriteLogEntry(1, 0, text);
  WideText wide(text, CHARCODE_UTF16LE);
  return wide.Valid() ? WriteLogEntry(1, 0, wide.Get()) : -1;
}

int WriteLogTextRaw(const WCHAR* text) { return WriteLogEntry(1, 0, text); }

int WriteLogTextCp932(const char* text) {
  if (text == nullptr) return WriteLogEntry(1, 0, nullptr);
  WideText wide(text, CHARCODE_SHIFTJIS);
  return wide.Valid() ? WriteLogEntry(1, 0, wide.Get()) : -1;
}

int WriteLogFormat(const WCHAR* format, ...) {
  WCHAR text[1024 + 2];
  va_list arguments;
  va_start(arguments, format);
  Formatted(format, arguments, text, 1024);
  va_end(arguments);
  return WriteLogText(text);
}

// Formats directly in the wide char code, so the result can go to WriteLogTextRaw without the
// conversion that WriteLogFormat needs. The text is cut at 2047 units before the LF.
int WriteLogFormatWide(const WCHAR* format, ...) {
  WCHAR text[2048 + 2];
  va_list arguments;
  va_start(arguments, format);
  const int n = CharCodeFormat(GetWideCharCode(), 1, GetTextCharCode(), GetWideCharCode(), text, 2048, format, arguments);
  va_end(arguments);
  const int length = n < 0 ? 0 : (n < 2048 ? n : 2047);
  text[length] = u'\n';
  text[length + 1] = 0;
  return WriteLogTextRaw(text);
}

int WriteLogFormatCp932(const char* format, ...) {
  char text[2048 + 2];
  va_list arguments;
  va_start(arguments, format);
  const int n = CharCodeFormat(CHARCODE_SHIFTJIS, 0, CHARCODE_SHIFTJIS, CHARCODE_UTF16LE, text, 2048, format, arguments);
  va_end(arguments);
  const int length = n < 0 ? 0 : (n < 2048 ? n : 2047);
  text[length] = '\n';
  text[length + 1] = 0;
  return WriteLogTextCp932(text);
}

// Returns -1 whatever the code or the outcome of the write, so a caller can log and fail in one
// return statement.
int WriteLogTextWithError(int errorCode, const WCHAR* text) {
  WriteLogEntry(1, errorCode, text);
  return -1;
}

int WriteLogFormatWithError(int errorCode, const WCHAR* format, ...) {
  WCHAR text[1024 + 2];
  va_list arguments;
  va_start(arguments, format);
  Formatted(format, arguments, text, 1024);
  va_end(arguments);
  return WriteLogTextWithError(errorCode, text);
}

int WriteUserLogText(const char* text) {
  // Kind 0 keeps user entries clear of the switch that suppresses the library's own.
  if (text == nullptr) return WriteLogEntry(0, 0, nullptr);
  WideText wide(text, GetTextCharCode());
  return wide.Valid() ? WriteLogEntry(0, 0, wide.Get()) : -1;
}

int WriteUserLogTextReturnError(const char* text) {
  WriteUserLogText(text);
  return -1;
}

int IncrementLogIndent() {
  ++State().indent;
  return 0;
}

int DecrementLogIndent() {
  // Stops at 0, so surplus calls do no harm; WriteLogEntry adds the indent to its buffer size as
  // an unsigned number and relies on it not being negative.
  if (State().indent > 0) --State().indent;
  return 0;
}

int GetLogIndent() { return State().indent; }

// Only flips the switch: a file that is already open stays open, and later entries go on in it
// with the same start time.
int SetLogOutputEnabled(int testPlayFlag) {
  State().logOff = testPlayFlag ? 0 : 1;
  return 0;
}

int IsLogOutputEnabled() { return State().logOff ? 0 : 1; }

// With the log off this returns 0 without making a file, so 0 does not prove that the log is open.
// The open flag is set last: after a failed creation the log stays closed and the next entry tries
// again.
int OpenLogFile() {
  LogState& state = State();
  if (state.open || state.logOff == 1) return 0;
  ChooseLogFileName();
  WCHAR path[2048];
  BuildLogFilePath(path, sizeof path);
  if (!state.lockCreated) {
    CreateSectionLock(&state.lock);
    state.lockCreated = 1;
  }
  if (CreateLogFile(path) != 0) return -1;
  // WriteLogEntry reads the indent after opening, so the entry that opens the log starts at level
  // 0.
  state.indent = 0;
  state.continuation = 0;
  state.openTime = GetTimeMilliseconds();
  state.open = 1;
  return 0;
}

// Destroys the lock, so no other thread may be writing an entry at this time. The log is not
// switched off: the next entry opens it again and makes a new lock.
int CloseLogFile() {
  LogState& state = State();
  if (state.lockCreated) {
    DestroySectionLock(&state.lock);
    state.lockCreated = 0;
  }
  state.open = 0;
  return 0;
}

int IsLogFileOpen() { return State().open; }

namespace {

constexpr int kScreenLogLines = 80;
constexpr int kScreenLogColumns = 255;

struct ScreenLogState {
  int open = 0;
  int enabled = 0;
  int fontSize = 16;
  // -1: not made yet; -2: creation failed, draw with the default font; 0 or more: a font owned by
  // this state.
  int fontHandle = -1;
  // The font system receives this field's address, which stays valid because the state is static.
  int fontLost = 0;
  WCHAR text[kScreenLogLines][kScreenLogColumns];
  unsigned colours[kScreenLogLines][kScreenLogColumns][2];  // text colour, edge colour
  int (*hardwareAvailable)() = nullptr;
  ScreenLogDrawParts parts;
};

ScreenLogState& Screen() {
  static ScreenLogState state;
  return state;
}

}  // namespace

void SetScreenLogHardwareCheck(int (*hardwareAvailable)()) { Screen().hardwareAvailable = hardwareAvailable; }

int OpenScreenLog() {
  ScreenLogState& screen = Screen();
  // Checked before the open test, so even an open log answers -1 while the hardware is
  // unavailable.
  if (screen.hardwareAvailable == nullptr || screen.hardwareAvailable() == 0) return -1;
  if (screen.open) return 0;
  screen.open = 1;
  screen.fontSize = 16;
  screen.fontHandle = -1;
  screen.fontLost = 0;
  screen.enabled = 0;
  std::memset(screen.text, 0, sizeof screen.text);
  std::memset(screen.colours, 0, sizeof screen.colours);
  return 0;
}

int CloseScreenLog() {
  ScreenLogState& screen = Screen();
  // Only a real handle is deleted; -1 and -2 own nothing.
  if (screen.fontHandle >= 0) screen.parts.DeleteFont(screen.fontHandle);
  screen.fontHandle = -1;
  screen.open = 0;
  screen.enabled = 0;
  return 0;
}

ScreenLogDrawParts& GetScreenLogDrawParts() { return Screen().parts; }

// A fresh ScreenLogDrawParts holds the default function, so a different pointer means that the
// slot was filled.
int ScreenLogCanDraw() { return Screen().parts.DrawText != ScreenLogDrawParts{}.DrawText ? 1 : 0; }

int SetScreenLogEnabled(int flag) {
  Screen().enabled = flag != 0 ? 1 : 0;
  return 0;
}

// Works on a closed log too, but OpenScreenLog wipes the table when it opens. Colours behind the
// new end keep old values, which do no harm because drawing stops at the first zero unit.
int SetScreenLogLine(int line, const WCHAR* text, unsigned colour, unsigned edgeColour) {
  ScreenLogState& screen = Screen();
  if (line < 0 || line >= kScreenLogLines || text == nullptr) return -1;
  int n = 0;
  for (; n < kScreenLogColumns - 1 && text[n] != 0; ++n) {
    screen.text[line][n] = text[n];
    screen.colours[line][n][0] = colour;
    screen.colours[line][n][1] = edgeColour;
  }
  for (; n < kScreenLogColumns; ++n) screen.text[line][n] = 0;
  return 0;
}

// Does not look at enabled; a caller that wants the switch respected asks IsScreenLogEnabled
// first.
int DrawScreenLog() {
  ScreenLogState& screen = Screen();
  const ScreenLogDrawParts& p = screen.parts;
  if (!screen.open || !ScreenLogCanDraw()) return -1;
  // The font is made on first use and again after the font system deleted it.
  if (screen.fontHandle == -1 || (screen.fontHandle >= 0 && screen.fontLost)) {
    screen.fontLost = 0;
    const int made = p.CreateFont(screen.fontSize);
    // Storing -2 keeps a failed creation from being repeated at every draw.
    screen.fontHandle = made >= 0 ? made : -2;
    if (made >= 0) p.SetFontLostFlag(made, &screen.fontLost);
  }
  const int font = screen.fontHandle >= 0 ? screen.fontHandle : -2;
  int area[4] = {0, 0, 0, 0};
  p.DrawArea(area);
  // The default DrawArea slot leaves all zeros, which counts as empty and falls back to the screen
  // size; if that is zero too, no line is drawn.
  if (area[2] <= area[0] || area[3] <= area[1]) {
    area[0] = area[1] = 0;
    p.ScreenSize(&area[2], &area[3]);
  }
  int height = p.FontSize(font);
  if (height <= 0) height = screen.fontSize;
  // An area 480 high with a 16 high font shows 30 lines; one 1440 high would fit 90 and is held to
  // 80.
  const int lines = std::min(kScreenLogLines, (area[3] - area[1]) / height);
  for (int line = 0; line < lines; ++line) {
    const WCHAR* text = screen.text[line];
    const unsigned(*colours)[2] = screen.colours[line];
    int x = area[0];
    for (int start = 0; start < kScreenLogColumns && text[start] != 0;) {
      // Extends the run while both colours match: five units coloured A A B B B give a draw of two
      // units, then one of three placed behind the first one's width.
      int end = start + 1;
      while (end < kScreenLogColumns && text[end] != 0 && colours[end][0] == colours[start][0] &&
             colours[end][1] == colours[start][1])
        ++end;
      p.DrawText(x, area[1] + line * height, text + start, end - start, colours[start][0], font, colours[start][1]);
      x += p.TextWidth(text + start, end - start, font);
      start = end;
    }
  }
  return 0;
}

int IsScreenLogOpen() { return Screen().open; }

int IsScreenLogEnabled() { return Screen().open && Screen().enabled ? 1 : 0; }

}  // namespace ZeDod
