// Entry point on Linux: `player [GAMEFOLDER] [options...]`.
// The game folder becomes the folder of the module path, the rest becomes the command line,
// and WinMain takes over as it would on Windows. ZD_HEADLESS=1 makes message boxes
// print to stderr and take their default answer (runs nobody watches).
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/HeadlessMessages.h"
#include "app/PlayerHeap.h"
#include "app/WinMain.h"
#include "platform/base/QuitRequest.h"
#include "platform/process/Process.h"
#include "platform/process/ProcessRestart.h"
#include "platform/user32/DisplayLoss.h"
#include "platform/user32/QuitSignals.h"

namespace {

// Windows command-line quoting: tokens with blanks are wrapped in double quotes.
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') continue;  // the player's tokeniser drops quotes anyway
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string AbsoluteFolder(const char* path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) != nullptr) return resolved;
  return path;
}

// The current folder as the shell names it: PWD when it is absolute and names this folder
// (it keeps the links the user went through), else the resolved one.
std::string CurrentFolderAsNamed() {
  namespace fs = std::filesystem;
  std::error_code error;
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/' && fs::equivalent(pwd, ".", error)) return pwd;
  return AbsoluteFolder(".");
}

// The folder as the user named it, made absolute without following its links.
std::string FolderAsNamed(const char* path) {
  namespace fs = std::filesystem;
  fs::path named(path);
  if (named.is_relative()) named = fs::path(CurrentFolderAsNamed()) / named;
  std::string text = named.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: the player ends on a request to quit from its first moment (a termination
  // signal is heard, never the signal's default end), and on a lost display through its own
  // end, not Xlib's. SDL, started later, finds the handlers in place.
  ZdListenForQuitRequests(true);
  zd_user32::WatchQuitSignals();
  zd_user32::EndOnDisplayLoss();
  ReserveHeapInLargePages();
  // Unattended runs (a virtual display, no video) answer message boxes on stderr.
  SetUpHeadlessMessages();
  int first = 1;
  std::string folder = AbsoluteFolder(".");
  std::string named = CurrentFolderAsNamed();
  // The first argument is the game folder unless it is an option.
  if (argc > 1 && argv[1][0] != '-') {
    folder = AbsoluteFolder(argv[1]);
    named = FolderAsNamed(argv[1]);
    first = 2;
  }
  // A name whose ".." the lexical reading took differently from the file system names
  // another place: the resolved folder stands then.
  std::error_code notSame;
  if (!std::filesystem::equivalent(named, folder, notSame)) named = folder;
  // The system command's restart starts the player again with these, from the game folder:
  // a folder given relative to where this player was started would name another place there.
  // The absolute name keeps the links of the user's one, so the new player knows it too.
  std::vector<char*> restartArguments(argv, argv + argc);
  if (first == 2) restartArguments[1] = named.data();
  ZdSetProgramArguments(argc, restartArguments.data());
  ZdSetModuleFolder(folder);
  ZdSetGivenModuleFolder(named);
  // The game runs in its own folder, as when it is started beside its executable.
  std::error_code ignored;
  std::filesystem::current_path(folder, ignored);

  std::string args;
  for (int i = first; i < argc; ++i) {
    if (!args.empty()) args.push_back(' ');
    args += QuoteArgument(argv[i]);
  }
  // GetCommandLine holds the program name first, as on Windows; WinMain gets the rest.
  ZdSetCommandLine(QuoteArgument(folder + "/Game.exe") + (args.empty() ? "" : " " + args));
  return WinMain(nullptr, nullptr, args.data(), 1);
}
