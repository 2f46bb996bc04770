// All pictures of the running game, by value in ascending ID order, with a sampled index for
// the lookup by ID; the draw order by layer key; the list's save section; the per-frame update,
// the band drawing and the range operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/screen/Picture.h"

struct SaveBuffer;

namespace engine {

struct PictureList {
  std::vector<Picture> pictures;
  std::int32_t indexedCount = 0;
  std::int32_t sampleIds[32] = {};
  std::int32_t lastFoundIndex = 0;
};

// The engine's list and its draw-order state.
PictureList& ThePictureList();
std::vector<Picture*>& PictureDrawOrder();
bool& PictureLayerKeysInUse();
bool& PictureOrderChanged();

// Index of the first picture whose ID is not below id (the vector's size when none).
int FindPictureIndex(const PictureList& list, int id);
void RebuildPictureIndex(PictureList& list);
// Empties the list (the draw order is marked stale); with releaseFiles the loaded files'
// graphs are deleted too.
void ClearPictures(PictureList& list, bool releaseFiles);
bool ComparePictureDrawOrder(const Picture* a, const Picture* b);

// The list's section: a signed 16-bit count, then each picture's section. A count that does
// not fit is cut to 32767 pictures with a report.
void WritePictureListToSave(SaveBuffer& save, const PictureList& list);
// With storage and an empty list, the stored records (of an earlier list, their content
// counting for nothing) are made fresh and filled in place of new ones.
bool ReadPictureListFromSave(SaveBuffer& save, PictureList& list, bool loadImage,
                             std::vector<Picture>* storage = nullptr);

// Per frame: queue steps (through the hook below), removal of erased pictures, release of
// files no picture shows, the draw order.
void UpdatePictures();
// Draws one ID band: -2 (-100000 and below), -1 (-99999..-1), 0 (0..99999), 1 (100000 up).
void DrawPictureBand(int band);
void DrawPicturesInRange(int low, int high);
bool PictureBandRange(int band, std::int64_t& low, std::int64_t& high);

// The range operations of the picture-effect command: 15 copy, 16 move, 1001/1002 mask use,
// other codes the effects.
void ApplyPictureRangeOperation(int first, int last, int code, int a, int b, int c, int frames);
void CopyPictureRange(int first, int last, int sourceId, bool move);

// The plain countdown of a transition, and the end of a fade-out erase: the per-frame step of
// a picture until the move commands are installed.
void PlainPictureStep(Picture& picture, int frameStep);

// The per-frame step of one picture and the effects of one picture belong to the move, erase
// and effect commands; until they are installed these hooks run the plain countdown, apply no
// effect and restore nothing.
struct PictureStepHooks {
  void (*updateQueue)(Picture& picture, int frameStep) = &PlainPictureStep;
  void (*applyEffect)(Picture& picture, int kind, int a, int b, int c, int frames) = [](Picture&, int, int, int, int,
                                                                                         int) {};
  void (*restoreBaseImage)(Picture& picture) = [](Picture&) {};
};
PictureStepHooks& ThePictureStepHooks();

// Loaded-file references: the graphs of every file a picture shows, shared by every show of
// the same name with the same divisions.
struct LoadedPictureFile {
  int graph = -1;
  std::string name;
  int used = 0;
  int divisionsX = 1, divisionsY = 1;
  std::vector<int> cells;
  int kind = 0;
  int width = 0, height = 0;
  int cellWidth = 0, cellHeight = 0;
};
std::vector<LoadedPictureFile>& LoadedFileReferences();
void ReleasePictureFile(const LoadedPictureFile& file);
// Notes a picture's change of file: mode -1 the name is shown again; any other mode makes it
// a release candidate, and mode 0 records the picture as the one that gave it up.
void NoteLoadedFileUse(int pictureId, int mode, const std::string& name);
// Once per frame: the candidates no picture shows any more lose every entry of their name
// (an erased picture does not keep the file it gave up). Both notes are emptied.
void ReleaseOrphanedLoadedFiles(const PictureList& list);

}  // namespace engine
