#!/usr/bin/env bash
# Installs, as root on Debian, exactly the packages the build and the tests need,
# and only those that are missing.
set -euo pipefail

packages=(
  # build tools (lld: the faster linker the build uses where it is installed)
  cmake ninja-build g++ pkg-config ccache lld
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # the X server's core fonts, which a plain install of xvfb recommends: the message-box tests
  # run on a server with them (SDL draws its own box) and on one with built-in fonts only
  xfonts-base
  # a force-close of the player's window (xdotool windowkill) in the runs of its ends by hand
  xdotool
  # reference decoders the image tests run
  pngcheck libjpeg-turbo-progs
  # reference Ogg Vorbis decoder of the sound decoder tests
  vorbis-tools
  # platform stand-ins
  libsdl2-dev libx11-dev
  # keys and pointer moves injected into the player's window by the run tests
  libxtst-dev
  # the Direct3D 11 stand-in: OpenGL 3.3 core headers and libOpenGL
  libgl-dev libopengl-dev
  # GLSL reference validator over every entry of the built-in shader set
  glslang-tools
  # the system's own dependencies
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libogg-dev libvorbis-dev
  libopusfile-dev libtheora-dev liblz4-dev
  # the physics world a Model owns (its teardown)
  libbullet-dev
  # reference decoder of the model layer's default TGA images
  imagemagick
  # MPEG audio decoding behind the compression-manager stand-in (platform/acm)
  libmpg123-dev
  # fonts: FreeType, fontconfig and HarfBuzz under the GDI stand-in, the faces the Windows
  # names alias onto, GNU Unifont for the fallback sheet; hb-shape and IPAmj Mincho as test
  # references
  libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-ipafont-gothic fonts-dejavu-core
  fonts-liberation2 fonts-unifont libharfbuzz-bin fonts-ipamj-mincho
  # reference of the interpreter benchmark
  lua5.4 liblua5.4-dev libluajit-5.1-dev
  # zstd: speed reference of the archive packing benchmark
  libzstd-dev
  # MIDI: FluidSynth, the small General MIDI SoundFont the tests play, python3-mido as the
  # reference reader of MIDI file lengths
  libfluidsynth-dev timgm6mb-soundfont python3-mido
  # pixman: reference of the software blit and triangle tests and of the point-blit, blit and
  # shape benchmarks; Cairo: speed reference of the shape benchmarks
  libpixman-1-dev libcairo2-dev
  # libswscale (FFmpeg): speed reference of the YUV filter benchmark
  libswscale-dev
  # the platform movie players' stand-in (platform/mf): FFmpeg's demuxers and decoders; the
  # resampler comes with the movies' sound
  libavformat-dev libavcodec-dev libswresample-dev
  # the platform image loader's GIF and WebP decoders (giflib, libwebp with its demuxer and
  # muxer, which also write the test images)
  libgif-dev libwebp-dev
  # dwebp, which wrote the reference pixels of the WebP fixtures (tools/scripts/make_wic_corpus.sh)
  webp
  # libsamplerate: speed reference of the soft-sound resampling benchmark
  libsamplerate0-dev
  # the download command's transfers (WinINet's stand-in) over libcurl with OpenSSL; openssl
  # makes the certificates of the HTTPS tests
  libcurl4-openssl-dev openssl
  # time-zone rules: file times convert to local dates through localtime_r (tests use Asia/Tokyo)
  tzdata
  # xdg-open, which opens the debug window's saved log (ShellExecute's stand-in)
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
