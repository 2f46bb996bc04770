#!/usr/bin/env bash
# Writes the movie fixtures of the movie picture tests and of make_movie_game into this
# folder. Run by hand (the files are committed); needs ffmpeg with its libtheora and libvorbis
# encoders. Also writes title_loop.framecrc, ffmpeg's own checksums of the decoded frames,
# which the tests check their libtheora decode against.
set -euo pipefail
cd "$(dirname "$0")"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# Two chirps (left rising, right falling) at 48 kHz: the sound needs no resampling and lines
# up with a recording at exactly one offset.
chirp() { echo "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*(900-200*t)*t):s=48000:d=$1"; }

# 160 x 120, 10 fps, 3 s: 30 frames, a keyframe every 10; the sound as long as the video.
ff -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "$(chirp 3)" -t 3 -pix_fmt yuv420p \
  -c:v libtheora -q:v 6 -g 10 -c:a libvorbis -q:a 2 -ac 2 title_loop.ogv
ff -i title_loop.ogv -map 0:v -f framecrc -pix_fmt yuv420p title_loop.framecrc

# The same picture at 64 x 24 for 1 s, without sound: the alpha movie (colour left, alpha
# right half) that the tests fill in themselves.
ff -f lavfi -i testsrc=size=64x24:rate=10 -t 1 -pix_fmt yuv420p -c:v libtheora -q:v 6 -g 10 alpha.ogv

# A 3 s video whose sound runs 4 s: the sound is the longer and loops by itself.
ff -f lavfi -i testsrc=size=160x120:rate=10:duration=3 -f lavfi -i "$(chirp 4)" -pix_fmt yuv420p \
  -c:v libtheora -q:v 6 -g 10 -c:a libvorbis -q:a 2 -ac 2 long.ogv

for f in title_loop.ogv alpha.ogv long.ogv; do echo "$f: $(stat -c %s "$f") bytes"; done
