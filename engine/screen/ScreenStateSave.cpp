/*
 * Turns a ScreenState into a run of unlabelled values in a save buffer and fills one from such a
 * run. The writer and the reader walk the same items in the same order, with the same widths and
 * version thresholds, so a change on one side needs its twin on the other or everything after it
 * is read from the wrong place. Small helpers handle counted lists, texts and the filter words.
 * The reader stops at the first failed read, having already stored the fields before it. Effects
 * outside the record happen only when the record read is the running one.
 */
#include "engine/screen/ScreenStateSave.h"

#include <algorithm>
#include <cstring>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"

namespace engine {
namespace {

// The first two are the System DB types whose row counts SavedSoundId checks against; the third is
// what it answers for an id outside the accepted range, for both types.
constexpr std::int32_t kMusicType = 1;
constexpr std::int32_t kSoundType = 2;
constexpr std::int32_t kNoMusic = -3;
// A string16 holds its length in an int16: longer texts are cut to fit.
constexpr std::size_t kMaxShortText = 32766;

// Key-configuration words in their saved order (first, fourth, second, fifth, third, sixth).
constexpr int kSavedKeyOrder[6] = {0, 3, 1, 4, 2, 5};

// A key word as a save holds it: a keyboard KeyCode (record words 0..2) of 100..355, or a pad
// mask (words 3..5) of one button bit. Saves that never held the words hold 0 there.
bool KeyWordValid(int word, std::int32_t value) {
  // Range test for the keyboard words: 100 and 355 pass, 99 and 356 do not.
  if (word < 3) return value >= 100 && value <= 355;
  for (int button = 0; button < 20; ++button) {
    // The accepted masks run from 0x10 (button 0) to 0x800000 (button 19). The comparison is for
    // equality, so 0 and a mask with two bits, such as 0x30, are refused.
    if (static_cast<std::uint32_t>(value) == (0x10u << button)) return true;
  }
  return false;
}

// The integer list: tag, count, the values of the listed kinds.
void WriteSavedValues(SaveBuffer& save, const ScreenState& s) {
  // The leading number counts the tag and the inner count as well as the values: with 28 kinds it
  // is 30. The reader takes it with ReadCount and loads that many words as one plain list before
  // looking for the tag.
  save.WriteInt32(static_cast<std::int32_t>(kSavedListKinds.size() + 2));
  save.WriteInt32(kSavedValuesTag);
  save.WriteInt32(static_cast<std::int32_t>(kSavedListKinds.size()));
  for (std::int32_t kind : kSavedListKinds) save.WriteInt32(s.GameStateValue(kind));
}

// A tagged list gives its values to the kinds (as many as its count says); another list is
// kept as read and gives nothing.
void ApplySavedValues(const std::vector<std::int32_t>& list, ScreenState& s) {
  // At least two words are needed before the tag and the count can be looked at; an empty list
  // therefore lands here too and simply empties integerList.
  if (list.size() < 2 || list[0] != kSavedValuesTag) {
    s.integerList = list;
    return;
  }
  s.integerList.clear();
  // The smallest of three limits wins: the count the list claims (a negative one becomes 0), the
  // words really present after the two leading ones, and the kinds known here. A list of 12 words
  // claiming 28 values gives 10, and the remaining kinds keep their current values.
  const std::size_t count = std::min({static_cast<std::size_t>(std::max(list[1], 0)), list.size() - 2,
                                      kSavedListKinds.size()});
  // Values are matched to kinds by position alone, so a new kind belongs at the end of
  // kSavedListKinds; one inserted in the middle would shift the values of older lists onto the
  // wrong kinds.
  for (std::size_t i = 0; i < count; ++i) s.SetGameStateValue(kSavedListKinds[i], list[i + 2]);
}

// Lets an id through only when it is a row below the last ten of its type. With 50 rows, 0 to 39
// are kept while 40, 49 and -1 become -3; a type with ten rows or fewer, or a negative count,
// keeps none.
std::int32_t SavedSoundId(std::int32_t id, std::int32_t type) {
  const std::int32_t count = GetSystemDatabase().GetDatabaseDataCount(type);
  if (count < 0 || id < 0 || id >= count - 10) return kNoMusic;
  return id;
}

void WriteShortText(SaveBuffer& save, const std::string& text) {
  // Copying through c_str ends the text at its first zero byte, so the stored length and the
  // terminator agree.
  std::string stored(text.c_str());
  if (stored.size() > kMaxShortText) stored.resize(kMaxShortText);
  // The length includes the terminator: "abc" is stored as 4 followed by four bytes, and an empty
  // text as 1 followed by a zero byte. At the longest, 32766 + 1 = 32767 still fits the int16.
  save.WriteInt16(static_cast<std::int16_t>(stored.size() + 1));
  save.WriteBytes(stored.c_str(), static_cast<std::int32_t>(stored.size() + 1));
}

// A saved text of an int16 (short) or int32 length, converted as the save's text form asks.
bool ReadText(SaveBuffer& save, bool shortLength, std::string& out) {
  std::int32_t length = 0;
  if (shortLength) {
    std::int16_t n = 0;
    if (!save.ReadInt16(n)) return false;
    length = n;
  } else if (!save.ReadInt32(length)) {
    return false;
  }
  // A negative length is reported through the overflow flag, just as ReadCount does for a bad
  // count, so the caller sees one kind of failure.
  if (length < 0) {
    save.overflow = 1;
    return false;
  }
  std::string value;
  if (!save.TakeText(length, value)) return false;
  DataServices& services = GetDataServices();
  // Text not stored as UTF-8 is converted from the encoding of the game's locale first, so the
  // escape-code step after it works on UTF-8. The caller's string is replaced only at the end; a
  // failed read leaves it as it was.
  if (!save.textIsUtf8) value = services.codedTextToUtf8(value, GameLocaleName());
  if (save.version < 125) value = services.convertOldEscapeCodes(value);
  out = std::move(value);
  return true;
}

// A count that must be able to fit in the remaining bytes (each item takes at least 4).
bool ReadCount(SaveBuffer& save, std::int32_t& count) {
  if (!save.ReadInt32(count)) return false;
  // This check comes before the callers size their vectors, so a damaged count cannot ask for a
  // huge allocation. The product is taken in 64 bits because a count such as 0x40000000 times 4
  // would not fit in 32.
  if (count < 0 || !save.Bounds(static_cast<std::int64_t>(count) * 4)) {
    save.overflow = 1;
    return false;
  }
  return true;
}

bool ReadTextList(SaveBuffer& save, std::vector<std::string>& list) {
  std::int32_t n = 0;
  if (!ReadCount(save, n)) return false;
  // Entries go into a local list that replaces the caller's only when all of them were read; a
  // list cut short leaves the old one whole.
  std::vector<std::string> read(static_cast<std::size_t>(n));
  for (std::string& s : read) {
    if (!ReadText(save, false, s)) return false;
  }
  list = std::move(read);
  return true;
}

// Entries must carry an int32 length, since ReadTextList reads them back with the long form of
// ReadText, unlike the int16 texts of WriteShortText.
void WriteTextList(SaveBuffer& save, const std::vector<std::string>& list) {
  save.WriteInt32(static_cast<std::int32_t>(list.size()));
  for (const std::string& s : list) save.WriteString(s);
}

// The 24 filter words: values and counters of both stages, then starts and totals.
template <typename Io>
bool FilterWords(ScreenFilterStage (&stages)[2], Io io) {
  // Writing and reading share this walk, with io either storing or loading the word, so the order
  // cannot drift between them. It stops at the first io that answers false. The hue modes are not
  // part of it; both callers handle them just before.
  for (ScreenFilterStage& f : stages) {
    for (std::int32_t* v : {&f.hue, &f.saturation, &f.brightness, &f.blur, &f.colourCounter, &f.blurCounter}) {
      if (!io(*v)) return false;
    }
  }
  // The second loop is separate because the starts and totals of both stages follow the current
  // values of both: 2 x 6 words, then 2 x 6 again. Merging the loops would change the saved
  // layout.
  for (ScreenFilterStage& f : stages) {
    for (std::int32_t* v : {&f.hueStart, &f.saturationStart, &f.brightnessStart, &f.blurStart, &f.colourTotal, &f.blurTotal}) {
      if (!io(*v)) return false;
    }
  }
  return true;
}

}  // namespace

bool IsSavedListKind(std::int32_t kind) {
  return std::find(kSavedListKinds.begin(), kSavedListKinds.end(), kind) != kSavedListKinds.end();
}

// Everything up to playerWord is written for any version; later items are each guarded by the
// version that introduced them. A new item needs a guard here and the same threshold in
// ReadScreenStateFromSave.
int WriteScreenStateToSave(SaveBuffer& save, const ScreenState& s) {
  // The items of the buffer's save version (0: the newest, every item).
  auto from = [&](std::int32_t version) { return save.version == 0 || save.version >= version; };
  save.WriteByte(s.commandBytes[0]);
  save.WriteByte(s.commandBytes[1]);
  save.WriteInt32(s.downloadWord);
  save.WriteInt32(s.commandWord);
  // The ids are filtered on the way out only; the reader stores whatever number it finds, -3
  // included.
  save.WriteInt32(SavedSoundId(s.sound.currentBgmIndex, kMusicType));
  save.WriteInt32(SavedSoundId(s.sound.currentBgsIndex, kSoundType));
  std::int32_t incrementBits = 0;
  // The float is stored as its raw bits, so 1.0f becomes the word 0x3F800000; memcpy takes them
  // without a numeric conversion, which would lose the fraction.
  std::memcpy(&incrementBits, &s.frameIncrement, 4);
  save.WriteInt32(incrementBits);
  save.WriteInt32(s.frameSkipLevel);
  for (std::int32_t v : {s.reservedWord, s.messageX, s.messageY, s.choiceX, s.choiceY, s.decisionSound, s.cursorSound,
                         s.cancelSound, s.initialCursor}) {
    save.WriteInt32(v);
  }
  for (std::int16_t v : {s.toneR, s.toneG, s.toneB, s.toneTargetR, s.toneTargetG, s.toneTargetB, s.toneStartR, s.toneStartG,
                         s.toneStartB, s.toneCounter, s.toneTotal, s.flashR, s.flashG, s.flashB, s.flashCounter,
                         s.flashTotal}) {
    save.WriteInt16(v);
  }
  save.WriteInt32(s.messageFontSize);
  for (std::int32_t v : s.panoramaFogWords) save.WriteInt32(v);
  save.WriteByte(s.playerByte);
  save.WriteInt16(s.playerShort);
  for (std::int32_t v : s.inputWords) save.WriteInt32(v);
  save.WriteInt16(s.cursorX);
  save.WriteInt16(s.cursorYOffset);
  for (std::int16_t v : s.textInputLayout) save.WriteInt16(v);
  save.WriteInt32(s.messageSpeed);
  save.WriteInt32(s.textSpeed);
  save.WriteInt32(s.messageOpenDelay);
  save.WriteByte(s.choiceFrameMode);
  // A filler word that the reader skips under the same condition. Version 96 has this word, 97 has
  // neither it nor the pair below, and 98 has the pair.
  if (save.version != 0 && save.version <= 96) save.WriteInt32(0);
  save.WriteInt32(s.playerWord);
  if (from(98)) {
    save.WriteInt32(s.shadowDistance);
    save.WriteInt32(s.advanceMode);
  }
  if (from(100)) {
    for (std::int32_t v : s.applyWords) save.WriteInt32(v);
    save.WriteByte(s.applyByte);
    // Variable part.
    WriteTextList(save, s.firstStrings);
    WriteSavedValues(save, s);
    for (std::int32_t v : {s.cursorBlendMode, s.panoramaWord, s.fogWord, s.interpreterWords[0], s.interpreterWords[1]}) {
      save.WriteInt32(v);
    }
  }
  if (from(101)) {
    // The order alternates keyboard and pad words: 0, 3, 1, 4, 2, 5. The reader uses the same
    // table, so each value returns to its own word.
    for (int k : kSavedKeyOrder) save.WriteInt32(s.keyConfig.Word(k));
  }
  if (from(102)) save.WriteInt16(s.interpreterShort);
  if (from(103)) {
    WriteShortText(save, s.messageHead);
    WriteShortText(save, s.messageTail);
  }
  if (from(104)) save.WriteInt32(s.frameCounter);
  if (from(106)) {
    for (std::int32_t v : {s.sound.bgmMasterVolume, s.sound.bgsMasterVolume, s.sound.seMasterVolume}) save.WriteInt32(v);
  }
  if (from(108)) {
    // The BGM's and the BGS's name, volume, tempo and loop.
    const SoundScreenState& m = s.sound;
    WriteShortText(save, m.currentBgmName);
    for (std::int32_t v : {m.currentBgmVolume, m.currentBgmTempo, m.currentBgmLoop}) save.WriteInt32(v);
    WriteShortText(save, m.currentBgsName);
    for (std::int32_t v : {m.currentBgsVolume, m.currentBgsTempo, m.currentBgsLoop}) save.WriteInt32(v);
  }
  if (from(109)) {
    WriteShortText(save, s.panoramaFile);
    WriteShortText(save, s.fogFile);
    save.WriteByte(s.mouseCursorVisible);
  }
  if (from(110)) save.WriteByte(s.spriteByte);
  if (from(119)) {
    for (const std::string& t : s.commandStrings) WriteShortText(save, t);
  }
  // Each pair holds the first version that stores the word, in stream order. Version 123 writes
  // the first two and stops there; the reader's table has to list the same pairs in the same
  // order.
  const std::pair<int, std::int32_t> displayWords[] = {
      {121, s.spriteWord}, {122, s.textInputWord}, {124, s.moveRouteWord}, {126, s.rubyFontSize}, {128, s.tileAnimationWord}};
  for (const auto& [version, value] : displayWords) {
    if (from(version)) save.WriteInt32(value);
  }
  if (from(129)) {
    save.WriteInt32(s.pictureWord);
    save.WriteInt32(s.fontThickness);
  }
  // The six map words joined in three steps: version 130 stores one, 131 two, and 132 or later all
  // six.
  if (from(130)) save.WriteInt32(s.mapWords[0]);
  if (from(131)) save.WriteInt32(s.mapWords[1]);
  if (from(132)) {
    for (std::size_t k = 2; k < s.mapWords.size(); ++k) save.WriteInt32(s.mapWords[k]);
  }
  if (from(134)) save.WriteByte(s.inputBytes[0]);
  if (from(136)) save.WriteByte(s.inputBytes[1]);
  if (from(137)) {
    save.WriteInt32(s.mapWord);
    save.WriteInt32(s.effectsOn);
    save.WriteInt32(s.stages[0].hueMode);
    save.WriteInt32(s.stages[1].hueMode);
    // FilterWords takes its stages by non-const reference so that it can also load them; the
    // record is const here, hence the copy.
    ScreenFilterStage stages[2] = {s.stages[0], s.stages[1]};
    FilterWords(stages, [&](std::int32_t& v) {
      save.WriteInt32(v);
      return true;
    });
  }
  if (from(138)) {
    for (std::int32_t v : {s.mapLayerWord, s.choiceMarginX, s.choiceMarginY, s.savedUiLanguage}) save.WriteInt32(v);
    save.WriteString(s.marginString);
    WriteTextList(save, s.fontRequests);
  }
  if (from(141)) {
    // The three arrays are written with no count, 14 + 256 + 2 bytes, and read back by their sizes
    // in the record. Resizing one of them changes the layout of existing saves.
    save.WriteBytes(s.displayFlags.data(), static_cast<std::int32_t>(s.displayFlags.size()));
    save.WriteBytes(s.keyFlags.data(), static_cast<std::int32_t>(s.keyFlags.size()));
    save.WriteBytes(s.twoFlags.data(), static_cast<std::int32_t>(s.twoFlags.size()));
  }
  if (from(142)) save.WriteInt32(s.flagWord);
  if (from(146)) {
    // A nested list: the number of lists, then each list with its own count and texts.
    save.WriteInt32(static_cast<std::int32_t>(s.stringLists.size()));
    for (const std::vector<std::string>& list : s.stringLists) WriteTextList(save, list);
  }
  return 1;
}

bool ReadScreenStateFromSave(SaveBuffer& save, ScreenState& s) {
  // 0: a buffer of the newest version.
  const std::int32_t v = save.version == 0 ? 0x7FFFFFFF : save.version;
  auto i32 = [&](std::int32_t& out) { return save.ReadInt32(out); };
  auto i16 = [&](std::int16_t& out) { return save.ReadInt16(out); };
  auto u8 = [&](std::uint8_t& out) { return save.ReadByte(out); };
  std::int32_t skipped = 0;
  // The pointer, the effect graph and the UI language belong to the running game: a record
  // read for a save's snapshot (a peek at one variable) leaves them alone.
  const bool running = &s == &TheScreenState();

  if (!u8(s.commandBytes[0]) || !u8(s.commandBytes[1]) || !i32(s.downloadWord) || !i32(s.commandWord) ||
      !i32(s.sound.currentBgmIndex) || !i32(s.sound.currentBgsIndex)) {
    return false;
  }
  // The draw increment and the frame-skip level are the installation's (Game.ini).
  if (!i32(skipped) || !i32(skipped)) return false;
  for (std::int32_t* p : {&s.reservedWord, &s.messageX, &s.messageY, &s.choiceX, &s.choiceY, &s.decisionSound,
                          &s.cursorSound, &s.cancelSound, &s.initialCursor}) {
    if (!i32(*p)) return false;
  }
  for (std::int16_t* p : {&s.toneR, &s.toneG, &s.toneB, &s.toneTargetR, &s.toneTargetG, &s.toneTargetB, &s.toneStartR,
                          &s.toneStartG, &s.toneStartB, &s.toneCounter, &s.toneTotal, &s.flashR, &s.flashG, &s.flashB,
                          &s.flashCounter, &s.flashTotal}) {
    if (!i16(*p)) return false;
  }
  if (!i32(s.messageFontSize)) return false;
  for (std::int32_t& p : s.panoramaFogWords) {
    if (!i32(p)) return false;
  }
  if (!u8(s.playerByte) || !i16(s.playerShort) || !i32(s.inputWords[0]) || !i32(s.inputWords[1]) || !i16(s.cursorX) ||
      !i16(s.cursorYOffset) || !i16(s.textInputLayout[0]) || !i16(s.textInputLayout[1]) || !i32(s.messageSpeed) ||
      !i32(s.textSpeed) || !i32(s.messageOpenDelay) || !u8(s.choiceFrameMode)) {
    return false;
  }
  if (v <= 96 && !i32(skipped)) return false;
  if (!i32(s.playerWord)) return false;
  if (v >= 98 && (!i32(s.shadowDistance) || !i32(s.advanceMode))) return false;
  if (v >= 100) {
    if (!i32(s.applyWords[0]) || !i32(s.applyWords[1]) || !u8(s.applyByte)) return false;
    if (!ReadTextList(save, s.firstStrings)) return false;
    std::int32_t m = 0;
    if (!ReadCount(save, m)) return false;
    // The words are all read before any is applied, so a list cut short changes no system value.
    std::vector<std::int32_t> list(static_cast<std::size_t>(m));
    for (std::int32_t& x : list) {
      if (!i32(x)) return false;
    }
    ApplySavedValues(list, s);
    for (std::int32_t* p : {&s.cursorBlendMode, &s.panoramaWord, &s.fogWord, &s.interpreterWords[0], &s.interpreterWords[1]}) {
      if (!i32(*p)) return false;
    }
  }
  if (v >= 101) {
    // A fresh set of key words supplies the replacement for each one that fails KeyWordValid. A
    // saved 0 thus becomes the default of that same word, while its valid neighbours are kept.
    const KeyConfigWords defaults;
    for (int k : kSavedKeyOrder) {
      std::int32_t word = 0;
      if (!i32(word)) return false;
      s.keyConfig.Word(k) = KeyWordValid(k, word) ? word : defaults.Word(k);
    }
  }
  if (v >= 102 && !i16(s.interpreterShort)) return false;
  if (v >= 103 && (!ReadText(save, true, s.messageHead) || !ReadText(save, true, s.messageTail))) return false;
  if (v >= 104 && !i32(s.frameCounter)) return false;
  if (v >= 106) {
    for (std::int32_t* p : {&s.sound.bgmMasterVolume, &s.sound.bgsMasterVolume, &s.sound.seMasterVolume}) {
      if (!i32(*p)) return false;
    }
  }
  if (v >= 108) {
    SoundScreenState& m = s.sound;
    if (!ReadText(save, true, m.currentBgmName) || !i32(m.currentBgmVolume) || !i32(m.currentBgmTempo) ||
        !i32(m.currentBgmLoop) || !ReadText(save, true, m.currentBgsName) || !i32(m.currentBgsVolume) ||
        !i32(m.currentBgsTempo) || !i32(m.currentBgsLoop)) {
      return false;
    }
  }
  if (v >= 109) {
    if (!ReadText(save, true, s.panoramaFile) || !ReadText(save, true, s.fogFile) || !u8(s.mouseCursorVisible)) {
      return false;
    }
    // The window is told at once because loading the byte into the record does not itself change
    // the pointer.
    if (running) Services().Window().SetMouseCursorVisible(s.mouseCursorVisible);
  }
  if (v >= 110 && !u8(s.spriteByte)) return false;
  if (v >= 119) {
    for (std::string& t : s.commandStrings) {
      if (!ReadText(save, true, t)) return false;
    }
  }
  const std::pair<int, std::int32_t*> displayWords[] = {
      {121, &s.spriteWord}, {122, &s.textInputWord}, {124, &s.moveRouteWord}, {126, &s.rubyFontSize}, {128, &s.tileAnimationWord}};
  // Words newer than the save are passed over without touching the buffer, so they keep what the
  // record held before.
  for (const auto& [from, p] : displayWords) {
    if (v >= from && !i32(*p)) return false;
  }
  if (v >= 129 && (!i32(s.pictureWord) || !i32(s.fontThickness))) return false;
  if (v >= 130 && !i32(s.mapWords[0])) return false;
  if (v >= 131 && !i32(s.mapWords[1])) return false;
  if (v >= 132) {
    for (std::size_t k = 2; k < s.mapWords.size(); ++k) {
      if (!i32(s.mapWords[k])) return false;
    }
  }
  if (v >= 134 && !u8(s.inputBytes[0])) return false;
  if (v >= 136 && !u8(s.inputBytes[1])) return false;
  if (v >= 137) {
    if (!i32(s.mapWord) || !i32(s.effectsOn) || !i32(s.stages[0].hueMode) || !i32(s.stages[1].hueMode)) return false;
    // The i32 reader loads straight into the record's stages, in the order the writer used on its
    // copy.
    if (!FilterWords(s.stages, i32)) return false;
    // Done only after the filter words are in. An effectGraph of -1 means none exists yet, so a
    // graph the running record already has is kept.
    if (running && s.effectsOn != 0 && s.effectGraph == -1) s.EnsureEffectGraph();
  }
  if (v >= 138) {
    if (!i32(s.mapLayerWord) || !i32(s.choiceMarginX) || !i32(s.choiceMarginY) || !i32(s.savedUiLanguage)) return false;
    // A saved -1 leaves the current language alone. Otherwise the value is folded to two choices:
    // 0 and lower give 0, 1 and higher give 1, while savedUiLanguage keeps the number as read.
    if (running && s.savedUiLanguage != -1) StartUpState().UiLanguage = s.savedUiLanguage < 1 ? 0 : 1;
    if (!ReadText(save, false, s.marginString)) return false;
    if (!ReadTextList(save, s.fontRequests)) return false;
  }
  if (v >= 141) {
    if (!save.ReadBytes(s.displayFlags.data(), static_cast<std::int32_t>(s.displayFlags.size())) ||
        !save.ReadBytes(s.keyFlags.data(), static_cast<std::int32_t>(s.keyFlags.size())) ||
        !save.ReadBytes(s.twoFlags.data(), static_cast<std::int32_t>(s.twoFlags.size()))) {
      return false;
    }
  }
  if (v >= 142 && !i32(s.flagWord)) return false;
  if (v >= 146) {
    std::int32_t g = 0;
    if (!ReadCount(save, g)) return false;
    // The lists are built aside and moved in once the last one is read. ReadCount's minimum of
    // four bytes per item holds here too, as even an empty inner list stores its own count.
    std::vector<std::vector<std::string>> lists(static_cast<std::size_t>(g));
    for (std::vector<std::string>& list : lists) {
      if (!ReadTextList(save, list)) return false;
    }
    s.stringLists = std::move(lists);
  }
  return true;
}

}  // namespace engine
