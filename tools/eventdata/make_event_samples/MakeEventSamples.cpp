// Writes the sample game's event data (common events, tileset, map 0) into a game folder.
// Usage: make_event_samples GAMEFOLDER
#include <cstdio>

#include "tools/eventdata/SampleEventData.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_event_samples GAMEFOLDER\n");
    return 2;
  }
  if (!WriteSampleEventFiles(argv[1])) {
    std::fprintf(stderr, "make_event_samples: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
