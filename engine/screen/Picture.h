// One picture of the running game, addressed by its ID: an image (whole, divided into cells),
// a window graphic or shape drawn to a size, a screen capture, or a string. Every value a
// picture command can animate is a target and a start; the frames left and total describe the
// running transition (see PictureCurrent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/screen/MessageText.h"

struct SaveBuffer;

namespace engine {

// The text of a string picture and what its layout measured. The renderer's layout of the
// text (its lines, typing state and colours) is made by the first string show or measure:
// image pictures, the most of any list, carry none. A copied picture types on by itself.
struct PictureText {
  std::string source;  // with its internal control codes
  int width = 0;
  int height = 0;
  int speed = 0;
  double originX = 0;  // where the renderer places it, in screen pixels
  double originY = 0;

  PictureText() = default;
  PictureText(const PictureText& other) { *this = other; }
  PictureText& operator=(const PictureText& other) {
    if (this == &other) return *this;
    source = other.source;
    width = other.width, height = other.height, speed = other.speed;
    originX = other.originX, originY = other.originY;
    layout_ = other.layout_ ? std::make_unique<MessageText>(*other.layout_) : nullptr;
    return *this;
  }
  PictureText(PictureText&&) noexcept = default;
  PictureText& operator=(PictureText&&) noexcept = default;

  MessageText& Layout() {
    if (!layout_) layout_ = std::make_unique<MessageText>();
    return *layout_;
  }
  const MessageText* MadeLayout() const { return layout_.get(); }

 private:
  std::unique_ptr<MessageText> layout_;
};

// Shared start/target pair with its own frame counters (effect states).
struct PictureEffectPair {
  int target = 0;
  int start = 0;
};

struct PictureDefaultTag {};

// Aligned to a cache line: the per-frame fields at its start then span the fewest lines.
struct alignas(64) Picture {
  Picture() = default;  // the member initialisers are the record's defaults (id -1)

  // What the per-frame step reads and writes, kept together so that stepping many pictures
  // touches a few neighbouring cache lines of each.
  int framesLeft = 0;
  int framesTotal = 0;
  bool isString = false;
  bool erasing = false;
  bool erased = false;
  bool effectFlags[3] = {false, false, false};  // zoomRate, angleAdd/opacityAdd, pivot
  // Which effect states below the per-frame step still has to look at (bits of
  // PictureEffectBit). A clear bit promises that stepping that state would change nothing, so
  // the step leaves its cache lines alone. Every write of an effect state sets the bits again
  // (WakePictureEffects); a new or reset record starts with all of them set.
  std::uint16_t effectsToStep = 0xFFF;
  int patternTarget = 1, patternStart = 1;
  std::vector<std::vector<std::int32_t>> queue;
  int movie = 0;  // 1 when the loaded file is a movie
  int movieSettingsPending = 0;  // 1: the next step applies position, speed, volume and play state
  // Effect states: flash {colour, total, left}; pulse likewise; tint {target, start, total, left}.
  int flash[3] = {0, 0, 0};
  int pulse[3] = {0, 0, 0};
  int tint[4] = {0x646464, 0x646464, 0, 0};
  // moveOffset {x target, x start, y target, y start, total, left}
  int moveOffset[6] = {};
  // shake {amplitude x, amplitude y, repeat count, half period, counter}
  int shake[5] = {};
  // pointZoom {cx target, cx start, cy target, cy start, rate target, rate start, total, left}
  int pointZoom[8] = {0, 0, 0, 0, 100, 100, 0, 0};
  // blink {colour, period, counter, mode}
  int blink[4] = {};
  // zoomPulse {add x, add y, counter, half period, pause}
  int zoomPulse[5] = {};
  // patternAnimation {first, last, counter, interval, mode, current}
  int patternAnimation[6] = {};
  // pivot {x target, x start, y target, y start, total, left}
  int pivot[6] = {};
  // zoomRate {x target, x start, y target, y start, total, left}
  int zoomRate[6] = {100, 100, 100, 100, 0, 0};
  // angleAdd and opacityAdd {target, start, total, left}
  int angleAdd[4] = {};
  int opacityAdd[4] = {};

