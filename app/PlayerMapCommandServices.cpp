#include "app/PlayerMapCommandServices.h"

#include "engine/screen/PictureList.h"
#include "engine/screen/PictureMove.h"

bool PlayerMapCommandServices::PictureCoordinate(std::int32_t id, std::int32_t coordinate,
                                                 std::int32_t& value) {
  engine::PictureList& list = engine::ThePictureList();
  // The lookup gives the first picture at or above the ID: only an exact match is this picture.
  const int index = engine::FindPictureIndex(list, id);
  list.lastFoundIndex = index;
  if (index < 0 || index >= static_cast<int>(list.pictures.size())) return false;
  engine::Picture& picture = list.pictures[static_cast<std::size_t>(index)];
  if (picture.id != id) return false;
  value = engine::GetPictureCurrentCoordinate(picture, coordinate);
  return true;
}
