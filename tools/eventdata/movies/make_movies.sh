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

# The platform players' fixtures (ffmpeg's own encoders): 64 x 48, 3 s with the same chirp.
# MPEG-4 Part 2 in MP4 with AAC, a keyframe every 10 frames; Motion JPEG (4:4:4, full range)
# in AVI with MP3; MPEG-1 video at 25 fps in an MPEG program stream with MP2.
ff -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "$(chirp 3)" -t 3 -pix_fmt yuv420p \
  -c:v mpeg4 -g 10 -c:a aac tiny.mp4
# (The AVI muxer would shift every stream by the MP3 encoder's delay and leave an empty video
# frame at 0.1 s; with the shift off the video keeps its 30 frames at 0.0 .. 2.9 s.)
ff -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i "$(chirp 3)" -t 3 \
  -c:v mjpeg -q:v 20 -c:a libmp3lame -b:a 48k -avoid_negative_ts disabled tiny.avi
ff -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "$(chirp 3)" -t 3 -pix_fmt yuv420p \
  -c:v mpeg1video -b:v 200k -c:a mp2 -b:a 64k tiny.mpg
# MPEG-1 at 1500 kb/s with a keyframe every 12 frames in a program stream, 352 x 288, 2 s:
# its first decode time lies a frame before its first presentation time, so a seek to the
# start by presentation time lands past the first keyframe.
ff -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "$(chirp 2)" -t 2 -c:v mpeg1video -b:v 1500k -g 12 \
  -c:a mp2 -b:a 64k gop12.mpg
# The movie of make_movie_game for the platform path: title_loop.ogv's picture in MPEG-4.
ff -f lavfi -i testsrc=size=160x120:rate=10 -f lavfi -i "$(chirp 3)" -t 3 -pix_fmt yuv420p \
  -c:v mpeg4 -q:v 6 -g 10 -c:a aac -b:a 64k title_loop.mp4
# tiny.mp4 cut to half its size: its index (written last) is gone.
head -c $(($(stat -c %s tiny.mp4) / 2)) tiny.mp4 > cut.mp4

for f in tiny.mp4 tiny.avi tiny.mpg gop12.mpg title_loop.mp4 cut.mp4; do echo "$f: $(stat -c %s "$f") bytes"; done
