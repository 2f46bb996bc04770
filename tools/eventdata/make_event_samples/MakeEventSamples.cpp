// Writes the sample game's event data (common events, tileset, map 0) into a game folder.
// Usage: make_event_samples GAMEFOLDER MOVIE (the movie the opening shows, copied in)
#include <cstdio>

#include "tools/eventdata/SampleEventData.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_event_samples GAMEFOLDER MOVIE\n");
    return 2;
  }
  if (!WriteSampleEventFiles(argv[1], argv[2])) {
    std::fprintf(stderr, "make_event_samples: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
