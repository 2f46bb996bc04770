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
// Rebuilds the graphs behind every picture and then the mask screen: mode 0 after a device
// loss (each file's pixels into its existing graph, so handles stay valid), mode 1 with new
// graphs (every file and picture loaded and cut again).
void ReloadAllPictures(int mode);

}  // namespace engine
