/*
 * Builds save-file images in memory, going from a game snapshot to a body and from a body to a
 * finished file. SnapshotBody produces the body, and BodyWithScreenSection and MapSizeBody call it
 * and then patch the plain bytes. WriteSaveImage comes last: it puts a 20-byte header in front,
 * packs the body for layout 2 and up, computes the sums and only then passes the file to
 * DecodeDataFile, so edits to a body belong before it. RandomSaveImage stands apart and uses none
 * of this.
 */
#include "tools/savefixture/SaveFixture.h"

#include <lz4.h>

#include <cstring>
#include <algorithm>

#include "engine/core/replay/ReplayStream.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/SaveBuffer.h"
#include "engine/map/MapManager.h"
#include "engine/screen/ScreenStateSave.h"

namespace savefixture {

namespace {

// The result goes into two header bytes. With the default seed 0x42 (66, remainder 0) and x = 0 it
// is 7 * 66 + 17 = 479, or 0x1DF.
std::uint16_t Checksum(const std::vector<std::uint8_t>& plain, std::uint8_t seed) {
  // x is the XOR of everything after the header; the three formulas by seed mod 3.
  unsigned x = 0;
  for (std::size_t i = 20; i < plain.size(); ++i) x ^= plain[i];
  const unsigned s = seed;
  unsigned r = 0;
  if (s % 3 == 0) r = 7 * (x ^ s) + 17;
  // The swapped halves are not cut to eight bits: seed 0x19 gives 0x190 | 0x01 = 0x191, so the
  // high byte of the checksum depends on the seed too.
  if (s % 3 == 1) r = ((s * 16 | s / 16) ^ x ^ 0x55) + s;
  // The subtraction may pass below zero. Unsigned arithmetic wraps and the final cast keeps 16
  // bits: seed 2 with x = 49 gives 150 - 3 * 51 = -3, that is 0xFFFD, and then 0xFFFF after the
  // XOR.
  if (s % 3 == 2) r = (150 - 3 * (x ^ s)) ^ s;
  return static_cast<std::uint16_t>(r);
}

// Adds the bytes from the given offset on, modulo 256. Starting at 20 leaves out the header, so
// the sum can be stored there without changing itself.
std::uint8_t Sum(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  unsigned sum = 0;
  for (std::size_t i = from; i < bytes.size(); ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

// Stores the value little-endian over four existing bytes; the vector is not grown, so at + 4 must
// not exceed its size. The conversion to unsigned makes -1 come out as four 0xFF bytes.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> WriteSaveImage(int layout, const std::vector<std::uint8_t>& body, const FixtureKeys& keys) {
  // Header bytes that nothing below assigns keep the filler 0x11.
  std::vector<std::uint8_t> file(20, 0x11);
  file[6] = 'U';
  file[8] = static_cast<std::uint8_t>(layout);
  file[9] = keys.seed;
  if (layout == 0) {
    file.insert(file.end(), body.begin(), body.end());
    file[0] = keys.keys[0];
    file[3] = keys.keys[1];
    // Here the third key takes the place of the seed written above; this layout returns without
    // computing the 16-bit checksum, so the seed is not needed.
    file[9] = keys.keys[2];
    // The sum has to be taken before the scramble, since it covers the plain body.
    file[2] = Sum(file, 20);
    DecodeDataFile(file, 20, static_cast<std::int32_t>(file.size()), 3, keys.keys.data(), 0, nullptr, 1, "");
    return file;
  }
  // A separate unpacked copy serves the checksum, which covers the body as it was before
  // compression. It is copied before the keys are set, which makes no difference because Checksum
  // skips the first 20 bytes.
  std::vector<std::uint8_t> plain = file;
  // Leaves room for the two size words. They stay zero here, so they do not alter the XOR and the
  // checksum does not cover the sizes.
  if (layout >= 2) plain.resize(28, 0);
  plain.insert(plain.end(), body.begin(), body.end());
  const std::uint16_t checksum = Checksum(plain, keys.seed);
  if (layout >= 2) {
    // LZ4_compressBound gives the worst-case packed size, so incompressible bodies fit too. Only
    // the first n bytes are copied into the file below.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(body.size()))));
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), reinterpret_cast<char*>(packed.data()),
                                       static_cast<int>(body.size()), static_cast<int>(packed.size()));
    file.resize(28, 0);
    Put32(file, 20, static_cast<std::int32_t>(body.size()));
    Put32(file, 24, n);
    file.insert(file.end(), packed.begin(), packed.begin() + n);
  } else {
    file = plain;
  }
  file[0] = keys.keys[0];
  file[1] = keys.keys[1];
  file[5] = keys.keys[2];
  // Unlike the checksum, this sum runs over the file as stored: for layout 2 that means both size
  // words and the packed bytes. It must therefore follow their insertion and precede the scramble.
  file[3] = Sum(file, 20);
  file[4] = static_cast<std::uint8_t>(checksum >> 8);
  file[7] = static_cast<std::uint8_t>(checksum & 0xFF);
  DecodeDataFile(file, 20, static_cast<std::int32_t>(file.size()), 3, keys.keys.data(), 0, nullptr, 2, "");
  return file;
}

std::vector<std::uint8_t> SnapshotBody(engine::save::GameStateSnapshot& snapshot, const std::string& title,
                                       std::int32_t version) {
  // The same lambda runs twice, first to measure and then to write, so both passes go through the
  // same items in the same order. An item added for one pass only would make the measured size
  // wrong.
  auto pass = [&](SaveBuffer& save) {
    // Without this reset the writing pass would begin where measuring ended.
    save.position = 0;
    save.WriteByte(25);
    // The stored length counts the terminating NUL: the title "ab" is written as 3 followed by
    // three bytes.
    save.WriteInt16(static_cast<std::int16_t>(title.size() + 1));
    save.WriteBytes(title.c_str(), static_cast<std::int32_t>(title.size() + 1));
    save.WriteInt16(static_cast<std::int16_t>(version));
    // Set before the sections are written, so that their writers find the version that the body
    // declares.
    save.version = version;
    snapshot.WriteSections(save);
    engine::WriteReplayStream(save, nullptr);
    save.WriteByte(25);
  };
  SaveBuffer save;
  save.BeginMeasuring();
  pass(save);
  save.BeginWriting();
  pass(save);
  // The position after the second pass is the body's length; the buffer's own size is not relied
  // on.
  return std::vector<std::uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position);
}

