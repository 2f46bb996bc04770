// Connects the game-data layer to the library: data files are read through the file read
// interface (so they may come from archives), damaged files are renamed through the file
// stand-ins, text files are written through them, and code-page texts are converted by the engine's text conversions.
#pragma once

#include <string>

#include "engine/data/GameFileBytes.h"

// Installs the connections into the data services (call once before the first data read).
void ConnectDataFilesToLibrary();
// Its two halves: data-file reads through the file handles; renames, text files and
// code-page conversions through the stand-ins and the engine's text layer.
void ConnectDataFileReadsToLibrary();
void ConnectDataFileNamesAndTextsToLibrary();

// The one gate of the player's reads of game files, loose or archive members: opens the file
// through the library's file layer (archives first), takes its size (for a member, the size
// its record declares, known without decoding it), and asks `budget` for the bytes the read
// will allocate before it allocates them, the reclaimers of the budget freeing what is unused
// first. A refused read reads nothing; an archive member read whole is decoded straight into
// the one buffer that is returned. A loose file the caller may map is mapped, not read, and asks
// nothing. The data services' readFile and loadFile (within DataFileBudget) go through it.
GameFileRead ReadGameFileThroughLibrary(const std::string& path, MemoryBudget& budget, GameFileBytes& out,
                                        const GameFileReadOptions& options = {});
