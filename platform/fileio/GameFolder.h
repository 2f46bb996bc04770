// Paths named by game data stay inside the game folder. A path is judged as the stand-ins
// open it (`\` and `/` alike, names found whatever their case, `.` and `..` taken by name)
// and with every link on the way replaced by where it leads; the game folder is the module
// folder. A program that sets none (a tool, a test of the library alone) has no game folder
// to keep to.
#pragma once

#include <string>
#include <string_view>

// Whether the path names the folder itself or a place below it. A relative path starts at
// the current folder; an absolute one counts only when it lies inside. Drive ("C:...") and
// network ("\\server") paths never do, nor a path through a link that leads nowhere.
bool ZdPathStaysInFolder(std::string_view path, std::string_view folder);
// Where the path really leads, as the stand-ins would open it: an absolute path with every
// link of its existing part followed and the missing rest appended by name, so spellings of
// one place (a separator at the end, a link to a folder, another letter case of an existing
// name) give one text. Empty for a drive or network path and when a link on the way leads
// nowhere.
std::string ZdRealPlace(std::string_view path);
// The same for the game folder; always true while no module folder is set.
bool ZdPathStaysInGameFolder(std::string_view path);
bool ZdPathStaysInGameFolder(std::u16string_view path);