namespace {

// Little-endian items appended to a byte vector.
struct Bytes {
  std::vector<std::uint8_t> out;
  void U8(std::uint8_t v) { out.push_back(v); }
  void I16(std::int16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> (8 * i)));
  }
  void I32(std::int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
  }
  // string16 and string32: the length with the terminating NUL, the text, the NUL.
  void S16(const std::string& t) {
    I16(static_cast<std::int16_t>(t.size() + 1));
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
  void S32(const std::string& t) {
    I32(static_cast<std::int32_t>(t.size() + 1));
    out.insert(out.end(), t.begin(), t.end());
    out.push_back(0);
  }
  // The count is the number of strings, without any terminator, so an empty list is just four zero
  // bytes.
  void S32List(const std::vector<std::string>& list) {
    I32(static_cast<std::int32_t>(list.size()));
    for (const std::string& t : list) S32(t);
  }
};

}  // namespace

// The values 5 and 6 become the list tag, 2, 5, 6.
std::vector<std::int32_t> TaggedValueList(const std::vector<std::int32_t>& values) {
  std::vector<std::int32_t> list = {engine::kSavedValuesTag, static_cast<std::int32_t>(values.size())};
  list.insert(list.end(), values.begin(), values.end());
  return list;
}

// The output carries no field names or offsets, so the sequence of calls and the width of each
// item are the format itself. Moving a line or swapping I16 for I32 shifts everything after it.
std::vector<std::uint8_t> ScreenSectionImage(const engine::ScreenState& s, const std::vector<std::int32_t>& integerList) {
  Bytes b;
  // Fixed part, offsets 0 to 186.
  b.U8(s.commandBytes[0]);
  b.U8(s.commandBytes[1]);
  b.I32(s.downloadWord);
  b.I32(s.commandWord);
  b.I32(s.sound.currentBgmIndex);
  b.I32(s.sound.currentBgsIndex);
  std::int32_t increment = 0;
  // Copies the four bytes as they lie; a plain assignment to an integer would convert the value
  // instead of keeping its bit pattern.
  std::memcpy(&increment, &s.frameIncrement, 4);
  b.I32(increment);
  b.I32(s.frameSkipLevel);
  b.I32(s.reservedWord);
  b.I32(s.messageX);
  b.I32(s.messageY);
  b.I32(s.choiceX);
  b.I32(s.choiceY);
  b.I32(s.decisionSound);
  b.I32(s.cursorSound);
  b.I32(s.cancelSound);
  b.I32(s.initialCursor);
  b.I16(s.toneR), b.I16(s.toneG), b.I16(s.toneB);
  b.I16(s.toneTargetR), b.I16(s.toneTargetG), b.I16(s.toneTargetB);
  b.I16(s.toneStartR), b.I16(s.toneStartG), b.I16(s.toneStartB);
  b.I16(s.toneCounter), b.I16(s.toneTotal);
  b.I16(s.flashR), b.I16(s.flashG), b.I16(s.flashB);
  b.I16(s.flashCounter), b.I16(s.flashTotal);
  b.I32(s.messageFontSize);
  for (std::int32_t w : s.panoramaFogWords) b.I32(w);
  b.U8(s.playerByte);
  b.I16(s.playerShort);
  b.I32(s.inputWords[0]), b.I32(s.inputWords[1]);
  b.I16(s.cursorX), b.I16(s.cursorYOffset);
  b.I16(s.textInputLayout[0]), b.I16(s.textInputLayout[1]);
  b.I32(s.messageSpeed);
  b.I32(s.textSpeed);
  b.I32(s.messageOpenDelay);
  b.U8(s.choiceFrameMode);
  b.I32(s.playerWord);
  b.I32(s.shadowDistance);
  b.I32(s.advanceMode);
  b.I32(s.applyWords[0]), b.I32(s.applyWords[1]);
  b.U8(s.applyByte);
  // Variable part, items 1 to 15.
  b.S32List(s.firstStrings);
  // This count is separate from the one inside a tagged list: three saved values are written as 5,
  // the tag, 3 and then the values.
  b.I32(static_cast<std::int32_t>(integerList.size()));
  for (std::int32_t v : integerList) b.I32(v);
  b.I32(s.cursorBlendMode), b.I32(s.panoramaWord), b.I32(s.fogWord);
  b.I32(s.interpreterWords[0]), b.I32(s.interpreterWords[1]);
  // Key words: first, fourth, second, fifth, third, sixth of the record order.
  const engine::KeyConfigWords& k = s.keyConfig;
  for (std::int32_t w : {k.keyboardKeys[0], k.padMasks[0], k.keyboardKeys[1], k.padMasks[1], k.keyboardKeys[2], k.padMasks[2]}) {
    b.I32(w);
  }
  b.I16(s.interpreterShort);
  b.S16(s.messageHead), b.S16(s.messageTail);
  b.I32(s.frameCounter);
  b.I32(s.sound.bgmMasterVolume), b.I32(s.sound.bgsMasterVolume), b.I32(s.sound.seMasterVolume);
  b.S16(s.sound.currentBgmName);
  b.I32(s.sound.currentBgmVolume), b.I32(s.sound.currentBgmTempo), b.I32(s.sound.currentBgmLoop);
  b.S16(s.sound.currentBgsName);
  b.I32(s.sound.currentBgsVolume), b.I32(s.sound.currentBgsTempo), b.I32(s.sound.currentBgsLoop);
  b.S16(s.panoramaFile), b.S16(s.fogFile);
  b.U8(s.mouseCursorVisible), b.U8(s.spriteByte);
  for (const std::string& t : s.commandStrings) b.S16(t);
  for (std::int32_t w : {s.spriteWord, s.textInputWord, s.moveRouteWord, s.rubyFontSize, s.tileAnimationWord, s.pictureWord,
                         s.fontThickness}) {
    b.I32(w);
  }
  for (std::int32_t w : s.mapWords) b.I32(w);
  b.U8(s.inputBytes[0]), b.U8(s.inputBytes[1]);
  b.I32(s.mapWord), b.I32(s.effectsOn), b.I32(s.stages[0].hueMode), b.I32(s.stages[1].hueMode);
  // The current values of both stages come before the start values of either, so this loop and the
  // next cannot be merged.
  for (const engine::ScreenFilterStage& f : s.stages) {
    for (std::int32_t w : {f.hue, f.saturation, f.brightness, f.blur, f.colourCounter, f.blurCounter}) b.I32(w);
  }
  for (const engine::ScreenFilterStage& f : s.stages) {
    for (std::int32_t w : {f.hueStart, f.saturationStart, f.brightnessStart, f.blurStart, f.colourTotal, f.blurTotal}) b.I32(w);
  }
  b.I32(s.mapLayerWord), b.I32(s.choiceMarginX), b.I32(s.choiceMarginY), b.I32(s.savedUiLanguage);
  b.S32(s.marginString);
  b.S32List(s.fontRequests);
  for (std::uint8_t f : s.displayFlags) b.U8(f);
  for (std::uint8_t f : s.keyFlags) b.U8(f);
  for (std::uint8_t f : s.twoFlags) b.U8(f);
  b.I32(s.flagWord);
  b.I32(static_cast<std::int32_t>(s.stringLists.size()));
  for (const std::vector<std::string>& list : s.stringLists) b.S32List(list);
  return b.out;
}

