// The log as the library's start, end, message pump and window reach it (texts in UTF-8).
// A fresh table writes nothing; ConnectLogParts joins the library log.
#pragma once

namespace ZeDod {

// Without a log, an error line still leaves its code as the fatal-error info and its text
// goes to the plain log slot (defined beside the tables' holder, ZdWindow/LibraryParts.cpp).
void WriteLogLineKeepingError(int errorCode, const char* utf8);

struct LogParts {
  void (*WriteLogText)(const char* utf8) = [](const char*) {};
  void (*WriteLogTextWithError)(int errorCode, const char* utf8) = WriteLogLineKeepingError;
  void (*IncrementLogIndent)() = [] {};
  void (*DecrementLogIndent)() = [] {};
  int (*OpenLogFile)() = [] { return 0; };
  int (*CloseLogFile)() = [] { return 0; };
  int (*OpenScreenLog)() = [] { return 0; };
  int (*CloseScreenLog)() = [] { return 0; };
};

void ConnectLogParts(LogParts& parts);

}  // namespace ZeDod