  int graph = 0;
  int previousGraph = 0;
  PictureText text;
  std::vector<int> cellGraphs;
  std::vector<int> previousCellGraphs;
  std::string loadedFileName;
  std::string source;
  double xTarget = 0, xStart = 0;
  double yTarget = 0, yStart = 0;
  int opacityTarget = 0, opacityStart = 0;
  int blendTarget = 0, blendStart = 0;
  int angleTarget = 0, angleStart = 0;
  int cellWidthTarget = 0, cellWidthStart = 0;
  int cellHeightTarget = 0, cellHeightStart = 0;
  double zoomXTarget = 100.0, zoomXStart = 100.0;
  double zoomYTarget = 100.0, zoomYStart = 100.0;
  int colourTarget[3] = {0, 0, 0};
  int colourStart[3] = {0, 0, 0};
  int loopShiftX = 0, loopShiftY = 0;
  double cornerXTarget[4] = {}, cornerXStart[4] = {};
  double cornerYTarget[4] = {}, cornerYStart[4] = {};
  bool fourCorner = false;
  std::vector<std::vector<std::string>> queuedStrings;
  bool sizeMode = false;
  bool mapLinked = false;
  bool frameTiled = false;
  std::int16_t anchorTarget = 0, anchorStart = 0;
  int id = -1;
  int divisionsX = 1, divisionsY = 1;
  bool imagePending = true;
  double drawnBox[4] = {-100.0, -100.0, -100.0, -100.0};  // x1, x2, y1, y2
  double drawnCorners[8] = {};
  // Processing points {map ID, map event ID, common event ID, line}.
  int showOrigin[4] = {-1, -1, -1, -1};
  int moveOrigin[4] = {-1, -1, -1, -1};
  int effectOrigin[4] = {-1, -1, -1, -1};
  int shapeKind = -1;
  int shapeParameter = -1;
  int filled = 1;
  int nearestFilter = 0;
  int moviePosition = -1;
  int moviePlaying = -1;
  int movieLoop = 0;
  int movieVolume = 0;
  int movieSpeed = 0;
  std::vector<std::vector<std::int32_t>> filterLog;
  int filterGraph = -1;
  int unfilteredGraph = -1;
  std::vector<int> unfilteredCellGraphs;
  int maskSetting = 0;
  int captureKind = 0;
  int cut[5] = {0, 0, 0, 0, 0};  // flag, x, width, y, height
  int imageWidth = 0, imageHeight = 0;
  int currentOpacity = -1;
  int layerKey = 0;
  int lineWidth = 1;
};

// The effect states of a picture as bits of Picture::effectsToStep.
enum PictureEffectBit : std::uint16_t {
  kStepFlash = 1 << 0,
  kStepPulse = 1 << 1,
  kStepTint = 1 << 2,
  kStepMoveOffset = 1 << 3,
  kStepShake = 1 << 4,
  kStepPointZoom = 1 << 5,
  kStepBlink = 1 << 6,
  kStepZoomPulse = 1 << 7,
  kStepPatternAnimation = 1 << 8,
  kStepPivot = 1 << 9,
  kStepZoomRate = 1 << 10,
  kStepAddedAngleOpacity = 1 << 11,  // angleAdd and opacityAdd share their flag
  kStepAllEffects = 0xFFF,
};
// To be called by anything that writes a picture's effect states: the next step looks at all
// of them again, and drops those it finds at rest.
inline void WakePictureEffects(Picture& picture) { picture.effectsToStep = kStepAllEffects; }

// Twice a period or a frame count, held at the int32 range (the commands' values are any int).
inline int PictureTwice(int value) {
  const std::int64_t twice = 2 * static_cast<std::int64_t>(value);
  return static_cast<int>(twice > INT32_MAX ? INT32_MAX : twice < INT32_MIN ? INT32_MIN : twice);
}

// Every field of the record back to its default and the queue emptied; the text, the strings,
// the cell lists, the queued strings, the filter log and the put-aside cells stay.
void ResetPicture(Picture& picture);

// Current value of a target/start pair with frames left and total (integer and zoom forms).
int PictureCurrent(int target, int start, int left, int total);
double PictureCurrentZoom(double target, double start, int left, int total);
// A stored double as int32, truncated toward zero and saturated at the int32 range.
std::int32_t PictureTruncate(double value);

// The picture's section of the save data at the buffer's write position (both passes).
// Texts of 32767 bytes or more do not fit the 16-bit length: they are cut to 32766 bytes and
// the cut is reported through the report callback.
bool WritePictureToSave(SaveBuffer& save, const Picture& picture);

// What reading a picture section asks of the rest of the screen: the image loads of a live
// list, the text measure, the immediate erase of captures and of pictures without source.
class PictureSaveHost {
 public:
  virtual ~PictureSaveHost() = default;
  virtual bool LoadImage(Picture& picture, int divisionsX, int divisionsY, const std::string& name) {
    return false;
  }
  virtual void MeasureText(Picture& picture) {}
  virtual void ApplyFilter(Picture& picture, const std::vector<std::int32_t>& entry) {}
  virtual int TextSpeed() { return 0; }
  virtual void ErasePictureNow(Picture& picture) { picture.erased = true; }
  virtual void LayerKeyRead() {}
};

// One section at the buffer's read position; false when it is cut short or its text length
// is zero or negative (the save is refused rather than read out of step).
bool ReadPictureFromSave(SaveBuffer& save, Picture& picture, bool loadImage, PictureSaveHost& host);

}  // namespace engine
