#!/usr/bin/env bash
# Makes the media-framework decoder's test files once (ffmpeg); they are kept in the tree, so
# the tests need no encoder. Two seconds each at 48 kHz stereo: a.m4a (AAC) and a.wma (WMA 2)
# of two sweeping tones, a.flac of a 440 Hz tone; mixed.mp3 is one second of 660 Hz at 48 kHz
# followed by one second of 440 Hz at 44.1 kHz, two MP3 streams put one after the other.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sweep="aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*(900-200*t)*t):s=48000:d=2"
ffmpeg -loglevel error -y -f lavfi -i "$sweep" -c:a aac -b:a 96k a.m4a
ffmpeg -loglevel error -y -f lavfi -i "$sweep" -c:a wmav2 -b:a 64k a.wma
ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=2:sample_rate=48000 -ac 2 -c:a flac a.flac
ffmpeg -loglevel error -y -f lavfi -i sine=f=660:d=1:sample_rate=48000 -ac 2 -c:a libmp3lame -b:a 64k "$tmp/first.mp3"
ffmpeg -loglevel error -y -f lavfi -i sine=f=440:d=1:sample_rate=44100 -ac 2 -c:a libmp3lame -b:a 64k "$tmp/second.mp3"
cat "$tmp/first.mp3" "$tmp/second.mp3" > mixed.mp3
# free.mp3: the sweep as a free-format MP3 (no bit-rate index in its frame headers), 96 kb/s at
# 48 kHz, which only a decoder that finds each frame's length by the next sync can play (lame).
ffmpeg -loglevel error -y -f lavfi -i "$sweep" -c:a pcm_s16le "$tmp/sweep.wav"
lame --quiet --freeformat -b 96 --resample 48 "$tmp/sweep.wav" free.mp3
