// The reference of the software path's frame: a plain Xlib program showing a 640 x 480 window
// from a 32-bit image in shared memory (XShmPutImage, then XSync, as SDL's window surface shows
// the software path's frames on X11; XPutImage where the server has no shared memory).
#pragma once

#include <memory>

namespace zd_bench {

class PlainXImages {
 public:
  PlainXImages();
  ~PlainXImages();
  PlainXImages(const PlainXImages&) = delete;
  PlainXImages& operator=(const PlainXImages&) = delete;

  // False without a display or a window.
  bool Open();
  // One frame: the window's events taken, the 640 x 480 frame copied into the image and shown.
  void Frame();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zd_bench
