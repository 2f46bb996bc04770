/*
 * Chooses the log's name and folder, creates the log file and appends text to it as UTF-8. The
 * folder and the chosen name are shared state: ChooseLogFileName settles the name, and
 * BuildLogFilePath joins it to the folder. CreateLogFile replaces an old log with one holding just
 * the byte order mark, and AppendLogFile then opens and closes the file for each entry.
 */
#include "ZeDodSource/Windows/ZdLogWin/ZdLogWin.h"

#include <cstdio>

#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {

WCHAR logFolder[3072 / sizeof(WCHAR)];
constexpr int FileNameUnits = 512 / sizeof(WCHAR);
// The file-name setting and the dated-name switch: nothing in this system sets them, so the
// name chosen at the log's opening is "Log.txt".
WCHAR logFileNameSetting[FileNameUnits];
int datedLogFileName = 0;
WCHAR logFileName[FileNameUnits] = u"Log.txt";
constexpr std::size_t StackUtf8Bytes = 8192;

int Length(const WCHAR* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// An empty folder makes the next BuildLogFilePath take the current directory anew.
void ResetLogFolder() { logFolder[0] = 0; }

// Null or empty clears the setting, and a longer name is cut to FileNameUnits - 1 units. The name
// in use changes only at the next ChooseLogFileName.
void SetLogFileNameSetting(const WCHAR* name) {
  int n = 0;
  for (; name != nullptr && name[n] != 0 && n < FileNameUnits - 1; ++n) logFileNameSetting[n] = name[n];
  logFileNameSetting[n] = 0;
}

void SetLogDatedFileName(int on) { datedLogFileName = on != 0 ? 1 : 0; }

// Numbers are not padded: 2024, 3, 5, 9, 7, 2 give Log2024_3_5_9_7_2.txt, 21 characters, so the
// buffer needs at least 22 units. On failure the buffer is left untouched.
int MakeDatedLogFileName(const DateRecord& date, WCHAR* buffer, int units) {
  char narrow[96];
  const int length = std::snprintf(narrow, sizeof narrow, "Log%d_%d_%d_%d_%d_%d.txt", static_cast<int>(date.Year),
                                   static_cast<int>(date.Mon), static_cast<int>(date.Day),
                                   static_cast<int>(date.Hour), static_cast<int>(date.Min),
                                   static_cast<int>(date.Sec));
  if (buffer == nullptr || units <= length || length < 0) return -1;
  for (int i = 0; i <= length; ++i) buffer[i] = static_cast<WCHAR>(narrow[i]);
  return 0;
}

// An explicit name wins over a dated one, and the plain name serves when the date or its
// formatting fails.
void ChooseLogFileName() {
  if (logFileNameSetting[0] != 0) {
    for (int i = 0; i < FileNameUnits; ++i) logFileName[i] = logFileNameSetting[i];
    return;
  }
  DateRecord now{};
  if (datedLogFileName != 0 && GetLocalDateTime(&now) == 0 &&
      MakeDatedLogFileName(now, logFileName, FileNameUnits) == 0) {
    return;
  }
  // Written out again because an earlier choice may have left another name here.
  const WCHAR plain[] = u"Log.txt";
  for (std::size_t i = 0; i < sizeof plain / sizeof plain[0]; ++i) logFileName[i] = plain[i];
}

// The size is in bytes, not units, and a path that does not fit is cut but still terminated. The
// folder is settled even when the buffer is then refused.
int BuildLogFilePath(WCHAR* buffer, int bytes) {
  if (logFolder[0] == 0) {
    // The log stays in the folder that was current when it was first used.
    WinApi_GetCurrentDirectory(sizeof logFolder / sizeof(WCHAR), logFolder);
    logFolder[sizeof logFolder / sizeof(WCHAR) - 1] = 0;
  }
  const int units = bytes / static_cast<int>(sizeof(WCHAR));
  if (buffer == nullptr || units <= 0) return -1;
  int n = 0;
  auto append = [&](const WCHAR* text) {
    for (int i = 0; text[i] != 0 && n < units - 1; ++i) buffer[n++] = text[i];
  };
  append(logFolder);
  const int folderLength = Length(logFolder);
  // An empty folder gets no separator, which leaves the bare file name as a relative path.
  if (folderLength > 0 && logFolder[folderLength - 1] != u'\\' && logFolder[folderLength - 1] != u'/') append(u"\\");
  append(logFileName);
  buffer[n] = 0;
  return 0;
}

int CreateLogFile(const WCHAR* path) {
  WinApi_DeleteFile(path);
  // CREATE_NEW fails if the old file could not be deleted, so that log is kept and the result is
  // -1.
  HANDLE file = WinApi_CreateFile(path, GENERIC_WRITE, 0, CREATE_NEW);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
  static const unsigned char byteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  DWORD written = 0;
  WinApiTable.WriteFileFunc(file, byteOrderMark, 3, &written, nullptr);
  WinApiTable.CloseHandleFunc(file);
  return 0;
}

int AppendLogFile(const WCHAR* path, const WCHAR* text) {
  EnsureWinApiTable();
  // The table has to be filled before this test reads it.
  if (WinApiTable.Module[WINAPI_DLL_WINMM] == nullptr) return -1;
  HANDLE file = WinApi_CreateFile(path, GENERIC_WRITE, 0, OPEN_ALWAYS);
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return 0;
  // OPEN_ALWAYS starts at the beginning of an existing file, so without this move each entry would
  // overwrite the log's start.
  WinApiTable.SetFilePointerFunc(file, 0, nullptr, FILE_END);
  const int units = Length(text);
  const std::size_t bytes = static_cast<std::size_t>(units) * 8 + 8;
  // Usual entries convert on the stack: the heap may be the very thing being reported as
  // exhausted. Long ones take a heap buffer of 8 bytes per unit.
  char stackBuffer[StackUtf8Bytes];
  char* heapBuffer = nullptr;
  char* utf8 = stackBuffer;
  // A text of 1023 units needs exactly 8192 bytes and stays on the stack; 1024 units need 8200 and
  // go to the heap.
  if (bytes > sizeof stackBuffer) {
    heapBuffer = static_cast<char*>(TaggedMalloc(bytes, __FILE__, __LINE__));
    utf8 = heapBuffer;
  }
  if (utf8 != nullptr) {
    const int converted =
        ConvertStringCharCode(text, -1, GetWideCharCode(), utf8, static_cast<std::uint32_t>(bytes), CHARCODE_UTF8);
    // The final converted byte, the terminator, is not written, so a result of 1 or less adds
    // nothing.
    if (converted > 1) {
      DWORD written = 0;
      WinApiTable.WriteFileFunc(file, utf8, static_cast<DWORD>(converted - 1), &written, nullptr);
    }
    if (heapBuffer != nullptr) TaggedFree(heapBuffer);
  }
  // Reached even when the heap buffer could not be had, so the debugger still gets the text.
  WinApi_OutputDebugString(text);
  WinApiTable.CloseHandleFunc(file);
  return 0;
}

}  // namespace ZeDod
