// Connecting the library's other parts: each part that exists in the build fills its slots
// here as it arrives; until then the start, the end and the pump skip its steps.
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"

namespace ZeDod {

void ConnectLibraryParts() {
  LibraryParts& parts = GetLibraryParts();
  (void)parts;
}

}  // namespace ZeDod
