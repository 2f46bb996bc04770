#include "engine/screen/PictureFiles.h"

#include <algorithm>

#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/MaskLog.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"
#include "engine/screen/ScreenGraphics.h"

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

namespace {

// A file's graph cut again into its division counts, row by row.
void RecutLoadedFile(LoadedPictureFile& file) {
  PictureHost& host = ThePictureHost();
  file.cells.clear();
  int width = 0, height = 0;
  host.QueryGraphSize(file.graph, width, height);
  const int x = std::max(file.divisionsX, 1), y = std::max(file.divisionsY, 1);
  for (int row = 0; row < y; ++row)
    for (int column = 0; column < x; ++column)
      file.cells.push_back(host.CutGraph(column * (width / x), row * (height / y), width / x, height / y, file.graph));
}

}  // namespace

void ReloadAllPictures(int mode) {
  PictureHost& host = ThePictureHost();
  for (LoadedPictureFile& file : LoadedFileReferences()) {
    if (!file.name.empty() && file.name[0] == '<') continue;  // captures: remade below
    if (mode == 0) {
      host.ReloadGraphFile(file.name, file.graph);
      continue;
    }
    ReleasePictureFile(file);
    // Movies by path, as a show opens them (the library reads them through the file layer);
    // the pictures showing one play it again from their kept settings.
    file.graph = host.IsMovieFileName(file.name) ? GetScreenGraphics().LoadGraphFile(host.DataPath() + file.name)
                                                 : host.LoadGraphFile(file.name);
    RecutLoadedFile(file);
  }
  for (Picture& p : ThePictureList().pictures)
    if (p.moviePosition >= 0) p.movieSettingsPending = 1;
  // A filtered picture on the device shows a drawn copy of its image, which the device took
  // with it: the copy is drawn again from the refilled image and filtered as before.
  if (mode == 0 && !host.SoftwareMode()) {
    for (Picture& p : ThePictureList().pictures) {
      if (p.filterLog.empty() || p.filterGraph == -1 || p.unfilteredGraph == -1) continue;
      host.DrawGraphInto(p.filterGraph, p.unfilteredGraph);
      for (const auto& entry : p.filterLog) ApplyPictureGraphFilter(p, entry);
    }
  }
  host.RemakeCaptureGraphs();
  if (mode == 1) {
    for (Picture& p : ThePictureList().pictures) {
      if (!p.source.empty() && p.source[0] != '<') {
        const int dx = p.divisionsX, dy = p.divisionsY;
        LoadPictureImage(p, p.sizeMode ? 3 : dx, p.sizeMode ? 3 : dy, p.source);
        if (p.sizeMode) p.divisionsX = dx, p.divisionsY = dy;
      }
      if (p.captureKind > 0) {
        if (p.captureKind == 1) p.graph = host.ScreenShotGraph();
        if (p.captureKind == 2) p.graph = host.MapShotGraph();
        p.cellGraphs.clear();
        for (int y = 0; y < p.divisionsY; ++y)
          for (int x = 0; x < p.divisionsX; ++x)
            p.cellGraphs.push_back(host.CutGraph(x * p.cellWidthTarget, y * p.cellHeightTarget, p.cellWidthTarget,
                                                 p.cellHeightTarget, p.graph));
      }
      if (!p.filterLog.empty()) {
        p.filterGraph = -1;
        for (const auto& entry : p.filterLog) ApplyPictureGraphFilter(p, entry);
      }
    }
  }
  ReplayMaskOperations();
}

}  // namespace engine
