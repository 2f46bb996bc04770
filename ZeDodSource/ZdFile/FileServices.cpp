#include <string>

#include "ZeDodSource/ZdFile/ZdFile.h"
#include "platform/kernel32/Kernel32Time.h"

namespace ZeDod {

namespace {
thread_local std::u16string lastLogLine;
}

std::uint32_t FileLayerTickCount() { return GetTickCount(); }

void FileLayerLog(const char16_t* text) { lastLogLine = text ? text : u""; }
const char16_t* LastFileLayerLogLine() { return lastLogLine.c_str(); }

void FileTimeToFileDate(std::uint64_t fileTime, FileDateTime& out) {
  // Days since 1601-01-01 to a civil date (proleptic Gregorian calendar).
  const std::uint64_t seconds = fileTime / 10000000u;
  const std::int64_t days = static_cast<std::int64_t>(seconds / 86400) - 134774;  // to 1970-01-01
  const std::uint64_t rest = seconds % 86400;
  std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  out.year = static_cast<std::uint32_t>(y);
  out.month = static_cast<std::uint32_t>(m);
  out.day = static_cast<std::uint32_t>(d);
  out.hour = static_cast<std::uint32_t>(rest / 3600);
  out.minute = static_cast<std::uint32_t>(rest / 60 % 60);
  out.second = static_cast<std::uint32_t>(rest % 60);
}

}  // namespace ZeDod
