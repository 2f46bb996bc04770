// The log's slots: the callers hand UTF-8, the log keeps the library's wide char code.
#include <string>

#include "platform/base/Utf16.h"
#include "ZeDodSource/ZdLog/LogParts.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

std::u16string Wide(const char* utf8) { return ZdUtf8ToUtf16(utf8 ? utf8 : ""); }

}  // namespace

void ConnectLogParts(LogParts& parts) {
  parts.WriteLogText = [](const char* text) { WriteLogText(Wide(text).c_str()); };
  parts.WriteLogTextWithError = [](int code, const char* text) { WriteLogTextWithError(code, Wide(text).c_str()); };
  parts.IncrementLogIndent = [] { IncrementLogIndent(); };
  parts.DecrementLogIndent = [] { DecrementLogIndent(); };
  parts.OpenLogFile = OpenLogFile;
  parts.CloseLogFile = CloseLogFile;
  parts.OpenScreenLog = OpenScreenLog;
  parts.CloseScreenLog = CloseScreenLog;
}

}  // namespace ZeDod
