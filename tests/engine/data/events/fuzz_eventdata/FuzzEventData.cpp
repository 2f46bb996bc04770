// Fuzz target of the event data readers: the first byte chooses the reader (CommonEvent.dat,
// a ".common" file, a map file, TileSetData.dat, a move route in save data), the rest is the
// file. Every input must end in a result or a refusal, never a crash or a read past the end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/DataServices.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/events/MoveRouteSave.h"
#include "engine/data/maps/MapData.h"
#include "engine/data/maps/Tileset.h"
#include "tests/engine/data/FuzzGameData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zd_fuzz::QuietDataServicesOnce(false);
  std::vector<std::uint8_t> file(data + 1, data + size);
  switch (data[0] % 5) {
    case 0: {
      CommonEventList list;
      ReadCommonEventImage(std::move(file), "fuzz.dat", list);
      break;
    }
    case 1: {
      CommonEventList list;
      list.Resize(3);
      InsertCommonEventImage(std::move(file), 2, list);
      break;
    }
    case 2: {
      MapData map;
      ReadMapImage(map, std::move(file), "fuzz.mps", "fuzz.mps");
      break;
    }
    case 3: {
      TilesetList list(2);
      ReadTilesetImage(list, std::move(file), "fuzz.dat");
      break;
    }
    case 4: {
      SaveBuffer save;
      save.BeginReading(std::move(file));
      MoveRouteRecord route;
      while (save.overflow == 0 && save.position < save.size && ReadMoveRouteFromSave(save, route)) {
      }
      break;
    }
  }
  return 0;
}
