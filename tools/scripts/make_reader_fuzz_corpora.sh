#!/usr/bin/env bash
# Writes the seed corpora of the sound, loop-text, MIDI and game-font fuzz targets with the
# test-data writers of tools/ (the sound decoders' target also replays the decoder tests' kept
# files). Run from the repository root; needs g++, libvorbisenc, libopus and, for the font,
# fontTools' subsetter (package python3-fonttools) and DejaVu Sans (package fonts-dejavu-core).
set -euo pipefail
sound=tests/ZeDodSource/Windows/ZdSoundConvertWin/fuzz_sound_decoders/corpus
loop=tests/ZeDodSource/ZdSound/fuzz_loop_text/corpus
smf=tests/platform/midi/fuzz_smf/corpus
font=tests/platform/fonts/fuzz_game_fonts/corpus
work=$(mktemp -d)
cat > "$work/gen.cpp" <<'EOF'
#include <string>
#include "tools/midi/SmfWriter.h"
#include "tools/sound/OggWriter.h"
#include "tools/sound/WaveWriter.h"
using namespace zdtools;
int main(int, char** argv) {
  const std::string sound = argv[1], loop = argv[2], smf = argv[3];
  // Short pieces: the loop tags of Ogg Vorbis and Opus, a WAVE sample chunk, float PCM.
  const std::vector<std::int16_t> mono = ToneSamples(8000, 1, 440, 800, 0.5);
  OggVorbisSpec vorbis;
  vorbis.Channels = 1;
  vorbis.Rate = 8000;
  vorbis.Quality = 0.0f;
  vorbis.Comments = OggLoopComments(100, 400);
  WriteFileBytes(sound + "/loop_tags.ogg", MakeOggVorbis(vorbis, mono));
  vorbis.Comments = {"LOOPSTART=99999999999", "LOOPLENGTH=-5", "TITLE=x"};
  WriteFileBytes(sound + "/odd_tags.ogg", MakeOggVorbis(vorbis, mono));
  WriteFileBytes(sound + "/opus.ogg", MakeOggOpus(1, ToneSamples(48000, 1, 440, 960, 0.5), OggLoopComments(10, 500)));
  WaveSpec looped;
  looped.Channels = 1;
  looped.Rate = 8000;
  looped.After = {MakeSampleChunk(10, 300)};
  WriteFileBytes(sound + "/sample_chunk.wav", MakeWave(looped, Pcm16Bytes(std::vector<std::int16_t>(mono.begin(), mono.begin() + 400))));
  // Loop texts in each encoding the reader knows.
  WriteFileBytes(loop + "/plain.txt", {'L','O','O','P','S','T','A','R','T','=','1','0','\r','\n','L','O','O','P','E','N','D','=','9','0','\r','\n'});
  WriteFileBytes(loop + "/length_utf8.txt", {0xEF,0xBB,0xBF,'L','O','O','P','S','T','A','R','T','=','5','\n','L','O','O','P','L','E','N','G','T','H','=','2','0','\n'});
  std::vector<std::uint8_t> utf16 = {0xFF, 0xFE};
  for (char c : std::string("LOOPSTART=1\r\nLOOPEND=2\r\n")) { utf16.push_back(static_cast<std::uint8_t>(c)); utf16.push_back(0); }
  WriteFileBytes(loop + "/utf16.txt", utf16);
  // Songs: one note; two tracks with tempo changes, running status and a system exclusive.
  WriteFileBytes(smf + "/one_note.mid", MakeSingleNoteSmf(60, 500));
  SmfWriter song(1, 96);
  const int conductor = song.AddTrack(), notes = song.AddTrack();
  song.Tempo(conductor, 0, 500000);
  song.Tempo(conductor, 192, 250000);
  song.Program(notes, 0, 0, 5);
  song.Raw(notes, 10, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  song.Note(notes, 20, 0, 64, 100, 50);
  song.Note(notes, 30, 9, 36, 90, 10);
  song.Controller(notes, 40, 0, 7, 90);
  WriteFileBytes(smf + "/two_tracks.mid", song.Bytes());
}
EOF
g++ -std=c++20 -I. "$work/gen.cpp" tools/midi/SmfWriter.cpp tools/sound/OggWriter.cpp tools/sound/WaveWriter.cpp \
    -o "$work/gen" -lvorbisenc -lvorbis -logg -lopus
mkdir -p "$sound" "$loop" "$smf" "$font"
"$work/gen" "$sound" "$loop" "$smf"
# A game font: DejaVu Sans cut down to a few glyphs.
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf --text="Ag" --output-file="$font/dejavu_subset.ttf"
rm -rf "$work"
