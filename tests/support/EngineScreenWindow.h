// A fixture for tests that draw through the engine into a real window: a 640 x 480 32-bit
// software screen (see SoftwareScreenWindow.h), the player's graphics joined to the engine, and
// optionally a picture host with the picture list and file references emptied before and after.
// Link platform_user32, ZdGraphics, ZdGraphicsWin and the player's graphics.
#pragma once

#include <gtest/gtest.h>

#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "app/PlayerGraphics.h"
#include "app/PlayerPictures.h"
#include "app/PlayerScreen.h"
#include "engine/core/EngineServices.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/PictureShow.h"
#include "tests/support/EngineStateScope.h"
#include "tests/support/SoftwareScreenWindow.h"

namespace zd_test {

class EngineScreenWindowTest : public ::testing::Test {
 protected:
  // className names the test's window class; host, when given, loads the pictures' files.
  EngineScreenWindowTest(const char16_t* className, PlayerPictureHost* host) : className_(className), host_(host) {}

  engine::testing::CoreStateScope core;
  engine::EngineServices services;
  PlayerGraphics graphics;
  PlayerScreenGraphics screenGraphics;

  void SetUp() override {
    OpenSoftwareScreenWindow(className_, 640, 480, 32);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(ZeDod::IsSoftwareRendering(), 1);
    services.SetGraphics(&graphics);
    engine::SetEngineServices(&services);
    engine::SetScreenGraphics(&screenGraphics);
    if (host_ != nullptr) {
      engine::SetPictureHost(host_);
      ClearPictureState();
    }
  }

  void TearDown() override {
    if (host_ != nullptr) {
      ClearPictureState();
      engine::SetPictureHost(nullptr);
    }
    engine::SetScreenGraphics(nullptr);
    engine::SetEngineServices(nullptr);
    CloseSoftwareScreenWindow(className_);
  }

  // One frame of pictures: the screen filled with one colour, picture band 0 over it, presented.
  void DrawPicturesOver(int r, int g, int b) {
    engine::GraphicsServices& gs = engine::Services().Graphics();
    gs.ClearDrawTarget();
    ZeDod::SetBlendModeState(0, 255);
    ZeDod::DrawBoxShape(0, 0, 640, 480, ZeDod::MakeScreenColor(r, g, b), 1);
    engine::DrawPictureBand(0);
    gs.PresentScreen();
  }

 private:
  static void ClearPictureState() {
    engine::ClearPictures(engine::ThePictureList(), false);
    engine::LoadedFileReferences().clear();
  }

  const char16_t* className_;
  PlayerPictureHost* host_;
};

}  // namespace zd_test
