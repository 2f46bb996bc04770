#include "engine/data/BasicData.h"

#include <array>

#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"

std::int32_t ProgramVersion = 376;

namespace {

constexpr std::size_t kMinBytes = 35;
constexpr std::size_t kMinShorts = 23;
constexpr std::size_t kMinStrings = 14;

void GrowLists(BasicData& data) {
  if (data.byteSettings.size() < kMinBytes) data.byteSettings.resize(kMinBytes, 0);
  if (data.shortSettings.size() < kMinShorts) data.shortSettings.resize(kMinShorts, 0);
  if (data.stringSettings.size() < kMinStrings) data.stringSettings.resize(kMinStrings);
}

std::string VersionText(std::int32_t version) {
  return FormatText("%d.%02d", version / 100, version % 100);
}

}  // namespace

void BasicData::ApplyDefaults() {
  GrowLists(*this);
  static constexpr std::array<std::int8_t, 35> kBytes = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6,
                                                         6,  0, 0, 4, 4,  1, 0, 1, 0, 0, 1, 1,
                                                         1,  1, 1, 1, 1,  1, 1, 1, 1, 1, 0};
  for (std::size_t i = 0; i < kBytes.size(); ++i) byteSettings[i] = kBytes[i];
  for (int k = 0; k < 7; ++k) {
    shortSettings[1 + 2 * k] = static_cast<std::int16_t>(1 << k);
    shortSettings[2 + 2 * k] = static_cast<std::int16_t>(1 << k);
  }
  shortSettings[15] = 10000;
  shortSettings[16] = 640;
  shortSettings[17] = 480;
  shortSettings[18] = static_cast<std::int16_t>(ProgramVersion);
  shortSettings[19] = 0;
  shortSettings[20] = 0;
  if (shortSettings.size() > 22) shortSettings[22] = 1000;
  textIsUtf8 = -1;
  stringSettings[0] = UiText("新規ゲーム名");
  stringSettings[8].clear();
  stringSettings[11].clear();
  stringSettings[12].clear();
  status = -1;
}

BasicData& GetBasicData() {
  static BasicData data = [] {
    BasicData d;
    d.ApplyDefaults();
    return d;
  }();
  return data;
}

const std::string& LanguageLocaleName(std::int32_t row) {
  static const std::array<std::string, 7> kLocales = {"jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949",
                                                      "cht_hkg.950", "chs_chn.936", "ENU_USA.1252",
                                                      "DEU_DEU.1252"};
  if (row < 0 || row >= static_cast<std::int32_t>(kLocales.size())) return kLocales[1];
  return kLocales[static_cast<std::size_t>(row)];
}

namespace {

// The UI language and the game's language row as they were before Game.dat was read.
struct LanguageBeforeGameDat {
  std::int32_t uiLanguage;
  std::int32_t gameLanguageRow;
};

// The damaged-file path of Game.dat: the report of a file this program cannot read, in the
// language start-up messages had before it (a damaged file's language bytes say nothing).
std::int32_t GameDatDamaged(DataFileCursor& cursor, const LanguageBeforeGameDat& before) {
  UiLanguage = before.uiLanguage;
  GameLanguageRow = before.gameLanguageRow;
  // Game.dat is read before any game runs, where the game-side reporter shows and logs
  // nothing: the report is a start-up message like the others of this reader.
  ReportDamagedStartUpFile(UiTextW("読み込みエラー"),
                           UiTextW("基本情報データ Game.dat "
                                   "が破損しているか、この実行ファイルが古くて読み込めませんでした。"));
  cursor.Release();
  return 0;
}

}  // namespace

