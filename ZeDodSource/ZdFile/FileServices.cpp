/*
 * Small helpers for the file layers: a tick count, a log that remembers its last line, and the
 * conversion of file times to local dates.
 */
#include <string>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "platform/fileio/FileFolder.h"
#include "platform/kernel32/Kernel32Time.h"
#include "platform/kernel32/ThreadOwn.h"

namespace ZeDod {

namespace {
std::u16string& LastLogLine() { return zd_thread_own::ThreadOwn<std::u16string, struct FileLayerLastLogLine>(); }
}  // namespace

std::uint32_t FileLayerTickCount() { return GetTickCount(); }

void FileLayerLog(const char16_t* text) {
  // Null empties the remembered line and writes nothing to the log.
  LastLogLine() = text ? text : u"";
  if (text) WriteLogText(reinterpret_cast<const WCHAR*>(text));
}
// The pointer leads into the stored string, so it holds only until the next FileLayerLog changes
// that string.
const char16_t* LastFileLayerLogLine() { return LastLogLine().c_str(); }

void FileTimeToFileDate(std::uint64_t fileTime, FileDateTime& out) {
  // Local time, as the search entries show it.
  const FILETIME utc{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  FILETIME local{};
  SYSTEMTIME st{};
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) {
    // A time that cannot be converted gives a date of all zeros.
    out = FileDateTime{};
    return;
  }
  out.year = st.wYear;
  out.month = st.wMonth;
  out.day = st.wDay;
  out.hour = st.wHour;
  out.minute = st.wMinute;
  out.second = st.wSecond;
}

}  // namespace ZeDod
