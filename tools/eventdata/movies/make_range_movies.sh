#!/usr/bin/env bash
# Writes the fixtures of the movie colour run (odd sizes and the YUV range of each kind of
# movie) into this folder. Run by hand (the files are committed); needs ffmpeg with its
# libtheora and libx264 encoders. Each is ffmpeg's test picture at 10 fps for 1 s (10 frames,
# no sound), small enough to be checked in.
set -euo pipefail
cd "$(dirname "$0")"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
src() { echo "testsrc=size=$1:rate=10:duration=1"; }

# Theora of odd sizes: the colour planes are (w + 1) / 2 x (h + 1) / 2.
for size in 321x241 320x241 321x240; do
  ff -f lavfi -i "$(src "$size")" -pix_fmt yuv420p -c:v libtheora -q:v 7 -g 10 "odd_$size.ogv"
done
# H.264 in studio range (the usual) and in full range, marked as such in the stream.
ff -f lavfi -i "$(src 160x120)" -vf "scale=out_range=tv,format=yuv420p" -color_range tv \
  -c:v libx264 -preset veryfast -crf 12 -g 10 range_h264_tv.mp4
ff -f lavfi -i "$(src 160x120)" -vf "scale=out_range=pc,format=yuv420p" -color_range pc \
  -c:v libx264 -preset veryfast -crf 12 -g 10 range_h264_pc.mp4
# H.264 coded with BT.709's matrix and marked so in the stream (as HD video is), in studio and
# in full range: colour bars, whose saturated colours show a wrong matrix most, with a box
# moving along the bottom so that each frame differs.
bars="smptehdbars=size=160x120:rate=10:duration=1,drawbox=x=t*140:y=96:w=16:h=16:color=white:t=fill"
for range in tv pc; do
  ff -f lavfi -i "$bars" -vf "scale=out_color_matrix=bt709:out_range=$range,format=yuv420p" -color_range "$range" \
    -colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx264 -preset veryfast -crf 12 -g 10 \
    "range_h264_bt709_$range.mp4"
done
# Motion JPEG, full range by nature: 4:2:0 and 4:4:4.
ff -f lavfi -i "$(src 160x120)" -pix_fmt yuvj420p -c:v mjpeg -q:v 2 range_mjpeg420.avi
ff -f lavfi -i "$(src 160x120)" -pix_fmt yuvj444p -c:v mjpeg -q:v 2 range_mjpeg444.avi

for f in odd_*.ogv range_*; do echo "$f: $(stat -c %s "$f") bytes"; done
