# Third-party libraries from Debian, each as an imported target named Zd::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

include(${CMAKE_CURRENT_LIST_DIR}/ZdLazyLink.cmake)

# zd_pkg(NAME [LAZY] modules...): LAZY links the package's libraries on first use
# (cmake/ZdLazyLink.cmake).
function(zd_pkg target)
  set(lazy OFF)
  if(ARGV1 STREQUAL "LAZY")
    set(lazy ON)
    list(REMOVE_AT ARGN 0)
  endif()
  pkg_check_modules(${target} REQUIRED IMPORTED_TARGET ${ARGN})
  # glibc treats _REENTRANT (also what -pthread adds when compiling) as an obsolete synonym of
  # an older POSIX level than the one g++ already selects, and g++'s own _GNU_SOURCE covers
  # _DEFAULT_SOURCE and every _XOPEN_SOURCE level, so dropping them changes nothing in the code;
  # it keeps every program on one set of macros, which the shared precompiled headers need to
  # stay usable. Linking keeps -pthread.
  get_target_property(options PkgConfig::${target} INTERFACE_COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -D_REENTRANT -pthread -D_DEFAULT_SOURCE)
    list(FILTER options EXCLUDE REGEX "^-D_XOPEN_SOURCE(=.*)?$")
    set_target_properties(PkgConfig::${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
  endif()
  if(lazy)
    zd_lazy_pkg(${target})
  else()
    add_library(Zd::${target} ALIAS PkgConfig::${target})
  endif()
endfunction()

zd_pkg(SDL2 sdl2)
zd_pkg(ZLIB zlib)
zd_pkg(PNG LAZY libpng)
zd_pkg(JPEG LAZY libjpeg)
zd_pkg(TIFF LAZY libtiff-4)
zd_pkg(OGG LAZY ogg)
zd_pkg(VORBIS LAZY vorbisfile vorbis)
zd_pkg(OPUSFILE LAZY opusfile)
zd_pkg(MPG123 LAZY libmpg123)
# The Theora movie decoder (ZoDerAVodEve) uses the legacy theora_* API of libtheora 1.1.
zd_pkg(THEORA LAZY theora)
zd_pkg(LZ4 liblz4)
zd_pkg(FREETYPE LAZY freetype2)
zd_pkg(FONTCONFIG LAZY fontconfig)
zd_pkg(HARFBUZZ LAZY harfbuzz)
zd_pkg(FLUIDSYNTH LAZY fluidsynth)
zd_pkg(PIXMAN pixman-1)
# The platform image decoders: GIF and WebP (with its animation demuxer).
zd_pkg(GIF LAZY libgif)
zd_pkg(WEBP LAZY libwebp)
zd_pkg(WEBPDEMUX LAZY libwebpdemux)
zd_pkg(WEBPMUX LAZY libwebpmux)
# WinINet's stand-in for the download command.
zd_pkg(CURL LAZY libcurl)
zd_pkg(BULLET bullet)
# The platform movie players' stand-in (platform/mf): demuxers, decoders, pixel conversion.
zd_pkg(AVFORMAT LAZY libavformat libavcodec libswscale libswresample libavutil)

# Cairo, a speed reference of the software shape benchmarks; optional. (pixman, above, is
# required: the software blit and triangle tests compare with it.)
pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo)
if(CAIRO_FOUND)
  add_library(Zd::CAIRO ALIAS PkgConfig::CAIRO)
endif()

# libswscale, the speed reference of the YUV filter benchmark; optional.
pkg_check_modules(SWSCALE QUIET IMPORTED_TARGET libswscale libavutil)
if(SWSCALE_FOUND)
  add_library(Zd::SWSCALE ALIAS PkgConfig::SWSCALE)
endif()

# libsamplerate, the speed reference of the soft-sound resampling benchmark; optional.
pkg_check_modules(SAMPLERATE QUIET IMPORTED_TARGET samplerate)
if(SAMPLERATE_FOUND)
  add_library(Zd::SAMPLERATE ALIAS PkgConfig::SAMPLERATE)
endif()

# Lua 5.4, the reference run of the interpreter benchmark; optional, so builds without it go on.
pkg_check_modules(LUA QUIET IMPORTED_TARGET lua5.4)
if(LUA_FOUND)
  add_library(Zd::LUA ALIAS PkgConfig::LUA)
endif()
# LuaJIT's interpreter, a second reference of the same benchmark. Its names clash with Lua 5.4's,
# so the benchmark loads it at run time from this path instead of linking it.
pkg_check_modules(LUAJIT QUIET luajit)
if(LUAJIT_FOUND)
  list(GET LUAJIT_LINK_LIBRARIES 0 ZD_LUAJIT_LIBRARY)
endif()

# What backs each feature today (printed at the end of the configure step).
zd_feature("window, input" built "SDL2 windows, keyboard and mouse events as user32 messages")
zd_feature("text input" built "SDL2 text input and editing as IMM32")
zd_feature("code pages" built "glibc iconv tables for CP932, CP936, CP949, CP950, CP1252")
zd_feature("pads" built "SDL2 GameController as XInput, SDL2 joysticks as WinMM")
zd_feature("DirectInput 8" built "own keyboard, mouse and pad devices over SDL2 (effects as rumble)")
zd_feature("archives" built "built-in codecs; map data through lz4")
zd_feature("saves" built "save files packed with lz4, with the screen state's and the picture list's own sections")
zd_feature("graphics" built "graphics module, graph loading, draw settings, draw entries and masks; the software path (point, stretched and rotated blits, shapes, triangles) presented into the window over SDL2")
zd_feature("Direct3D 11" built "d3d11.dll and dxgi.dll over an OpenGL 3.3 core context (SDL2, libOpenGL); the back end (state, caches, GLSL shader set, vertex batch, swap chains, textures, blits, shapes) draws the player's frames by default")
zd_feature("Direct3D 9, DDraw" built "d3d9.dll over the same OpenGL core (objects, device, surfaces, textures, fixed-function stages in generated GLSL, sub back buffer present); the back end (state cache, GLSL shader set, vertex batch, textures, blits, shapes, draw targets) draws the player's frames with Old_DirectX_Use=1, and as 9Ex when Direct3D 11 does not start; DirectDraw vertical-blank waits on the display's refresh period")
zd_feature("fonts" built "FreeType, fontconfig and HarfBuzz as GDI fonts and Uniscribe; glyphs measured, cached and drawn through graphs")
zd_feature("images" built "BMP, TGA, DDS, PNG (own and libpng), JPEG (libjpeg), TIFF (libtiff); GDI bitmaps")
zd_feature("image codec" built "GIF (giflib) and WebP (libwebp, animations through libwebpdemux) through the platform loader, frame 0")
zd_feature("screenshots" built "draw screen as JPEG (libjpeg, quality 95), graphs as PNG (libpng, level 6)")
zd_feature("sound" built "the sound manager over sounds decoded into memory, own mixer over SDL2 audio (WASAPI shapes)")
zd_feature("sound streams" built "WAVE, Ogg Vorbis (vorbisfile) and Opus (opusfile) stream through a ring with loop points; MP3 (libmpg123) and compressed WAVE through the compression-manager stand-in; AAC, FLAC, WMA and the rest FFmpeg reads through the Media Foundation decoder (libavcodec, libswresample)")
zd_feature("sound pitch" built "own windowed-sinc resampler and period-based time stretch of soft sounds (nothing in a game turns them on)")
zd_feature("Theora movies" built "libtheora (legacy theora_* API) over libogg: stream index, decode thread with a ring of 20 frames, Y/UV plane graphs or an XRGB8 image")
zd_feature("DirectShow" stand-in "own base classes (platform/dshow) with the movie renderer and sample grabber filters, driven by tests; no filter graph: CLSID_FilterGraph and CLSID_NullRenderer are not registered, so the paths that build one fail as without DirectShow")
zd_feature("DirectSound, XAudio2" stand-in "creation reports the object as not registered")
zd_feature("ASIO, waveOut" stand-in "no ASIO driver in the registry, waveOut without a driver, DirectMusic not registered, MCI device not installed")
zd_feature("UI texts" built "Japanese and English text table, chosen by the system locale and Game.dat")
zd_feature("debug window" built "a second SDL window with own controls drawn through FreeType; DebugLog.txt opened with xdg-open")
zd_feature("MIDI" built "own SMF sequencer, FluidSynth with a General MIDI SoundFont (ZD_MIDI_SOUNDFONT) at the loudness of other music, its peaks limited, rendered into the own mixer")
zd_feature("movies" built "Ogg Theora movie handles with their clock and Vorbis sound, shown as graphs and pictures; MP4, AVI, MPEG and the rest through Media Foundation's source reader over FFmpeg (libavformat, libavcodec, libswscale) with their first audio track; DirectShow absent (no filter graph)")
zd_feature("models" built "ModelBase and Model handles with a Direct3D device (nothing loads one); physics worlds torn down through Bullet")
zd_feature("downloads" built "WinINet over libcurl: http and https with full certificate and host-name checks")
if(LUA_FOUND)
  zd_feature("Lua reference" built "lua5.4, the interpreter benchmark's reference run")
else()
  zd_feature("Lua reference" absent "lua5.4 not found: the interpreter benchmark runs alone")
endif()
if(LUAJIT_FOUND)
  zd_feature("LuaJIT reference" built "luajit, its interpreter as the benchmark's second reference")
else()
  zd_feature("LuaJIT reference" absent "luajit not found: the benchmark runs without it")
endif()
