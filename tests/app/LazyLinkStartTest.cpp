// The libraries the player links on first use (FFmpeg for movies and sounds, libcurl for
// downloads, FluidSynth for MIDI) stay out of its start, which they slowed by some 45 ms; the
// decoders linked the same way (images, sounds, Theora, HarfBuzz) are not called by it; and
// the first call of each of their functions reaches the real function with its arguments
// whole: integers, doubles and the variable arguments of a printf-like call. Each case runs
// in a fresh process (the death-test child), since a library, once loaded, stays.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstring>
#include <initializer_list>
#include <string>

#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLibrary/ZdLibrary.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdGraphics/DrawEntry.h"
#include "ZeDodSource/ZdGraphics/DrawSettings.h"
#include "ZeDodSource/ZdGraphics/GraphHandle.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "app/PlayerLibrary.h"
#include "platform/user32/User32.h"

#ifdef ZD_LAZY_LINK_ACTIVE
extern "C" {
#include <curl/curl.h>
#include <fluidsynth.h>
#include <jpeglib.h>
#include <libavutil/avstring.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/rational.h>
}
#include "platform/lazylink/LazyLink.h"

extern "C" ZdLazyLibrary zd_lazy_avformat_library, zd_lazy_avcodec_library, zd_lazy_avutil_library,
    zd_lazy_swscale_library, zd_lazy_swresample_library, zd_lazy_curl_library, zd_lazy_fluidsynth_library;
extern "C" ZdLazyLibrary zd_lazy_jpeg_library, zd_lazy_tiff_library, zd_lazy_gif_library, zd_lazy_webp_library,
    zd_lazy_webpdemux_library, zd_lazy_theora_library, zd_lazy_ogg_library,
    zd_lazy_vorbisfile_library, zd_lazy_vorbis_library, zd_lazy_opusfile_library, zd_lazy_mpg123_library,
    zd_lazy_harfbuzz_library;
#endif

namespace {

#ifdef ZD_LAZY_LINK_ACTIVE

// Whether the process has the library's file loaded, by whatever way it came in.
bool InProcess(const ZdLazyLibrary& library) {
  void* handle = dlopen(library.fileName, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// One bit per library, in the order given, for which `holds` is true.
template <typename Holds>
int LibraryBits(std::initializer_list<const ZdLazyLibrary*> libraries, Holds holds) {
  int bits = 0, bit = 1;
  for (const ZdLazyLibrary* library : libraries) {
    if (holds(*library)) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

// One bit per library that is loaded now.
int LoadedLibraries() {
  return LibraryBits({&zd_lazy_avformat_library, &zd_lazy_avcodec_library, &zd_lazy_avutil_library,
                      &zd_lazy_swscale_library, &zd_lazy_swresample_library, &zd_lazy_curl_library,
                      &zd_lazy_fluidsynth_library},
                     InProcess);
}

// One bit per decoder library that the process's own calls have opened. Other libraries may
// bring some of these files in themselves (the sound server's client needs the Vorbis and
// MPEG decoders), so what counts here is whether a call of ours opened them.
int CalledDecoderLibraries() {
  return LibraryBits({&zd_lazy_jpeg_library, &zd_lazy_tiff_library, &zd_lazy_gif_library, &zd_lazy_webp_library,
                      &zd_lazy_webpdemux_library, &zd_lazy_theora_library, &zd_lazy_ogg_library,
                      &zd_lazy_vorbisfile_library, &zd_lazy_vorbis_library, &zd_lazy_opusfile_library,
                      &zd_lazy_mpg123_library, &zd_lazy_harfbuzz_library},
                     [](const ZdLazyLibrary& library) { return ZdLazyLibraryLoaded(&library) != 0; });
}

// Exit codes: 1..127 the bits of the lazily linked libraries in the process after the start,
// 128 and above a decoder the start called, 250 and 251 a first call into libjpeg that did
// not answer or opened more than libjpeg.
TEST(LazyLinkedLibraries, ThePlayersStartLoadsNoneOfThemAndCallsNoDecoder) {
  if (!ZdHasDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)";
  EXPECT_EXIT(
      {
        ZdSetModuleFolder("/tmp/zd-lazy-link-test-" + std::to_string(::getpid()));
        ZdIgnoreDisplayFocus(true);
        ZeDod::ResetWindowSettings();
        ZeDod::StoreWindowModeFlag(1);
        ZeDod::SetScreenSizeAndDepth(640, 480, 32, 0);
        PlayerLibraryState state;
        PlayerLibrary library(state);
        if (library.LibraryStartUp() != 0) _exit(100);
        ZeDod::SetDrawTarget(ZeDod::BackScreenHandle);
        ZeDod::ClearDrawTarget();
        ZeDod::PresentScreen();
        if (LoadedLibraries() != 0) _exit(LoadedLibraries());
        if (CalledDecoderLibraries() != 0) _exit(128 + CalledDecoderLibraries() % 100);
        // The first call into libjpeg opens it, and only it.
        jpeg_error_mgr errors{};
        if (jpeg_std_error(&errors) != &errors || errors.error_exit == nullptr) _exit(250);
        if (CalledDecoderLibraries() != 1) _exit(251);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Exit codes: 0 when every first call answered as the library documents, else the first
// that did not.
TEST(LazyLinkedLibraries, FirstCallsLoadTheLibraryAndPassTheirArgumentsWhole) {
  EXPECT_EXIT(
      {
        if (LoadedLibraries() != 0) _exit(1);
        // A double and an int in: 0.75 within a denominator of 100 is 3/4.
        const AVRational quarter = av_d2q(0.75, 100);
        if (quarter.num != 3 || quarter.den != 4) _exit(2);
        if (ZdLazyLibraryLoaded(&zd_lazy_avutil_library) == 0) _exit(3);
        // Two small structures in registers and an integer: 90000 ticks of 1/90000 s are
        // 1000 ticks of 1/1000 s.
        if (av_rescale_q(90000, AVRational{1, 90000}, AVRational{1, 1000}) != 1000) _exit(4);
        // Variable arguments, a double among them (its count travels in a register).
        char* text = av_asprintf("%d-%.1f-%s", 7, 2.5, "x");
        const bool formatted = text != nullptr && std::strcmp(text, "7-2.5-x") == 0;
        av_free(text);
        if (!formatted) _exit(5);
        if (std::strcmp(curl_easy_strerror(CURLE_OK), "No error") != 0) _exit(6);
        if (ZdLazyLibraryLoaded(&zd_lazy_curl_library) == 0) _exit(7);
        const char* version = fluid_version_str();
        if (version == nullptr || std::strncmp(version, FLUIDSYNTH_VERSION, std::strlen(FLUIDSYNTH_VERSION)) != 0)
          _exit(8);
        // Only what was called is loaded.
        if (InProcess(zd_lazy_avformat_library)) _exit(9);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
