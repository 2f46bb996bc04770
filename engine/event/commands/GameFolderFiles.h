// Files of the game folder as the data commands reach them: reads through the library's
// file layer (so they may come from archives), writes, folder creation and listings through
// the file stand-ins. Paths are relative to the game folder, the current folder while events
// run.
#pragma once

#include <string>
#include <vector>

#include "engine/data/GameFileBytes.h"

// False for a path that could leave the game folder: a drive or stream name (":"), an upper
// folder (".."), a root-relative or network path (a leading separator).
// Also false when a link on the way leads outside (see LinksStayInGameFolder).
bool PathStaysInGameFolder(const std::string& path);

// True when the path - relative to the current folder (the game folder while events run) or
// absolute - still names a place inside the game folder once its names are found as the file
// layer finds them and every link on the way is followed. A link that cannot be followed (its
// target missing, or a loop) counts as leading outside: a write through it would create its
// target wherever it points.
bool LinksStayInGameFolder(const std::string& path);

// Whether a game may write the file at all, judged as the text write judges it: a data file
// (".dat", ".project") of a folder named BasicData, one of the player's own files beside the
// game (Game.ini and its logs) or an archive the player reads its game from is refused and the
// refusal reported as the text write reports it; true when refused. The place is judged where
// the path really leads (a separator at the end, a link inside the game folder and another
// letter case name the same place), and a path below a protected place is refused too: it
// would make a folder of it. Every command that writes a file or makes a folder a game names
// asks this.
bool RefuseProtectedWriteTarget(const std::string& path);

// Reports that a file a game named was not written (the text write's report).
void ReportFileNotWritten(const std::string& path);
// Reports, as above, each file whose write behind the frame failed on the writer thread since
// the last call (the old file stayed); called once a frame.
void ReportFailedWritesBehind();

// True when the name reads the same to every file call: valid UTF-8 by the program's one rule.
// A name that is not may be read by one layer as bytes and by another as U+FFFD, so a check of
// one form would not hold for the other; such names are no write target.
bool NameReadsOneWay(const std::string& path);

// The file's bytes, at most limit + 1 of them (so a caller can tell a file past its limit
// without holding it whole), read through the library's file layer within the budget for
// texts: kMissing when it cannot be opened, kRefused when the bytes the read needs (for an
// archive member read in part, the whole member's) would pass the budget.
GameFileRead ReadGameFile(const std::string& path, std::string& out, std::size_t limit);

// Creates the folders of a relative file path that do not exist yet; false when one of them
// could not be made.
bool CreateFoldersOfPath(const std::string& path);

// Whether the path, below the game folder, is longer than the file system takes: no file call
// could reach it, and every look at such a name only costs time.
bool PathPassesPlatformLimit(const std::string& path);

enum class GameFileWrite { kDone, kOpenFailed, kWriteFailed };
// Creates or empties the file and writes the bytes; every step is checked.
GameFileWrite WriteGameFile(const std::string& path, const std::string& bytes);

// Whether a file or folder of that name exists.
bool GameFolderEntryExists(const std::string& path);

// The names in the folder below the game folder (an empty folder text lists the game
// folder itself), "." and ".." left out; false when it is no folder.
bool ListGameFolder(const std::string& folder, std::vector<std::string>& names);
