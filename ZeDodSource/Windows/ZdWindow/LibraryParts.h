// The holder of the library's other parts as its start, end, message pump and window reach
// them: one slot table per subsystem, each declared beside its subsystem and filled there by
// its Connect function (ConnectLibraryParts in ZdLibrary calls them all). Every slot of a
// fresh table answers as a library without that part, so callers never test a slot; tests
// start from ResetLibraryParts and replace the slots they watch with fakes.
#pragma once

#include "ZeDodSource/Windows/ZdIME/TextInputParts.h"
#include "ZeDodSource/Windows/ZdInputWin/InputParts.h"
#include "ZeDodSource/Windows/ZdLibrary/Parts/GraphicsParts.h"
#include "ZeDodSource/Windows/ZdLibrary/Parts/ModelParts.h"
#include "ZeDodSource/ZdMovie/MovieParts.h"
#include "ZeDodSource/Windows/ZdLibrary/Parts/NetworkParts.h"
#include "ZeDodSource/ZdSound/SoundParts.h"
#include "ZeDodSource/Windows/ZdSystemWin/CoreParts.h"
#include "ZeDodSource/ZdFile/FileParts.h"
#include "ZeDodSource/ZdLog/LogParts.h"

namespace ZeDod {

struct LibraryParts {
  LogParts Log;
  CoreParts Core;
  FileParts Files;
  GraphicsParts Graphics;
  MovieParts Movies;
  ModelParts Models;
  SoundParts Sound;
  InputParts Input;
  TextInputParts TextInput;
  NetworkParts Network;
};

LibraryParts& GetLibraryParts();
// Every slot of every table back to its answer without that part.
void ResetLibraryParts();

}  // namespace ZeDod
