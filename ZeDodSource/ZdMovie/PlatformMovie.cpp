/*
 * Keeps the single player table that movie handles call through.
 */
#include "ZeDodSource/ZdMovie/PlatformMovie.h"

namespace ZeDod {

namespace {
PlatformMovieParts Parts;
}  // namespace

PlatformMovieParts& GetPlatformMovieParts() { return Parts; }
// Assigns in place, so references taken earlier stay valid.
void ResetPlatformMovieParts() { Parts = PlatformMovieParts{}; }

}  // namespace ZeDod
