#!/usr/bin/env bash
# Writes the GIF and WebP fixtures (the seed corpus of the decoders' fuzz target, which the
# loader tests read too) with the test-image writers (giflib's and libwebp's own encoders).
# Run from the repository root.
set -euo pipefail
out=tests/ZeDodSource/Windows/ZdBaseImageWin/fuzz_wic_decoders/corpus
work=$(mktemp -d)
cat > "$work/gen.cpp" <<'EOF'
#include <fstream>
#include "tools/wicimages/WicTestImages.h"
using namespace zd_tools;
static void Save(const char* n, const Bytes& b) { std::ofstream(n, std::ios::binary).write((const char*)b.data(), b.size()); }
int main() {
  std::vector<GifColour> pal = {{0,0,0},{255,0,0},{0,255,0},{0,0,255}};
  std::vector<uint8_t> idx; for (int i = 0; i < 8*6; ++i) idx.push_back(i % 4);
  Save("plain.gif", MakeGif(8, 6, pal, {{idx, {}, -1}}, false));
  Save("keyed_interlaced.gif", MakeGif(8, 6, pal, {{idx, {}, 2}}, true));
  Save("local_two_frames.gif", MakeGif(8, 6, pal, {{idx, {{9,9,9},{200,100,50},{30,60,90},{250,250,5}}, -1}, {idx, {}, 1}}, false));
  std::vector<uint8_t> bgr(5*3*3, 90), bgra; for (int i = 0; i < 6*4; ++i) { bgra.insert(bgra.end(), {uint8_t(i*9), 20, 200, uint8_t(40+i)}); }
  Save("lossy.webp", MakeLossyWebp(bgr, 5, 3, 70));
  Save("lossless_alpha.webp", MakeLosslessWebp(bgra, 6, 4));
  Save("animated.webp", MakeAnimatedWebp({bgra, std::vector<uint8_t>(bgra.rbegin(), bgra.rend())}, 6, 4));
}
EOF
g++ -std=c++20 -I. "$work/gen.cpp" tools/wicimages/WicTestImages.cpp -o "$work/gen" -lgif -lwebp -lwebpmux
mkdir -p "$out"
(cd "$out" && "$work/gen")
rm -rf "$work"
# Reference pixels of the still WebP files beside them in the tests' data folder: libwebp's own
# command-line decoder (package webp).
data=tests/ZeDodSource/Windows/ZdBaseImageWin/data
mkdir -p "$data"
for f in lossy lossless_alpha; do dwebp -quiet -pam "$out/$f.webp" -o "$data/$f.pam"; done
