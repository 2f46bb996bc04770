# Third-party libraries from Debian, each as an imported target named Zd::<name>.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(zd_pkg target)
  pkg_check_modules(${target} REQUIRED IMPORTED_TARGET ${ARGN})
  # glibc treats _REENTRANT as an obsolete synonym of an older POSIX level than the one g++
  # already selects, so dropping it changes nothing in the code; it keeps every program on one
  # set of macros, which the test programs' shared precompiled header needs to stay usable.
  get_target_property(options PkgConfig::${target} INTERFACE_COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -D_REENTRANT)
    set_target_properties(PkgConfig::${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${options}")
  endif()
  add_library(Zd::${target} ALIAS PkgConfig::${target})
endfunction()

zd_pkg(SDL2 sdl2)
zd_pkg(ZLIB zlib)
zd_pkg(PNG libpng)
zd_pkg(JPEG libjpeg)
zd_pkg(TIFF libtiff-4)
zd_pkg(OGG ogg)
zd_pkg(VORBIS vorbisfile vorbis)
zd_pkg(OPUSFILE opusfile)
zd_pkg(THEORA theora)
zd_pkg(LZ4 liblz4)

# Lua 5.4, the reference run of the interpreter benchmark; optional, so builds without it go on.
pkg_check_modules(LUA QUIET IMPORTED_TARGET lua5.4)
if(LUA_FOUND)
  add_library(Zd::LUA ALIAS PkgConfig::LUA)
endif()

# What backs each feature today (printed at the end of the configure step).
zd_feature("window, input" built "SDL2 windows, keyboard and mouse events as user32 messages")
zd_feature("text input" built "SDL2 text input and editing as IMM32")
zd_feature("code pages" built "glibc iconv tables for CP932, CP936, CP949, CP950, CP1252")
zd_feature("pads" built "SDL2 GameController as XInput, SDL2 joysticks as WinMM")
zd_feature("DirectInput 8" absent "creation fails; keys and pads come from the above")
zd_feature("archives" built "built-in codecs; map data through lz4")
zd_feature("graphics" absent "nothing is drawn")
zd_feature("fonts" absent "no text is drawn")
zd_feature("images" absent "no image loader (libpng, libjpeg, libtiff found, unused)")
zd_feature("sound" absent "silent")
zd_feature("MIDI" absent "silent")
zd_feature("movies" absent "not played")
if(LUA_FOUND)
  zd_feature("Lua reference" built "lua5.4, the interpreter benchmark's reference run")
else()
  zd_feature("Lua reference" absent "lua5.4 not found: the interpreter benchmark runs alone")
endif()
