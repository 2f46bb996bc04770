// Draws one picture: interpolates its values, folds in its effects, places it by its anchor,
// follows a map-linked picture's map, stores the drawn box and, when asked, issues the draws.
#pragma once

#include "engine/screen/Picture.h"

namespace engine {

void DrawPicture(Picture& picture, bool draw);

// Library blend mode for a picture blend mode (0..14).
int PictureLibraryBlendMode(int blend);

}  // namespace engine
