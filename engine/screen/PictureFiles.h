// Which file a picture shows, and loading the pictures of one file again.
#pragma once

#include <string>

namespace engine {

// The source of the picture with that ID (the text for a string picture); "<<NotFound>>"
// when no picture has that ID.
std::string PictureFileName(int id);
// Forgets the loaded file of that name (compared in ASCII upper case) and loads every picture
// showing it again, its filters applied anew.
void ReloadPicturesShowingFile(const std::string& name);

}  // namespace engine
