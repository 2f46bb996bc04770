// The screen: pictures, the message and choice windows, transitions, the screen tone and
// filters, the mask screen's images and the status overlay. The base is a player without
// them: nothing is drawn or kept, and no screen image can be captured.
#pragma once

#include <string>

#include "engine/core/EngineWorld.h"
#include "engine/core/SubsystemServices.h"

namespace engine {

// The screen state's values that the frame reads: the draw increment, the tone, the flash, whether the map scene
// is drawn live, the drawn-frame counter, the tile mode and the map's texture filter setting.
struct ScreenFrameValues {
  float drawIncrement = 1.0f;  // of the frame-skip level
  int tone[3] = {0, 0, 0};
  FlashState flash;
  bool mapShown = true;
  int frameCounter = 0;
  int tileMode = 0;
  int mapFilterSetting = 0;
};

class ScreenServices : public SubsystemServices {
 public:
  virtual void ApplyScreenFilters(int stage) { Note("ApplyScreenFilters"); }
  // Mode 0: the tone's brightness into r, g, b; mode 1: its positive part as an additive box.
  virtual void ApplyScreenTone(int mode, int& r, int& g, int& b) { Note("ApplyScreenTone"); }
  virtual bool CaptureScreenImage() { Note("CaptureScreenImage"); return false; }
  virtual void ReloadPicturesShowingFile(const std::string& name) { Note("ReloadPicturesShowingFile"); }
  virtual void DrawPictureBand(int band) { Note(band == 0 ? "DrawPictureBand0" : "DrawPictureBand1"); }
  // Draws the pictures whose ID lies in [low, high], from the layer-sorted list when the
  // layer-sort flag is set, else in ID order.
  virtual void DrawPicturesInRange(int low, int high) {
    Note(low < -99999 ? "DrawPicturesBelowMap" : "DrawPicturesBehindCharacters");
  }
  virtual void DrawMessageWindow() { Note("DrawMessageWindow"); }
  virtual void DrawChoiceWindow() { Note("DrawChoiceWindow"); }
  virtual void DrawTransition() { Note("DrawTransition"); }
  virtual void UpdateChoiceWindow() { Note("UpdateChoiceWindow"); }
  virtual void UpdateMessageWindow() { Note("UpdateMessageWindow"); }
  virtual void UpdatePictures() { Note("UpdatePictures"); }
  virtual void UpdateTransitionTimer() { Note("UpdateTransitionTimer"); }
  virtual void UpdateScreenEffects() { Note("UpdateScreenEffects"); }
  virtual void CloseMessageWindow() { Note("CloseMessageWindow"); }
  virtual void CloseChoiceWindow() { Note("CloseChoiceWindow"); }
  virtual void ClearGraphicCache() { Note("ClearGraphicCache"); }
  virtual void LoadMessageWindowGraphic() { Note("LoadMessageWindowGraphic"); }
  virtual void LoadChoiceWindowGraphics() { Note("LoadChoiceWindowGraphics"); }
  virtual void BuildMessageAndChoiceWindows() { Note("BuildMessageAndChoiceWindows"); }
  virtual void DestroyMessageWindow() { Note("DestroyMessageWindow"); }
  virtual void DestroyChoiceWindow() { Note("DestroyChoiceWindow"); }
  virtual void ClearPictures() { Note("ClearPictures"); }
  virtual void RenewPictureList() { Note("RenewPictureList"); }
  virtual void ClearMaskImages() { Note("ClearMaskImages"); }
  virtual void RecordMaskClear() { Note("RecordMaskClear"); }
  virtual void PaintMaskScreen(int value) { Note("PaintMaskScreen"); }
  virtual void CreateTransitionScreens(int width, int height) { Note("CreateTransitionScreens"); }
  virtual void ResetScreenState() { Note("ResetScreenState"); }
  virtual void RenewScreenState() { Note("RenewScreenState"); }
  virtual void RenewSystemState() { Note("RenewSystemState"); }
  virtual void LoadIconImages() { Note("LoadIconImages"); }
  virtual void DrawStatusOverlay() { Note("DrawStatusOverlay"); }
  virtual void RestoreAfterDeviceLoss() { Note("RestoreAfterDeviceLoss"); }
  // The frame's values of the screen state and its two writes (reads and counts are not
  // noted). The base keeps them in the skeleton's World() (defined beside the holder).
  virtual ScreenFrameValues FrameValues();
  virtual void SetMapShown(bool shown);
  virtual void SetDrawIncrement(float increment);
  virtual void CountDrawnFrame();
};

}  // namespace engine
