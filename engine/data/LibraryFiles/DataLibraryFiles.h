// Connects the game-data layer to the library: data files are read through the file read
// interface (so they may come from archives), damaged files are renamed through the file
// stand-ins, text files are written through them, and code-page texts are converted by the engine's text conversions.
#pragma once

// Installs the connections into the data services (call once before the first data read).
void ConnectDataFilesToLibrary();
// Its two halves: data-file reads through the file handles; renames, text files and
// code-page conversions through the stand-ins and the engine's text layer.
void ConnectDataFileReadsToLibrary();
void ConnectDataFileNamesAndTextsToLibrary();
