#include "engine/screen/PictureList.h"

#include <algorithm>
#include <map>
#include <cstdlib>
#include <string>

#include "engine/data/SaveBuffer.h"
#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureRenderer.h"
#include "engine/screen/PictureShow.h"

namespace engine {

namespace {

PictureHost& BasePictureHost() {
  static PictureHost base;
  return base;
}
PictureHost* installedPictureHost = nullptr;

// Reading a picture section on behalf of the list: loads go through the image loader, the
// filter log is applied again.
class ListSaveHost : public PictureSaveHost {
 public:
  bool LoadImage(Picture& picture, int dx, int dy, const std::string& name) override {
    if (!picture.sizeMode && PictureDivisionsRefused(picture.id, dx, dy)) return false;
    return LoadPictureImage(picture, dx, dy, name);
  }
  void MeasureText(Picture& picture) override { ThePictureHost().MeasureText(picture.text); }
  // Each filter of the log again on the loaded image, so the picture shows as it was saved.
  void ApplyFilter(Picture& picture, const std::vector<std::int32_t>& entry) override {
    ApplyPictureGraphFilter(picture, entry);
  }
  int TextSpeed() override { return ThePictureHost().TextSpeed(); }
  void LayerKeyRead() override {
    PictureLayerKeysInUse() = true;
    PictureOrderChanged() = true;
  }
};

}  // namespace

PictureHost& ThePictureHost() {
  return installedPictureHost != nullptr ? *installedPictureHost : BasePictureHost();
}
void SetPictureHost(PictureHost* host) { installedPictureHost = host; }

PictureList& ThePictureList() {
  static PictureList list;
  return list;
}
std::vector<Picture*>& PictureDrawOrder() {
  static std::vector<Picture*> order;
  return order;
}
bool& PictureLayerKeysInUse() {
  static bool inUse = false;
  return inUse;
}
bool& PictureOrderChanged() {
  static bool changed = false;
  return changed;
}
PictureStepHooks& ThePictureStepHooks() {
  static PictureStepHooks hooks;
  return hooks;
}
std::vector<LoadedPictureFile>& LoadedFileReferences() {
  static std::vector<LoadedPictureFile> files;
  return files;
}

// The graphs of one loaded file. A capture's graph belongs to the screen state: only the cells
// cut from it are the pictures' own.
void ReleasePictureFile(const LoadedPictureFile& file) {
  PictureHost& host = ThePictureHost();
  if (file.name.empty() || file.name[0] != '<') host.DeleteGraph(file.graph);
  for (int cell : file.cells) host.DeleteGraph(cell);
}

int FindPictureIndex(const PictureList& list, int id) {
  std::int64_t start = 0;
  for (int j = 0; j < 31; ++j) {
    if (list.sampleIds[j] >= id) break;
    start = static_cast<std::int64_t>(list.indexedCount) * (j + 1) / 32;
  }
  const std::int64_t size = static_cast<std::int64_t>(list.pictures.size());
  std::int64_t i = std::min(start, size);
  while (i < size && list.pictures[static_cast<std::size_t>(i)].id < id) ++i;
  return static_cast<int>(i);
}

void RebuildPictureIndex(PictureList& list) {
  list.indexedCount = static_cast<std::int32_t>(list.pictures.size());
  if (list.indexedCount <= 0) return;
  for (int i = 0; i < 31; ++i) {
    const std::int64_t at = static_cast<std::int64_t>(list.indexedCount) * (i + 1) / 32;
    list.sampleIds[i] =
        list.pictures[static_cast<std::size_t>(std::min<std::int64_t>(at, list.indexedCount - 1))].id;
  }
}

void ClearPictures(PictureList& list, bool releaseFiles) {
  list.pictures.clear();
  list.indexedCount = 0;
  std::fill(std::begin(list.sampleIds), std::end(list.sampleIds), 0);
  // The draw order pointed into the vector just emptied.
  PictureOrderChanged() = true;
  if (&list == &ThePictureList()) PictureDrawOrder().clear();
  if (!releaseFiles) return;
  for (LoadedPictureFile& file : LoadedFileReferences()) ReleasePictureFile(file);
  LoadedFileReferences().clear();
}

bool ComparePictureDrawOrder(const Picture* a, const Picture* b) {
  if (a->layerKey != b->layerKey) return a->layerKey < b->layerKey;
  return a->id < b->id;
}

void WritePictureListToSave(SaveBuffer& save, const PictureList& list) {
  std::size_t count = list.pictures.size();
  if (count > 32767) {
    if (!save.quiet)
      ThePictureHost().ReportError(ThePictureHost().LookupUiText("[ピクチャ] 32767枚を超えるピクチャはセーブできません"),
                                   std::to_string(count), ThePictureHost().ProcessingPointText());
    count = 32767;
  }
  save.WriteInt16(static_cast<std::int16_t>(count));
  for (std::size_t i = 0; i < count; ++i) WritePictureToSave(save, list.pictures[i]);
}

bool ReadPictureListFromSave(SaveBuffer& save, PictureList& list, bool loadImage, std::vector<Picture>* storage) {
  std::int16_t count = 0;
  if (!save.ReadInt16(count)) return false;
  if (count < 0) return false;
  // The shortest picture section (the oldest form, an empty text) is 85 bytes: refuse a count
  // the data cannot hold before making its records.
  if (!save.Bounds(static_cast<std::int64_t>(count) * 85)) return false;
  save.lastWidth = 2;
  const std::size_t wanted = static_cast<std::size_t>(count);
  // Records beyond the count go now; the missing ones are made one by one as their turn
  // comes, so each is still in the cache when its section fills it (none moves once
  // reserved).
  if (storage != nullptr && list.pictures.empty()) list.pictures.swap(*storage);
  const bool refill = storage != nullptr && !list.pictures.empty();
  if (list.pictures.size() > wanted) list.pictures.resize(wanted);
  const std::size_t reused = refill ? list.pictures.size() : 0;
  // A stored record takes a fresh one's values by copy, which keeps its own storage.
  static const Picture fresh;
  list.pictures.reserve(wanted);
  if (&list == &ThePictureList()) {
    PictureOrderChanged() = true;
    PictureDrawOrder().clear();
  }
  ListSaveHost host;
  for (std::size_t i = 0; i < wanted; ++i) {
    if (i == list.pictures.size()) list.pictures.emplace_back();
    else if (i < reused) list.pictures[i] = fresh;
    if (!ReadPictureFromSave(save, list.pictures[i], loadImage, host)) {
      // A cut-short section leaves as many records as it counted, as a whole resize would,
      // the unread ones fresh.
      for (std::size_t j = i + 1; j < reused; ++j) list.pictures[j] = fresh;
      list.pictures.resize(wanted);
      return false;
    }
  }
  list.pictures.erase(std::remove_if(list.pictures.begin(), list.pictures.end(),
                                     [](const Picture& p) { return p.erased; }),
                      list.pictures.end());
  RebuildPictureIndex(list);
  return true;
}

namespace {

struct LoadedFileNotes {
  std::map<std::string, int> candidates;
  std::map<std::string, int> owners;
};
LoadedFileNotes& FileNotes() {
  static LoadedFileNotes notes;
  return notes;
}

}  // namespace

void NoteLoadedFileUse(int pictureId, int mode, const std::string& name) {
  if (name.empty()) return;
  LoadedFileNotes& notes = FileNotes();
  if (mode == -1) {
    notes.candidates.erase(name);
    return;
  }
  notes.candidates[name] = 1;
  if (mode == 0) notes.owners[name] = pictureId;
}

void ReleaseOrphanedLoadedFiles(const PictureList& list) {
  LoadedFileNotes& notes = FileNotes();
  if (notes.candidates.empty()) {
    notes.owners.clear();
    return;
  }
  auto& files = LoadedFileReferences();
  for (const auto& candidate : notes.candidates) {
    // A plain reference, not a structured binding: Debian's clang 14 refuses to capture one in
    // the lambda below.
    const std::string& name = candidate.first;
    const auto owner = notes.owners.find(name);
    const bool kept = std::any_of(list.pictures.begin(), list.pictures.end(), [&](const Picture& p) {
      if (p.source != name) return false;
      return !(owner != notes.owners.end() && p.id == owner->second && p.erased);
    });
    if (kept) continue;
    for (std::size_t i = 0; i < files.size();) {
      if (files[i].name != name) {
        ++i;
        continue;
      }
      ReleasePictureFile(files[i]);
      files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  notes.candidates.clear();
  notes.owners.clear();
}

void PlainPictureStep(Picture& picture, int frameStep) {
  if (picture.framesLeft > 0) picture.framesLeft = std::max(picture.framesLeft - frameStep, 0);
  if (picture.erasing && picture.framesLeft <= 0) picture.erased = true;
}

void UpdatePictures() {
  PictureList& list = ThePictureList();
  auto step = ThePictureStepHooks().updateQueue;
  const int frameStep = ThePictureHost().FrameStep();
  std::size_t runStart = 0;
  bool runOpen = false;
  for (std::size_t i = 0; i < list.pictures.size(); ++i) {
    Picture& picture = list.pictures[i];
    // No prefetching by hand: the walk is in address order, which the processor follows by
    // itself; asking for the lines of pictures ahead measured slower.
    step(picture, frameStep);
    const bool removable = picture.erased && picture.queue.empty();
    if (removable) {
      if (!runOpen) runStart = i, runOpen = true;
      continue;
    }
    if (runOpen) {
      list.pictures.erase(list.pictures.begin() + static_cast<std::ptrdiff_t>(runStart),
                          list.pictures.begin() + static_cast<std::ptrdiff_t>(i));
      PictureOrderChanged() = true;
      i = runStart;  // the picture just stepped now stands here
      runOpen = false;
    }
  }
  if (runOpen) {
    list.pictures.erase(list.pictures.begin() + static_cast<std::ptrdiff_t>(runStart), list.pictures.end());
    PictureOrderChanged() = true;
  }
  RebuildPictureIndex(list);
  ReleaseOrphanedLoadedFiles(list);
  if (PictureLayerKeysInUse() && PictureOrderChanged()) {
    auto& order = PictureDrawOrder();
    order.clear();
    bool anyKey = false;
    for (Picture& p : list.pictures) {
      order.push_back(&p);
      anyKey = anyKey || p.layerKey != 0;
    }
    if (anyKey) std::stable_sort(order.begin(), order.end(), ComparePictureDrawOrder);
    PictureLayerKeysInUse() = anyKey;
    PictureOrderChanged() = false;
  }
}

bool PictureBandRange(int band, std::int64_t& low, std::int64_t& high) {
  switch (band) {
    case -2: low = INT32_MIN, high = -100000; return true;
    case -1: low = -99999, high = -1; return true;
    case 0: low = 0, high = 99999; return true;
    case 1: low = 100000, high = INT32_MAX; return true;
    default: return false;
  }
}

void DrawPicturesInRange(int low, int high) {
  PictureList& list = ThePictureList();
  // A stale order (its vector changed since the last update) is never walked.
  const bool useOrder = PictureLayerKeysInUse() && !PictureOrderChanged();
  if (useOrder) {
    for (Picture* p : PictureDrawOrder())
      if (p->id >= low && p->id <= high) DrawPicture(*p, true);
  } else {
    for (std::size_t i = static_cast<std::size_t>(FindPictureIndex(list, low));
         i < list.pictures.size() && list.pictures[i].id <= high; ++i)
      DrawPicture(list.pictures[i], true);
  }
  PictureHost& host = ThePictureHost();
  if (host.MaskActive()) host.SetMaskScreenUse(0);
}

void DrawPictureBand(int band) {
  std::int64_t low = 0, high = 0;
  if (!PictureBandRange(band, low, high)) return;
  DrawPicturesInRange(static_cast<int>(low), static_cast<int>(high));
}

namespace {

void RecordShowOrigin(Picture& picture) { ThePictureHost().ProcessingPoint(picture.showOrigin); }

void DropFilterImage(Picture& picture) {
  ThePictureStepHooks().restoreBaseImage(picture);
}

}  // namespace

void ApplyPictureRangeOperation(int first, int last, int code, int a, int b, int c, int frames) {
  if (code == 15 || code == 16) {
    CopyPictureRange(first, last, a, code == 16);
    return;
  }
  PictureList& list = ThePictureList();
  int i = FindPictureIndex(list, first);
  list.lastFoundIndex = i;
  for (std::size_t k = static_cast<std::size_t>(i); k < list.pictures.size(); ++k) {
    Picture& p = list.pictures[k];
    if (p.id > last) break;
    if (p.id < first) continue;
    if (code == 1001 || code == 1002) p.maskSetting = code == 1001 ? 1 : 0;
    else ThePictureStepHooks().applyEffect(p, code, a, b, c, frames);
  }
}

void CopyPictureRange(int first, int last, int sourceId, bool move) {
  PictureList& list = ThePictureList();
  if (list.pictures.empty()) return;
  int i = std::min(FindPictureIndex(list, sourceId), static_cast<int>(list.pictures.size()) - 1);
  RebuildPictureIndex(list);
  PictureOrderChanged() = true;
  if (list.pictures[static_cast<std::size_t>(i)].id != sourceId) return;
  if (sourceId == first && sourceId == last) return;
  Picture kept = list.pictures[static_cast<std::size_t>(i)];
  if (move) {
    DropFilterImage(list.pictures[static_cast<std::size_t>(i)]);
    list.pictures.erase(list.pictures.begin() + i);
  }
  std::int64_t n = std::llabs(static_cast<std::int64_t>(last) - first) + 1;
  std::int64_t k = 0;
  // Each copy to an ID no picture holds adds a record: as a show over a range does, the copy
  // stops with its report where the list would pass the host's limit.
  const std::size_t limit = ThePictureHost().PictureRecordLimit();
  RebuildPictureIndex(list);
  std::int64_t at = std::max(0, FindPictureIndex(list, first) - 1);
  while (n > 0 && at <= static_cast<std::int64_t>(list.pictures.size())) {
    const int wanted = static_cast<int>(first + k);
    const bool valid = at < static_cast<std::int64_t>(list.pictures.size());
    Picture* here = valid ? &list.pictures[static_cast<std::size_t>(at)] : nullptr;
    bool insert = false;
    if (here != nullptr && here->id == wanted) {
      DropFilterImage(*here);
      list.pictures.erase(list.pictures.begin() + at);
      insert = true;
    } else if (here == nullptr || here->id > last || here->id >= first) {
      if (list.pictures.size() >= limit) {
        ReportPictureRecordLimit(list.pictures.size(), limit);
        break;
      }
      insert = true;
    }
    if (insert) {
      Picture copy = kept;
      copy.id = wanted;
      RecordShowOrigin(copy);
      list.pictures.insert(list.pictures.begin() + at, std::move(copy));
      ++k;
      --n;
    }
    ++at;
  }
  RebuildPictureIndex(list);
}

}  // namespace engine
