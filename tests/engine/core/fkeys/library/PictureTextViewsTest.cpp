// The F2 copy's view of the pictures: which lies under the pointer, which is a string picture,
// the opacity it was last drawn with and its text.
#include <gtest/gtest.h>

#include "engine/core/fkeys/library/LibraryFunctionKeyServices.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

class PointerHost : public picture_test::RecordingPictureHost {
 public:
  int mouse[2] = {5, 5};
  void MousePosition(int& x, int& y) override { x = mouse[0], y = mouse[1]; }
};

TEST(PictureTextViews, StringPicturesUnderThePointerWithTheirText) {
  PointerHost host;
  engine::SetPictureHost(&host);
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::PictureShowArgs at;
  engine::ShowTextPictureRange(1, 1, "under", at);  // 40 x 16 at (0, 0)
  at.x = 300;
  engine::ShowTextPictureRange(2, 2, "away", at);
  engine::ThePictureList().pictures[0].currentOpacity = 200;
  engine::LibraryFunctionKeyServices keys;
  const auto views = keys.PictureTextViews();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_TRUE(views[0].underPointer);
  EXPECT_TRUE(views[0].isString);
  EXPECT_EQ(views[0].lastOpacity, 200);
  EXPECT_EQ(views[0].sourceText, "under");
  EXPECT_FALSE(views[1].underPointer);
  EXPECT_EQ(views[1].sourceText, "away");
  engine::ClearPictures(engine::ThePictureList(), false);
  engine::SetPictureHost(nullptr);
}

}  // namespace
