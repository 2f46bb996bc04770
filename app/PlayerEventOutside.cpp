/*
 * Passes both requests straight to the engine's picture and clipboard functions, keeping no state
 * here.
 */
#include "app/PlayerEventOutside.h"

#include "engine/core/Paths.h"
#include "engine/screen/PictureFiles.h"

std::string PlayerEventOutside::PictureFileName(std::int32_t pictureId) { return engine::PictureFileName(pictureId); }

void PlayerEventOutside::PutMessageOnClipboard(const std::string& text) { engine::PutClipboardUtf8Text(text); }
