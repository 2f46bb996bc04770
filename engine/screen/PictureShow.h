// Showing pictures: image loading, the set-up of one picture and the show commands over ID
// ranges.
#pragma once

#include <cstddef>
#include <string>

#include "engine/screen/Picture.h"

namespace engine {

// The show arguments shared by the set-ups (see SetUpPicture).
struct PictureShowArgs {
  int divisionsX = 1, divisionsY = 1;
  int x = 0, y = 0;
  int pattern = 1;
  int opacity = 255;
  int flags = 0;  // bits 0-3 blend (15 keeps), bit 8 map-linked, bit 9 tiled frame
  int frames = 0;
  int zoomX = 100, zoomY = 100;
  int angle = 0;
  int anchor = 0;
  int colour = 0x646464;  // r x 65536 + g x 256 + b, 100 neutral; bit 24 keeps
  int delay = 0;
  int relative = 0;
  int kind = 0;  // 0 image, 4 size mode
};

constexpr int kPictureKeep = -1000000;

// An opacity as a picture stores it: 0 (nothing drawn) to 255 (opaque), whatever a command
// asks for.
constexpr int StoredPictureOpacity(int opacity) { return opacity < 0 ? 0 : (opacity > 255 ? 255 : opacity); }

// Loads name (relative to the data folder) divided dx x dy into the picture, reusing the
// graphs of an earlier load of the same name and divisions. False after a reported failure.
bool LoadPictureImage(Picture& picture, int dx, int dy, const std::string& name);
// A private copy of a file's image for the picture's filters: loaded and cut as above, but not
// shared through the loaded-file references and never a capture or a movie started.
bool LoadPicturePrivateImage(Picture& picture, int dx, int dy, const std::string& name);
// True when a delayed show may queue the source (found, or a "<" keyword).
bool CheckPictureSource(std::string& name);
// The 10,000-cell and 32,000-graph checks of a show; true (after the report) when refused.
bool PictureDivisionsRefused(int id, int dx, int dy);
// True (after the report) when an image picture's pattern target lies beyond its cells; the
// show or move then keeps its frame counts.
bool PicturePatternTooLarge(const Picture& picture);

void SetUpPicture(Picture& picture, const PictureShowArgs& args, const std::string& source);
void SetUpStringPicture(Picture& picture, const PictureShowArgs& args, const std::string& text);
// Four corners (top-left, top-right, bottom-left, bottom-right; x then y) instead of one
// position; the position, divisions and kind of args are not used.
void SetUpPictureFourCorner(Picture& picture, const PictureShowArgs& args, const int corners[8],
                            const std::string& source);
// Anchor offset of a cell (halves truncated).
void PictureAnchorOffset(int anchor, int width, int height, int& ax, int& ay);
// Unpacks a show colour into the record's offsets (-255..255).
void UnpackPictureColour(int packed, int out[3]);

// The shows over the IDs first..last (nothing when last is below first), each ID set up with
// the same arguments, after the warning of a range of more than 10,000 IDs (which is still
// shown whole). False, after a report, when the pictures would pass the host's limit: the IDs
// before that point are shown.
bool ShowPictureRange(int first, int last, const std::string& source, const PictureShowArgs& args);
bool ShowPictureRangeFourCorner(int first, int last, const std::string& source, const PictureShowArgs& args,
                                const int corners[8]);
bool ShowTextPictureRange(int first, int last, const std::string& text, const PictureShowArgs& args);
// The report of a show or a copy that stops where the pictures would pass the host's limit
// (PictureHost::PictureRecordLimit), with the pictures the list holds.
void ReportPictureRecordLimit(std::size_t held, std::size_t limit);
// The warning of a show over more than 10,000 IDs (|first - last| above 9999); true when it
// was given. The shows above give it themselves; a caller that shows a wide range in pieces
// gives it once first.
bool WarnOfWidePictureRange(int first, int last);
// The report of a movie picture whose file turned out, while it played, to hold less than its
// declared length: the report of a file that could not be read (as for one cut before its
// index), made once; the movie goes on to its real end.
void ReportMovieCutShort(const Picture& picture);

}  // namespace engine
