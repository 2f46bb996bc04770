#include "engine/screen/PictureFiles.h"

#include <algorithm>

#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"

namespace engine {

namespace {

// ASCII upper case; the bytes of multi-byte characters pass unchanged.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string PictureFileName(int id) {
  const PictureList& list = ThePictureList();
  const int i = FindPictureIndex(list, id);
  if (i < 0 || i >= static_cast<int>(list.pictures.size())) return "<<NotFound>>";
  const Picture& p = list.pictures[static_cast<std::size_t>(i)];
  if (p.id != id) return "<<NotFound>>";
  return p.isString ? p.text.source : p.source;
}

void ReloadPicturesShowingFile(const std::string& name) {
  const std::string key = UpperAscii(name);
  auto& files = LoadedFileReferences();
  for (std::size_t i = 0; i < files.size();) {
    if (UpperAscii(files[i].name) != key) {
      ++i;
      continue;
    }
    ReleasePictureFile(files[i]);
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
  }
  PictureHost& host = ThePictureHost();
  for (Picture& p : ThePictureList().pictures) {
    if (UpperAscii(p.source) != key) continue;
    const bool filtered = p.filterGraph != -1;
    if (filtered) {
      for (int cell : p.cellGraphs) host.DeleteGraph(cell);
      host.DeleteGraph(p.filterGraph);
    }
    const int dx = p.divisionsX, dy = p.divisionsY;
    LoadPictureImage(p, p.sizeMode ? 3 : dx, p.sizeMode ? 3 : dy, p.source);
    p.divisionsX = dx, p.divisionsY = dy;
    if (filtered) {
      p.filterGraph = -1;
      for (const auto& entry : p.filterLog) ApplyPictureGraphFilter(p, entry);
    }
  }
}

}  // namespace engine
