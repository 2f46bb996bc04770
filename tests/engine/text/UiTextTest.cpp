/*
 * Checks the lookup that turns a Japanese text key into what the program shows, as UTF-8 through
 * LookupUiText and as UTF-16 through LookupUiTextW. The language is the global UiLanguage, read at
 * lookup time, so each test sets it before asking: 0 gives the key back, 1 gives English, and 2
 * finds nothing. A key that is not found yields "<ERROR STRING>" rather than null or an empty
 * text. Narrow results sit in a ring of thirty shared by the whole process, so a pointer keeps its
 * text only until thirty more keys have been found.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/text/Language.h"
#include "engine/text/UiText.h"

namespace {

// UiLanguage outlives a test, so it goes back to 1 after each one, even when an ASSERT has left
// the body early.
class UiTextTest : public ::testing::Test {
 protected:
  void TearDown() override { UiLanguage = 1; }
};

// Copies the result at once, so a comparison cannot be upset by a later lookup that reuses the
// same ring slot.
std::string Narrow(const char16_t* key) { return LookupUiText(key); }
std::u16string Wide(const char16_t* key) { return LookupUiTextW(key); }

TEST_F(UiTextTest, JapaneseGivesTheKeyInBothForms) {
  UiLanguage = 0;
  const std::string bytes = Narrow(u"エラー");
  const std::string expected = "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC";
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(Wide(u"エラー"), u"エラー");
  EXPECT_EQ(Narrow(u"■ "), "■ ");
}

TEST_F(UiTextTest, TellingRowsOfTheEnglishTable) {
  UiLanguage = 1;
  struct Row {
    const char16_t* key;
    const char* english;
  };
  const Row rows[] = {
      {u"エラー", "Error"},
      {u"←", "←"},
      {u"↑", "↑"},
      {u"→", "→"},
      {u"↓", "↓"},
      {u"ｺﾓﾝ%d/", "Common%d/"},
      {u"%d行]", "%dline]"},
      {u"Meiryo", "MS Gothic"},
      {u"New", "New"},
      {u"■ ", "/"},
      {u"□ ", "|"},
      {u"★", "*"},
      {u"■", "@"},
      {u"【ソフトウェアモード】", "[Software Mode]"},
      {u"処理地点:【", "Process mark:["},
      {u"マップEv %d ", "MapEv %d "},
      {u"コモンEv %d ", "CommonEv %d "},
      {u"行 %d 】", "Line %d] "},
      {u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
       "<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
      {u"%s%s 　%s　 F4:画面変更 / F8:情報変更", "%s%s   %s   F4:Change Display / F8:Change Info"},
      {u"%s%s 　%s　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]",
       "%s%s   %s   F4:Change Display / F8:Change Info / F9:Mouse Lock[%s]"},
      {u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s",
       "FPS[Screen%d=%I64d.%I64dms<%s>/Inner%d]MouseX%d Y%d/Sprite%d [(%d.%dk)Ev time]=%s"},
      {u"左Shift", "Left Shift"},
      {u"右Shift", "Right Shift"},
      {u"左Ctrl", "Left Ctrl"},
      {u"右Ctrl", "Right Ctrl"},
      {u"左Alt", "Left Alt"},
      {u"右Alt", "Right Alt"},
      {u";", ";"},
      {u":", ":"},
      {u",", ","},
      {u"ネット接続エラー：一時ファイルが作成できませんでした",
       "Net connection error: Files were unable to be created"},
      {u"アクセス制限などの設定をご確認ください", "Please check your access permissions"},
      {u"ファイル %s のダウンロードに失敗しました", "Failed to download file %s"},
      {u"ファイル %s のダウンロードが途中中断されてしまいました", "Download of file %s was interrupted"},
      {u"■ファイル %s (分割 %d,%d)が見つかりません\n", "File Read Error"},
      {u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。",
       "The file %s may be corrupted or missing. The file has been renamed."},
      // Not keys: a missing trailing space, a key with the space doubled, an empty key.
      {u"□", "<ERROR STRING>"},
      {u"□  ", "<ERROR STRING>"},
      {u"", "<ERROR STRING>"},
  };
  for (const Row& row : rows) {
    // The trace does its own lookup, so a found row moves the ring twice; copying into a string
    // keeps the label independent of that.
    SCOPED_TRACE(std::string(LookupUiText(row.key)));
    EXPECT_EQ(Narrow(row.key), row.english);
  }
  for (int n = 1; n <= 20; ++n) {
    // Builds the key with no leading zero: n = 7 repeats the tens digit zero times and gives ボタン7,
    // while n = 12 puts '1' before '2' and gives ボタン12, expected as "Button 12".
    const std::u16string key = u"ボタン" + std::u16string(n >= 10 ? 1 : 0, u'0' + n / 10) + char16_t(u'0' + n % 10);
    EXPECT_EQ(std::string(LookupUiText(key)), "Button " + std::to_string(n));
  }
}

TEST_F(UiTextTest, SettingsFileTemplateInBothLanguages) {
  // The key has to match to the last character, including the single \r\n after [DEFAULT] and the
  // bare \n elsewhere. Between the languages only the note after SEandBGM changes; the setting
  // names and the order of the format marks stay the same.
  const char16_t* key =
      u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
      u"2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
      u"Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
      u"SelectedText_to_ClipBoard_F2=%d\n";
  UiLanguage = 1;
  EXPECT_EQ(Narrow(key),
            "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE "
            "2:Only BGM 3:SE+BGM ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
            "Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
            "SelectedText_to_ClipBoard_F2=%d\n");
  UiLanguage = 0;
  EXPECT_EQ(Wide(key), key);
}

// Narrow and wide lookups are both asked after a switch, because each has to follow the new
// language on its own.
TEST_F(UiTextTest, LanguageChangesRebuildEachOperation) {
  UiLanguage = 0;
  const char16_t* before = LookupUiTextW(u"エラー");
  EXPECT_EQ(std::u16string(before), u"エラー");
  EXPECT_EQ(Narrow(u"エラー"), "エラー");
  UiLanguage = 1;
  EXPECT_EQ(Narrow(u"エラー"), "Error");
  EXPECT_EQ(Wide(u"エラー"), u"Error");
  // Any other language: an empty table.
  UiLanguage = 2;
  for (int n = 0; n < kUiTextKeyCount; ++n) {
    ASSERT_STREQ(LookupUiText(UiTextKey(n)), "<ERROR STRING>") << n;
    ASSERT_EQ(std::u16string(LookupUiTextW(UiTextKey(n))), u"<ERROR STRING>") << n;
  }
  // Coming back from the empty table must fill it again, not leave the misses in place.
  UiLanguage = 1;
  EXPECT_EQ(Narrow(u"Meiryo"), "MS Gothic");
  EXPECT_EQ(Wide(u"Meiryo"), u"MS Gothic");
}

TEST_F(UiTextTest, RingOfThirtyMovedOnlyByFoundKeys) {
  UiLanguage = 1;
  const char* first = LookupUiText(u"エラー");
  EXPECT_STREQ(first, "Error");
  // A missing key between two found ones leaves the ring where it was.
  EXPECT_STREQ(LookupUiText(u"no such key"), "<ERROR STRING>");
  const char* second = LookupUiText(u"New");
  EXPECT_NE(second, first);
  std::vector<const char*> results{first, second};
  // Adds 28 found keys to the first two, with a miss after each. If misses also took a slot, the
  // ring would wrap early and the set below would hold fewer than 30 addresses.
  for (int n = 3; n <= 30; ++n) {
    results.push_back(LookupUiText(u"D"));
    EXPECT_STREQ(LookupUiText(u"□"), "<ERROR STRING>");
  }
  EXPECT_EQ(std::set<const char*>(results.begin(), results.end()).size(), 30u);
  EXPECT_STREQ(first, "Error");  // still valid after 29 further found keys
  // The 31st found key lands on the first slot again and overwrites "Error", which is why the old
  // pointer now reads ",".
  const char* thirtyFirst = LookupUiText(u",");
  EXPECT_EQ(thirtyFirst, first);
  EXPECT_STREQ(first, ",");
  // A language change does not touch the ring: older results keep their text.
  UiLanguage = 0;
  // Must be read before the next lookup: that one is the 32nd found key and takes this very slot,
  // and the 33rd then takes results[2].
  EXPECT_STREQ(second, "New");
  EXPECT_STREQ(LookupUiText(u"New"), "New");
  EXPECT_EQ(LookupUiText(u"New"), results[2]);
}

TEST_F(UiTextTest, ListCounts) {
  std::set<std::u16string> keys;
  for (int n = 0; n < kUiTextKeyCount; ++n) keys.insert(UiTextKey(n));
  // The 386 keys of the table, the damaged-image message of the graphics cache, the
  // too-long-text message of the event commands, the mark of a quoted text cut short, the
  // memory message of the picture commands and the two picture save warnings.
  EXPECT_EQ(keys.size(), 392u);

  std::map<std::u16string, int> japaneseCount;
  for (int row = 0; row < kUiTextJapaneseRowCount; ++row) {
    const UiTextRow r = UiTextJapaneseRow(row);
    EXPECT_EQ(std::u16string(r.key), r.value);
    ++japaneseCount[r.key];
  }
  EXPECT_EQ(japaneseCount.size(), 392u);
  int japaneseRepeated = 0;
  // Adds one for each key that has more than one row, however many rows it has.
  for (const auto& [key, count] : japaneseCount) japaneseRepeated += count > 1;
  EXPECT_EQ(japaneseRepeated, 19);

  std::map<std::u16string, std::vector<std::u16string>> english;
  for (int row = 0; row < kUiTextEnglishRowCount; ++row) {
    const UiTextRow r = UiTextEnglishRow(row);
    // Values keep the order of their rows, so front() below is the value of the key's first row.
    english[r.key].push_back(r.value);
  }
  EXPECT_EQ(english.size(), 392u);
  int englishRepeated = 0;
  int differing = 0;
  for (const auto& [key, values] : english) {
    // With both sets holding 392 keys, this makes the English table cover exactly the listed keys.
    EXPECT_TRUE(keys.count(key));
    englishRepeated += values.size() > 1;
    // The set folds equal values together, so a key repeated with the same English text does not
    // count as differing.
    differing += std::set<std::u16string>(values.begin(), values.end()).size() > 1;
  }
  EXPECT_EQ(englishRepeated, 18);
  EXPECT_EQ(differing, 6);
  EXPECT_EQ(english[u"エラー"].size(), 3u);
  EXPECT_EQ(english[u"ファイル読み込みエラー"].size(), 4u);
  // For a repeated key the first row is not the one a lookup gives: ← has "Left" here, yet the
  // rows test above gets "←", and "%d Line]" likewise loses to "%dline]".
  EXPECT_EQ(english[u"←"].front(), u"Left");
  EXPECT_EQ(english[u"%d行]"].front(), u"%d Line]");
  EXPECT_EQ(english[u"ｺﾓﾝ%d/"].front(), u"Common %d/");

  // The keys that keep themselves in English, and only they.
  const std::set<std::u16string> kept = {
      u"←", u"↑", u"→", u"↓", u";", u":", u",", u"公式サイトのURLには接続できません",
      u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
      u"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。",
      u"# PictureWatch=> %d <%s>", u"New", u"Move", u"Delete", u"Effect", u"D"};
  UiLanguage = 1;
  std::set<std::u16string> same;
  for (int n = 0; n < kUiTextKeyCount; ++n) {
    if (std::u16string(LookupUiTextW(UiTextKey(n))) == UiTextKey(n)) same.insert(UiTextKey(n));
  }
  // Comparing whole sets catches both a key that lost its English text and a kept key that gained
  // one.
  EXPECT_EQ(same, kept);
}

TEST_F(UiTextTest, EveryKeyFoundInBothLanguages) {
  for (int language : {0, 1}) {
    UiLanguage = language;
    for (int n = 0; n < kUiTextKeyCount; ++n) {
      const std::u16string key = UiTextKey(n);
      const std::u16string wide = LookupUiTextW(key);
      ASSERT_FALSE(wide.empty()) << n;
      ASSERT_NE(wide, u"<ERROR STRING>") << n;
      // Only Japanese can be held to this; in English a result equal to its key is right for the
      // kept keys alone.
      if (language == 0) {
        ASSERT_EQ(wide, key) << n;
      }
      ASSERT_STRNE(LookupUiText(key), "<ERROR STRING>") << n;
    }
  }
}

}  // namespace