std::int32_t ReadGameDatBytes(std::vector<std::uint8_t> bytes, const std::string& path,
                              bool showMessages) {
  BasicData& data = GetBasicData();
  DataFileCursor& cursor = GetDataFileCursor();
  GrowLists(data);
  PrepareDataFileCursor(std::move(bytes), path, kGameDatHeader);
  data.textIsUtf8 = cursor.textIsUtf8;
  data.status = 0;
  const LanguageBeforeGameDat before{UiLanguage.load(), GameLanguageRow};

  // Byte settings; entries beyond the count keep their values.
  const std::int32_t nBytes = cursor.ReadCount(1);
  if (nBytes < 0) return GameDatDamaged(cursor, before);
  if (data.byteSettings.size() < static_cast<std::size_t>(nBytes)) {
    data.byteSettings.resize(static_cast<std::size_t>(nBytes), 0);
  }
  for (std::int32_t i = 0; i < nBytes; ++i) {
    data.byteSettings[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(cursor.ReadByte());
  }

  // Language: the table's rule, except that a row without a locale reads as row 1, since the
  // data files' texts need a code page. The row decodes the strings below at once; the UI
  // language takes effect only once the whole file has read, so every start-up message until
  // then (the newer-data warning, a damage report) stays in the language it had.
  ApplyGameDataLanguage(data.byteSettings[17], data.byteSettings[20]);
  if (GameLanguageRow > 6) GameLanguageRow = 1;
  const std::int32_t gameUiLanguage = UiLanguage.load();
  UiLanguage = before.uiLanguage;

  const std::int32_t nStrings = cursor.ReadCount(4);
  if (nStrings < 0) return GameDatDamaged(cursor, before);
  if (data.stringSettings.size() < static_cast<std::size_t>(nStrings)) {
    data.stringSettings.resize(static_cast<std::size_t>(nStrings));
  }
  for (std::int32_t i = 0; i < nStrings && !cursor.broken; ++i) {
    data.stringSettings[static_cast<std::size_t>(i)] = cursor.ReadString();
  }
  if (cursor.broken) return GameDatDamaged(cursor, before);

  const std::int32_t formatByteOffset = cursor.ReadInt32();
  cursor.ReadInt32();

  const std::int32_t nShorts = cursor.ReadCount(2);
  if (nShorts < 0) return GameDatDamaged(cursor, before);
  if (data.shortSettings.size() < static_cast<std::size_t>(nShorts)) {
    data.shortSettings.resize(static_cast<std::size_t>(nShorts), 0);
  }
  for (std::int32_t i = 0; i < nShorts; ++i) {
    data.shortSettings[static_cast<std::size_t>(i)] = cursor.ReadInt16();
  }

  if (showMessages && data.DataVersion() > ProgramVersion) {
    const std::string text = FormatText(
        UiTextW("編集されたゲームデータのバージョンよりQuorl.exeのバージョンの方が\r\n"
                "古いため、クラッシュする可能性があります。\r\n"
                "その場合は新しいQuorl.exeを使用してください。\r\n\r\n"
                "ゲームデータのバージョン:%s\r\nQuorl.exeのバージョン:%s")
            .c_str(),
        VersionText(data.DataVersion()).c_str(), VersionText(ProgramVersion).c_str());
    GetDataServices().messageBox(UiTextW("エラー"), text);
  }

  cursor.ReadInt32();
  cursor.ReadInt32();
  if (cursor.broken || formatByteOffset < 0 || formatByteOffset >= cursor.Size()) {
    return GameDatDamaged(cursor, before);
  }
  const std::uint8_t format = cursor.ByteAt(formatByteOffset);
  if (format != 0xC2 && format != 0xC3 && format != 0xC4) return GameDatDamaged(cursor, before);
  cursor.Release();
  UiLanguage = gameUiLanguage;

  for (int i = 1; i <= 14; ++i) {
    if (data.shortSettings[static_cast<std::size_t>(i)] < 1)
      data.shortSettings[static_cast<std::size_t>(i)] = 1;
  }
  std::int16_t& width = data.shortSettings[16];
  std::int16_t& height = data.shortSettings[17];
  if (width > 1920) width = 1920;
  if (width < 150) width = 150;
  if (height > 1440) height = 1440;
  if (height < 100) height = 100;
  for (int i = 22; i <= 31; ++i) data.byteSettings[static_cast<std::size_t>(i)] = 1;
  data.byteSettings[23] = 0;
  if (data.byteSettings[21] == 0) {
    width = static_cast<std::int16_t>(data.TileSize() * 20);
    height = static_cast<std::int16_t>(data.TileSize() * 15);
  }
  std::int16_t& editVersion = data.shortSettings[15];
  if (data.textIsUtf8 != 1 && editVersion >= 10000) editVersion = 229;
  if (editVersion >= 10000) {
    editVersion = static_cast<std::int16_t>(data.DataVersion() > 330 ? data.DataVersion() : 330);
  }
  return 1;
}

std::int32_t ReadGameDatFile(const std::string& path, bool showMessages) {
  CheckPathLength(path);
  std::vector<std::uint8_t> bytes;
  if (!GetDataServices().loadFile(path, bytes)) {
    if (showMessages) {
      ReportDamagedStartUpFile(
          UiText("読み込みエラー"),
          FormatText(
              UiText("基本情報データ %s "
                     "の読み込みに失敗しました。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r"
                     "\n・ファイルが存在しない。\r\n・実行ファイルのバージョンが古い。")
                  .c_str(),
              path.c_str()));
    }
    return 0;
  }
  return ReadGameDatBytes(std::move(bytes), path, showMessages);
}
