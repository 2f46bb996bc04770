#!/usr/bin/env bash
# Makes the decoder test files once (lame, sox, ffmpeg, mpg123, ffprobe); they are kept in the
# tree, so the tests need none of these tools. References.inc holds, per file, the frame count
# ffprobe finds and the size and FNV-1a 64 hash of `mpg123 --no-gapless -s`'s output; the
# *.ref.raw files are sox's 16-bit decodes of the compressed WAVE files.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -c 2 "$tmp/tone44.wav" synth 0.5 sine 440 sine 660 gain -3
sox -n -r 48000 -c 2 "$tmp/tone48.wav" synth 0.3 sine 330 gain -3
sox -n -r 8000 -c 1 "$tmp/tone8k.wav" synth 0.5 sine 500 gain -3
sox -n -r 8000 -c 2 "$tmp/tone8k2.wav" synth 0.5 sine 500 sine 700 gain -3
lame --quiet -t -b 128 "$tmp/tone44.wav" mpeg1-128.mp3
lame --quiet -t --resample 22.05 -b 32 "$tmp/tone44.wav" mpeg2-22k.mp3
lame --quiet -t --resample 11.025 -b 16 "$tmp/tone44.wav" mpeg25-11k.mp3
lame --quiet -t -V 5 "$tmp/tone44.wav" vbr.mp3
lame --quiet -t -b 64 --id3v2-only --tt "Decoder test" "$tmp/tone44.wav" id3v23.mp3
lame --quiet -t -b 64 --id3v1-only --tt "Decoder test" "$tmp/tone44.wav" id3v1.mp3
ffmpeg -loglevel error -y -i "$tmp/tone44.wav" -c:a mp2 -b:a 128k -f mp2 layer2.mp2
lame --quiet -t -b 128 "$tmp/tone48.wav" "$tmp/part48.mp3"
# Three seconds of music with the loop-start comment the engine's sound manager reads.
sox -n -r 44100 -c 2 "$tmp/music.wav" synth 3 sine 300-900 sine 500 gain -6
lame --quiet -t -b 128 --id3v2-only --id3v2-latin1 --tc "LOOPSTART=44100" "$tmp/music.wav" loop-music.mp3
cat "$tmp/part48.mp3" mpeg1-128.mp3 > mixed-rate.mp3
# An ID3v2.4 tag with a footer (flag 0x10): header, a 30-byte payload, the "3DI" footer.
python3 - "$tmp" <<'PY'
import sys
payload = b'TIT2' + (16).to_bytes(4, 'big') + b'\0\0' + b'\x03Decoder test 24' + b'\0' * 4
assert len(payload) == 30
size = bytes([0, 0, 0, len(payload)])
tag = b'ID3\x04\x00\x10' + size + payload + b'3DI\x04\x00\x10' + size
audio = open('id3v1.mp3', 'rb').read()[:-128]
open('id3v24-footer.mp3', 'wb').write(tag + audio)
open('junk-after.mp3', 'wb').write(audio + bytes((i * 7 + 1) % 200 for i in range(300)))
PY
sox "$tmp/tone8k.wav" -e ms-adpcm ms-adpcm.wav
sox "$tmp/tone8k2.wav" -e ima-adpcm ima-adpcm.wav
sox "$tmp/tone8k.wav" -e a-law alaw.wav
sox "$tmp/tone8k2.wav" -e u-law ulaw.wav
sox -n -r 8000 -c 2 -b 24 pcm24.wav synth 0.25 sine 500 sine 700 gain -3
sox -n -r 8000 -c 6 -b 16 pcm6ch.wav synth 0.25 sine 500 gain -3
for f in ms-adpcm ima-adpcm alaw ulaw pcm24 pcm6ch; do
  sox "$f.wav" -e signed -b 16 -t raw "$f.ref.raw"
done
{
  for f in mpeg1-128.mp3 mpeg2-22k.mp3 mpeg25-11k.mp3 vbr.mp3 id3v23.mp3 id3v1.mp3 id3v24-footer.mp3 layer2.mp2 junk-after.mp3; do
    frames=$(ffprobe -v error -count_packets -select_streams a:0 -show_entries stream=nb_read_packets -of csv=p=0 "$f")
    mpg123 -q --no-gapless -s "$f" > "$tmp/out.raw"
    read -r size hash < <(python3 -c '
import sys
d = open(sys.argv[1], "rb").read()
h = 0xcbf29ce484222325
for b in d:
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print(len(d), hex(h))' "$tmp/out.raw")
    echo "{\"$f\", $frames, $size, ${hash}ull},"
  done
} > References.inc