std::vector<std::uint8_t> BodyWithScreenSection(engine::save::GameStateSnapshot& snapshot, const std::string& title,
                                                const std::vector<std::uint8_t>& screenSection) {
  std::vector<std::uint8_t> body = SnapshotBody(snapshot, title);
  // The screen section follows the marker, the title, the version and the map section.
  auto measured = [](const auto& write) {
    SaveBuffer save;
    // Must equal the default version of SnapshotBody, which wrote the body above; otherwise the
    // measured lengths might not fit it.
    save.version = 146;
    save.BeginMeasuring();
    write(save);
    return static_cast<std::size_t>(save.position);
  };
  // The terms are the marker, the title's length word, the title, its NUL and the version. For the
  // title "ab" that is 1 + 2 + 2 + 1 + 2 = 8, plus the measured map section.
  const std::size_t start = 1 + 2 + title.size() + 1 + 2 +
                            measured([&](SaveBuffer& save) { snapshot.map.WriteMapStateToSave(save); });
  // Measures the section being removed, as the replacement may be longer or shorter.
  const std::size_t length = measured([&](SaveBuffer& save) { engine::WriteScreenStateToSave(save, snapshot.screen); });
  body.erase(body.begin() + static_cast<std::ptrdiff_t>(start), body.begin() + static_cast<std::ptrdiff_t>(start + length));
  body.insert(body.begin() + static_cast<std::ptrdiff_t>(start), screenSection.begin(), screenSection.end());
  return body;
}

