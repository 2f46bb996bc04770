/*
 * Draws a 640 x 480 frame of 32-bit pixels into an X window, one blocking round trip to the server
 * per frame. Open must have returned true before Frame is called, since Frame uses the display and
 * image unchecked. An Open that fails part way leaves what it made in State, whose destructor
 * releases it.
 */
#include "bench/frame_pacing/PlainXImages.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zd_bench {

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 480;
}  // namespace

struct PlainXImages::State {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  // Says who holds the image's pixels, the shared segment or malloc, and so picks both the put
  // call and the way of release.
  bool shared = false;
  std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(kWidth * kHeight, 0x00406080);
  std::uint32_t shade = 0;

  ~State() {
    if (display == nullptr) return;
    if (image != nullptr) {
      if (shared) {
        // The server detaches first and XSync waits until it has, so the segment is unmapped only
        // when no request can still use it.
        XShmDetach(display, &shm);
        XSync(display, False);
        XDestroyImage(image);
        shmdt(shm.shmaddr);
      } else {
        XDestroyImage(image);  // frees the pixels too
      }
    }
    if (gc != nullptr) XFreeGC(display, gc);
    if (window != 0) XDestroyWindow(display, window);
    XCloseDisplay(display);
  }
};

PlainXImages::PlainXImages() : state_(std::make_unique<State>()) {}
PlainXImages::~PlainXImages() = default;

bool PlainXImages::Open() {
  State& s = *state_;
  s.display = XOpenDisplay(nullptr);
  if (s.display == nullptr) return false;
  const int screen = DefaultScreen(s.display);
  Visual* visual = DefaultVisual(s.display, screen);
  const int depth = DefaultDepth(s.display, screen);
  // Frame copies four bytes a pixel, so shallower screens are refused.
  if (depth != 24 && depth != 32) return false;
  s.window = XCreateSimpleWindow(s.display, RootWindow(s.display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
  XSelectInput(s.display, s.window, ExposureMask | KeyPressMask | StructureNotifyMask);
  XMapWindow(s.display, s.window);
  s.gc = XCreateGC(s.display, s.window, 0, nullptr);
  if (XShmQueryExtension(s.display)) {
    s.image = XShmCreateImage(s.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &s.shm, kWidth,
                              kHeight);
    if (s.image != nullptr) {
      // Sized by the image's own row length: at 2560 bytes a row, 2560 * 480 = 1228800 bytes.
      s.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(s.image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
      s.shm.shmaddr = s.shm.shmid >= 0 ? static_cast<char*>(shmat(s.shm.shmid, nullptr, 0)) : nullptr;
      if (s.shm.shmid >= 0) shmctl(s.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
      if (s.shm.shmaddr != nullptr && s.shm.shmaddr != reinterpret_cast<char*>(-1)) {
        s.image->data = s.shm.shmaddr;
        s.shm.readOnly = False;
        s.shared = XShmAttach(s.display, &s.shm) != 0;
      }
      if (!s.shared) {
        if (s.shm.shmaddr != nullptr && s.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(s.shm.shmaddr);
        s.image->data = nullptr;
        XDestroyImage(s.image);
        s.image = nullptr;
      }
    }
  }
  if (s.image == nullptr) {
    char* pixels = static_cast<char*>(std::malloc(static_cast<std::size_t>(kWidth) * kHeight * 4));
    // The pixels come from malloc because XDestroyImage releases them with free; until this call
    // succeeds they still belong to Open.
    s.image = XCreateImage(s.display, visual, static_cast<unsigned>(depth), ZPixmap, 0, pixels, kWidth, kHeight, 32, 0);
    if (s.image == nullptr) {
      std::free(pixels);
      return false;
    }
  }
  XSync(s.display, False);
  return true;
}

void PlainXImages::Frame() {
  State& s = *state_;
  while (XPending(s.display) > 0) {
    XEvent event;
    XNextEvent(s.display, &event);
  }
  // One pixel changes each frame, so no two successive frames are alike.
  s.frame[0] = s.shade++;
  for (int y = 0; y < kHeight; ++y) {
    // Copied row by row because the image's rows may be longer than the frame's 2560 bytes.
    std::memcpy(s.image->data + static_cast<std::ptrdiff_t>(y) * s.image->bytes_per_line, &s.frame[y * kWidth],
                kWidth * 4);
  }
  if (s.shared) {
    XShmPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, kWidth, kHeight, False);
  } else {
    XPutImage(s.display, s.window, s.gc, s.image, 0, 0, 0, 0, kWidth, kHeight);
  }
  // Without this wait the next frame's copy could overwrite shared pixels the server is still
  // reading.
  XSync(s.display, False);
}

}  // namespace zd_bench
