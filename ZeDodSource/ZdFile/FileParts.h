// The file and archive layers as the library's start and end reach them, with the current
// folder (UTF-8) that the start keeps and the end puts back. A fresh table starts and ends
// nothing and keeps no folder; ConnectFileParts joins the real layers.
#pragma once

namespace ZeDod {

struct FileParts {
  int (*InitializeArchiveAccess)() = [] { return 0; };
  int (*InitializeLowLevelFileFunctions)() = [] { return 0; };
  int (*TerminateArchiveAccess)() = [] { return 0; };
  int (*InitializeFileAccess)() = [] { return 0; };
  int (*TerminateFileAccess)() = [] { return 0; };
  // 0 with the folder in the buffer, or -1 (nothing written) when it does not fit or is unknown.
  int (*LowLevelGetCurrentDirectory)(char* buffer, int bytes) = [](char*, int) { return -1; };
  int (*LowLevelSetCurrentDirectory)(const char* folder) = [](const char*) { return -1; };
};

void ConnectFileParts(FileParts& parts);

}  // namespace ZeDod