std::vector<std::uint8_t> MapSizeBody(const std::string& title, std::int32_t width, std::int32_t height,
                                      bool noTiles) {
  engine::save::GameStateSnapshot snapshot;
  // Values no other section starts with, so the map section is found by them.
  constexpr std::int32_t kMapId = 0x3A5C7E01, kScrollX = 0x3A5C7E02, kScrollY = 0x3A5C7E03;
  snapshot.map.currentMapId = kMapId;
  snapshot.map.scrollX = kScrollX;
  snapshot.map.scrollY = kScrollY;
  snapshot.map.map.header.width = 1;
  snapshot.map.map.header.height = 1;
  snapshot.map.map.layers.assign(3, std::vector<std::vector<std::int32_t>>(1, std::vector<std::int32_t>(1, 7)));
  std::vector<std::uint8_t> body = SnapshotBody(snapshot, title);
  // The mark holds the three values in the order and byte form in which the search expects them to
  // stand in the body.
  std::vector<std::uint8_t> mark(12);
  Put32(mark, 0, kMapId);
  Put32(mark, 4, kScrollX);
  Put32(mark, 8, kScrollY);
  // 24 bytes cover the mark, width, height and first tile, so the three writes below stay inside
  // the body.
  for (std::size_t at = 0; at + 24 <= body.size(); ++at) {
    if (!std::equal(mark.begin(), mark.end(), body.begin() + static_cast<std::ptrdiff_t>(at))) continue;
    Put32(body, at + 12, width);
    Put32(body, at + 16, height);
    if (noTiles) Put32(body, at + 20, -1);
    return body;
  }
  // An empty body tells the caller that the mark was not found.
  return {};
}

std::vector<std::uint8_t> RandomSaveImage(std::uint32_t seed, std::size_t size, std::uint8_t layout) {
  // At least 21 bytes: the 20-byte header, which includes the layout byte at 8, and one byte after
  // it.
  std::vector<std::uint8_t> file(size < 21 ? 21 : size);
  // Shifts and XORs would keep a zero state at zero forever, so seed 0 is replaced and gives the
  // same file as seed 1.
  std::uint32_t x = seed ? seed : 1;
  for (std::uint8_t& b : file) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  // Set after the loop, which would otherwise overwrite it.
  file[8] = layout;
  return file;
}

}  // namespace savefixture
