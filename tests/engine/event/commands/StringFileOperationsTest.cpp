/*
 * Runs the string command's file operations (load 0x500, write 0x600, list 0x700, Base64 load
 * 0xE00) and checks what lands in string variable 0, on disk and in the report list. The load
 * operation also answers queries written as a "<<...>>" prefix in place of a file name. Helpers
 * put "unchanged" into the variable before a read, so a refused command, which stores nothing, can
 * be told from one that stored an answer such as "<NoFile>". Reports pile up across commands, so a
 * test that counts them clears the list first.
 */
#include <algorithm>

#include "tests/engine/event/commands/DataCommandTestSupport.h"
#include "engine/data/events/CommonEventNames.h"
#include "engine/event/commands/GameFolderFiles.h"
#include "platform/fileio/FileIo.h"
#include "platform/fileio/FileTemporaries.h"

namespace datacmdtest {
namespace {

// The helpers share string variable 0: each call overwrites what the one before left there, so a
// result has to be compared or copied before the next call. None of them clears the reports.
class StringFileTest : public DataCommandTest {
 protected:
  // Loads the file into string variable 0 (character code given when not -1).
  std::string Load(const std::string& name, std::int32_t code = -1) {
    SetS(0, "unchanged");
    Run({StringOp(kStr, 0x500, 0, name, "", code)});
    return S(0);
  }
  std::string Base64(const std::string& name) {
    SetS(0, "unchanged");
    Run({StringOp(kStr, 0xE00, 0, name)});
    return S(0);
  }
  // Variable 0 is the source here, not the destination, so S(0) afterwards shows whether the write
  // left the game's text alone.
  void Write(const std::string& name, const std::string& text, std::int32_t code = -1) {
    SetS(0, text);
    Run({StringOp(kStr, 0x600, 0, name, "", code)});
  }
};

TEST_F(StringFileTest, TextFileLoadsByCharacterCode) {
  // These four bytes are not valid UTF-8, which is what lets the automatic code tell the file
  // apart from Load/utf8.txt.
  const std::string sjis = "\x82\xA0\x82\xA2";  // "あい" in the game's code page
  WriteBytes("Load/bom.txt", "\xEF\xBB\xBFhello");
  // The explicit length 5 keeps the bytes after the zero; built from the bare literal, the string
  // would end at "ab" and the case would prove nothing.
  WriteBytes("Load/zero.txt", std::string("ab\0cd", 5));
  WriteBytes("Load/sjis.txt", sjis);
  WriteBytes("Load/utf8.txt", "あい");
  struct Case {
    const char* name;
    const char* file;
    std::int32_t code;
    std::string want;
  };
  // Code -1 stands for a command without a character code and behaves as the automatic choice in
  // these cases. A missing file is an ordinary answer, "<NoFile>", and makes no report.
  const Case cases[] = {
      {"signature removed", "Load/bom.txt", -1, "hello"},
      {"signature removed with code 1", "Load/bom.txt", 1, "hello"},
      {"text ends at a zero byte", "Load/zero.txt", 0, "ab"},
      {"automatic code takes invalid UTF-8 as code page", "Load/sjis.txt", 0, "あい"},
      {"code 2 reads the code page", "Load/sjis.txt", 2, "あい"},
      {"automatic code keeps UTF-8", "Load/utf8.txt", -1, "あい"},
      {"names resolve ignoring case", "LOAD/UTF8.TXT", -1, "あい"},
      {"missing file", "Load/none.txt", -1, "<NoFile>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.file, c.code), c.want) << c.name;
  EXPECT_TRUE(reports.empty());

  // Data that is not UTF-8 converts every file from the code page.
  GetBasicData().textIsUtf8 = 0;
  // Code 1 is passed on purpose: with textIsUtf8 at 0 the bytes are still converted from the code
  // page, so the data's setting outranks the command's code.
  EXPECT_EQ(Load("Load/sjis.txt", 1), "あい");
}

TEST_F(StringFileTest, Base64LoadsEveryByte) {
  // The test vectors of RFC 4648.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // The same file is rewritten for each vector, so every read also has to see the newest bytes.
  // The lengths 0 to 6 cover both kinds of padding and none.
  for (const auto& [bytes, want] : vectors) {
    WriteBytes("b64/v.bin", bytes);
    EXPECT_EQ(Base64("b64/v.bin"), want) << bytes;
  }
  // Unlike a text load, Base64 does not stop at the zero byte: all five bytes are encoded, as one
  // full group of three and one of two, giving eight characters with a single "=".
  WriteBytes("b64/zero.bin", std::string("ab\0cd", 5));
  EXPECT_EQ(Base64("b64/zero.bin"), "YWIAY2Q=");
  EXPECT_EQ(Base64("b64/none.bin"), "<NoFile>");
  EXPECT_TRUE(reports.empty());
}

// All three files exist, so "unchanged" means a refusal and not a missing file, which would give
// "<NoFile>". The last name lacks only the first letter of DataBase.dat and has to load: its one
// byte "x" becomes "eA==".
TEST_F(StringFileTest, Base64RefusesDataFilesButNotNearNames) {
  WriteBytes("Data/Map001.mps", "m");
  WriteBytes("Data/BasicData/DataBase.dat", "d");
  WriteBytes("Data/atabase.dat", "x");
  EXPECT_EQ(Base64("Data/Map001.mps"), "unchanged");
  EXPECT_EQ(Base64("Data/BasicData/DataBase.dat"), "unchanged");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].message, "【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。");
  EXPECT_EQ(Base64("Data/atabase.dat"), "eA==");
}

// The list covers a parent step, a drive letter, a root, a network share, a leading backslash and
// a path that goes one folder down and two up, ending one above the game folder. A refusal leaves
// "unchanged" instead of "<NoFile>".
TEST_F(StringFileTest, PathsOutsideTheGameFolderAreRefused) {
  WriteBytes("inside.txt", "in");
  const char* names[] = {"../inside.txt", "C:/inside.txt", "/etc/hostname", "\\\\server\\share\\x.txt",
                         "\\inside.txt", "sub/../../inside.txt"};
  for (const char* name : names) {
    reports.clear();
    EXPECT_EQ(Load(name), "unchanged") << name;
    EXPECT_EQ(Base64(name), "unchanged") << name;
    // One report from Load and one from Base64. The count is taken before the queries below, so
    // whether those report is not tested here.
    EXPECT_EQ(reports.size(), 2u) << name;
    // The queries answer a refused path in their own ways ("0" or "-1", for example), so the check
    // is only that none of them claims success.
    for (const char* query : {"<<GET_FILE_EXIST>>", "<<GET_DIRECTORY_EXIST>>", "<<GET_SOUNDTIME>>"}) {
      EXPECT_NE(Load(std::string(query) + name), "1") << query << name;
    }
  }
  // Outside test play the refusal is silent.
  testPlay = false;
  reports.clear();
  EXPECT_EQ(Load("../inside.txt"), "unchanged");
  EXPECT_TRUE(reports.empty());
}

TEST_F(StringFileTest, WritesTextModeBytesAndCreatesFolders) {
  // Neither Out nor Out/sub exists yet, so the write has to create both. The line feed becomes CR
  // LF on disk, while the variable keeps the bare line feed.
  Write("Out/sub/t.txt", "a\nb");
  EXPECT_EQ(ReadBytes("Out/sub/t.txt"), "a\r\nb");
  EXPECT_EQ(S(0), "a\nb");
  Write("Out/bom.txt", "x", 1);
  EXPECT_EQ(ReadBytes("Out/bom.txt"), "\xEF\xBB\xBFx");
  // The text already begins with the signature that code 1 adds, and the file must still hold it
  // just once.
  Write("Out/bom2.txt", "\xEF\xBB\xBFx", 1);
  EXPECT_EQ(ReadBytes("Out/bom2.txt"), "\xEF\xBB\xBFx");
  Write("Out/nobom.txt", "x", 2);
  EXPECT_EQ(ReadBytes("Out/nobom.txt"), "x");
  GetBasicData().textIsUtf8 = 0;
  Write("Out/sjis.txt", "あい");
  EXPECT_EQ(ReadBytes("Out/sjis.txt"), "\x82\xA0\x82\xA2");
  // The streamed message is evaluated only when the expectation fails, and then the list has at
  // least one entry, so reports[0] is not read from an empty list.
  EXPECT_TRUE(reports.empty()) << reports[0].message;
}

TEST_F(StringFileTest, RefusedAndFailedWritesAreReported) {
  // Sets up two obstacles for the last two cases: a file where a folder would be needed, and a
  // folder that already has the name of the file to write. Those cases have acceptable names and
  // fail because of what is on disk; the others are refused for their names.
  WriteBytes("Blocker", "file in the way");
  std::filesystem::create_directories(folder / "Out" / "dir.txt");
  struct Case {
    const char* name;
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {"empty name", "", "[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"},
      {"upper folder", "../x.txt", "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
      {"unsafe name", "a%b.txt", "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
      {"root name", "/tmp/x.txt", "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"},
      {"basic data", "Data/BasicData/Game.dat",
       "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"},
      {"a folder in the way", "Out/dir.txt", "【テキスト出力】 ファイルを出力できませんでした。"},
      {"a file in the way of the folder", "Blocker/x.txt", "【テキスト出力】 ファイルを出力できませんでした。"},
  };
  for (const Case& c : cases) {
    reports.clear();
    Write(c.file, "text");
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].message, c.message) << c.name;
    EXPECT_EQ(S(0), "text") << c.name;
  }
  // A refused path gets no folder: it is judged whole before any folder is made.
  EXPECT_FALSE(std::filesystem::exists(folder / "Data"));
}

// The player's own files beside the game (settings and logs) are no game's to replace, however
// the path names them; files of the same names elsewhere in the game folder are the game's.
TEST_F(StringFileTest, WritesNeverReplaceThePlayersOwnFiles) {
  namespace fs = std::filesystem;
  const char* own[] = {"Game.ini", "Game_ErrorLog.txt", "Log.txt", "DebugLog.txt"};
  // Each file holds its own name in its text, so the comparison after the refused writes notices a
  // replaced file and also one that got another's content.
  for (const char* name : own) WriteBytes(name, std::string("player's ") + name);
  WriteBytes("Real/keep.txt", "k");
  fs::create_directory_symlink(folder,
                               folder / "Root");  // a link inside that leads back to the top
  // The names differ from the real files in case, in the separator or by going through Root, which
  // is the game folder itself, so Root/Game.ini is the protected Game.ini.
  const char* refused[] = {"Game.ini",     "GAME.INI",      "game_errorlog.txt", "Log.txt",
                           "debuglog.TXT", "Root/Game.ini", "Root\\LOG.TXT"};
  for (const char* name : refused) {
    reports.clear();
    Write(name, "game text");
    ASSERT_EQ(reports.size(), 1u) << name;
    EXPECT_EQ(reports[0].message, "【テキスト出力】 ファイルを出力できませんでした。") << name;
    EXPECT_EQ(reports[0].detail, "フォルダが存在しないか、アクセス制限されている可能性があります")
        << name;
  }
  for (const char* name : own) EXPECT_EQ(ReadBytes(name), std::string("player's ") + name) << name;
  EXPECT_FALSE(fs::exists(folder / "game.ini"));

  reports.clear();
  // Log.txt.bak lies in the protected top folder itself but is accepted, so the whole name has to
  // match and not just its beginning.
  for (const char* name : {"Save/Game.ini", "Real/Log.txt", "Log.txt.bak"}) {
    Write(name, "game text");
    EXPECT_EQ(ReadBytes(name), "game text") << name;
  }
  EXPECT_TRUE(reports.empty());
}

// The text write lands behind the frame: the game reads its text back at once, and a write the
// disk refuses only on the writer thread keeps the old file and is reported as a refused write
// is, when the failures are reported (the player does that once a frame).
TEST_F(StringFileTest, AWriteRefusedBehindTheFrameIsReportedLater) {
  WriteBytes("Late/t.txt", "old");
  // While the writer is held the disk keeps "old", so the "new" read back below comes from the
  // waiting write. The hold also gives the test time to put a folder in the writer's way before it
  // starts.
  ZdHoldWritesBehind(true);
  reports.clear();
  Write("Late/t.txt", "new");
  EXPECT_EQ(Load("Late/t.txt"), "new");
  EXPECT_TRUE(reports.empty());
  // Where the writer writes.
  std::filesystem::create_directories(folder / "Late" / ZdTemporaryNameFor("t.txt") / "inner");
  // Releasing alone would leave a race; ZdFinishWritesBehind waits until the write has been tried,
  // so the load after it sees the final state.
  ZdHoldWritesBehind(false);
  ZdFinishWritesBehind();
  EXPECT_EQ(Load("Late/t.txt"), "old");
  // The failure has happened by now but stays unreported until ReportFailedWritesBehind is called.
  // That call also uses it up, so the second call below adds nothing.
  EXPECT_TRUE(reports.empty());
  ReportFailedWritesBehind();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "【テキスト出力】 ファイルを出力できませんでした。");
  EXPECT_EQ(reports[0].detail, "フォルダが存在しないか、アクセス制限されている可能性があります");
  EXPECT_EQ(reports[0].point, "Late/t.txt");
  reports.clear();
  ReportFailedWritesBehind();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(ReadBytes("Late/t.txt"), "old");
}

TEST_F(StringFileTest, FolderListings) {
  WriteBytes("List/a.txt", "1");
  WriteBytes("List/b", "2");
  std::filesystem::create_directories(folder / "List" / "sub");
  std::filesystem::create_directories(folder / "Empty");
  auto list = [&](const std::string& name) {
    SetS(0, "unchanged");
    Run({StringOp(kStr, 0x700, 0, name)});
    return S(0);
  };
  std::string listed = list("List");
  std::vector<std::string> names;
  // Splits the listing at line feeds. For the last name find returns npos, and substr cuts the
  // oversized count to the end of the text, so that name is kept before the loop stops.
  for (std::size_t start = 0;;) {
    const std::size_t end = listed.find('\n', start);
    names.push_back(listed.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The order of a listing is not part of what is tested, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b", "sub"}));
  // An empty folder gives an empty text, which a game can tell from the "<<ERROR>>" of a folder
  // that is missing, refused or really a file.
  EXPECT_EQ(list("Empty"), "");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(list("Missing"), "<<ERROR>>");
  EXPECT_EQ(list("../List"), "<<ERROR>>");
  EXPECT_EQ(list("List/a.txt"), "<<ERROR>>");
  // An empty name lists the game folder itself. Only one entry is looked for, since the folder may
  // hold others.
  EXPECT_NE(list("").find("List"), std::string::npos);
}

// Links inside the game folder are followed before a path is judged: one that leads outside
// (or nowhere) is refused like an upper-folder path, one that leads back inside works as the
// folder it names.
TEST_F(StringFileTest, LinksAreJudgedByWhereTheyLead) {
  namespace fs = std::filesystem;
  const OutsideFolder outsideFolder(folder);
  const fs::path& outside = outsideFolder.path;
  fs::create_directories(outside / "Sound");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // links are used.
  std::ofstream(outside / "secret.txt") << "secret";
  std::ofstream(outside / "Sound" / "bgm.ogg") << "ogg";
  WriteBytes("Real/inner.txt", "inner");
  fs::create_directory_symlink(outside, folder / "Out");
  fs::create_symlink(outside / "secret.txt", folder / "secret.txt");
  fs::create_symlink(outside / "none.txt", folder / "dangling.txt");
  fs::create_directory_symlink(outside / "Sound", folder / "Sound");
  fs::create_directory_symlink(folder / "Real", folder / "Back");  // absolute, back inside
  fs::create_directory_symlink("Real", folder / "Near");           // relative, inside
  auto list = [&](const std::string& name) {
    SetS(0, "unchanged");
    Run({StringOp(kStr, 0x700, 0, name)});
    return S(0);
  };

  // Holding each name as std::string allows the query prefix to be joined to it below.
  // OUT/SECRET.TXT shows that a name matched without regard to case is still judged by where its
  // link leads, and dangling.txt that a link to nothing counts as outside, not as "<NoFile>".
  for (const std::string name : {"Out/secret.txt", "OUT/SECRET.TXT", "secret.txt", "dangling.txt", "Out/none.txt"}) {
    reports.clear();
    EXPECT_EQ(Load(name), "unchanged") << name;
    EXPECT_EQ(Base64(name), "unchanged") << name;
    EXPECT_EQ(reports.size(), 2u) << name;
    EXPECT_EQ(Load("<<GET_FILE_EXIST>>" + name), "0") << name;
  }
  EXPECT_EQ(Load("<<GET_DIRECTORY_EXIST>>Out"), "0");
  EXPECT_EQ(Load("<<GET_DIRECTORY_EXIST>>Out/Sound"), "0");
  // The same path gives 83250 in StringQueryTest; here Sound is a link to the outside, so the
  // answer is that of a missing sound.
  EXPECT_EQ(Load("<<GET_SOUNDTIME>>Sound/bgm.ogg"), "-1");

  for (const std::string name : {"Out/new.txt", "out/sub/new.txt", "dangling.txt", "secret.txt", "Sound/new.txt"}) {
    reports.clear();
    Write(name, "written");
    ASSERT_EQ(reports.size(), 1u) << name;
    EXPECT_EQ(reports[0].message, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)") << name;
  }
  // A report alone would not show that nothing was written, so the outside folder is inspected
  // too: no new file, no new subfolder, no target made for the dangling link, and the old text
  // still in secret.txt.
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "sub"));
  EXPECT_FALSE(fs::exists(outside / "none.txt"));
  EXPECT_FALSE(fs::exists(outside / "Sound" / "new.txt"));
  std::ifstream in(outside / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "secret");

  reports.clear();
  EXPECT_EQ(list("Out"), "<<ERROR>>");
  EXPECT_EQ(list("sound"), "<<ERROR>>");
  EXPECT_EQ(list(std::string("Out") + '\x01'), "<<ERROR>>");

  reports.clear();
  EXPECT_EQ(Load("Back/inner.txt"), "inner");
  EXPECT_EQ(Load("near/INNER.TXT"), "inner");
  EXPECT_EQ(Base64("Near/inner.txt"), "aW5uZXI=");
  EXPECT_EQ(Load("<<GET_FILE_EXIST>>Back/inner.txt"), "1");
  EXPECT_EQ(Load("<<GET_DIRECTORY_EXIST>>Near"), "1");
  // The write goes through the link and creates Real/sub. The listing of Near below depends on it:
  // Near leads to the same folder, so "sub" appears beside inner.txt, in either order.
  Write("Back/sub/w.txt", "w");
  EXPECT_EQ(ReadBytes("Real/sub/w.txt"), "w");
  const std::string listed = list("Near");
  EXPECT_TRUE(listed == "inner.txt\nsub" || listed == "sub\ninner.txt") << listed;
  EXPECT_TRUE(reports.empty()) << reports[0].message;
}

// Adds the map state that the queries read: event 4 is drawn from a tile, event 9 from a file with
// one overlay, party entry -2 has a file, and only images 0 and 31 have names. The expected
// answers in EveryQuery rest on these values.
class StringQueryTest : public StringFileTest {
 protected:
  void SetUp() override {
    StringFileTest::SetUp();
    WriteBytes("Load/a.txt", "a");
    PlainDataMapState& map = GetPlainDataMapState();
    map.eventIdsByName = {{"Door", 4}};
    PlainDataMapState::Event tileEvent;
    tileEvent.id = 4;
    tileEvent.name = "Door";
    tileEvent.graphic.graphicTile = 7;
    PlainDataMapState::Event spriteEvent;
    spriteEvent.id = 9;
    spriteEvent.name = "Guard";
    spriteEvent.graphic.graphicFile = "Chara/guard.png";
    spriteEvent.graphic.overlays = {"Chara/hat.png"};
    map.events = {tileEvent, spriteEvent};
    map.party[-2].graphicFile = "Chara/hero.png";
    map.imageNames[0] = "MapChip/base.png";
    map.imageNames[31] = "MapChip/auto31.png";
  }
};

TEST_F(StringQueryTest, EveryQuery) {
  struct Case {
    const char* query;
    std::string want;
  };
  // A tile event answers with "<TILE>" and a number 32 above its stored tile, so 7 gives 39.
  // Widths count "あ" as two and "a" as one, and line breaks add nothing: "ab\r\ncd\n" is 4. A cut
  // at 3 keeps only the first "あ", as a second would reach 4. A cut query without its closing ">>"
  // comes back whole, while an unknown query is taken for a file name and gives "<NoFile>".
  const Case cases[] = {
      {"<<GET_FILE_EXIST>>Load/a.txt", "1"},
      {"<<GET_FILE_EXIST>>load/A.TXT", "1"},
      {"<<GET_FILE_EXIST>>Load/*.txt", "1"},
      {"<<GET_FILE_EXIST>>Load/b.txt", "0"},
      {"<<GET_DIRECTORY_EXIST>>Load", "1"},
      {"<<GET_DIRECTORY_EXIST>>Load/", "1"},
      {"<<GET_DIRECTORY_EXIST>>Load/a.txt", "0"},
      {"<<GET_DIRECTORY_EXIST>>Nothing", "0"},
      {"<<GET_SOUNDTIME>>Sound/bgm.ogg", "83250"},
      {"<<GET_SOUNDTIME>>Sound/none.ogg", "-1"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Door", "4"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Window", "-1"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>9", "Guard"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>8", "<<NotFound>>"},
      {"<<GET_FILENAME_FROM_PICTURE>>5", "Picture/face.png"},
      {"<<GET_FILENAME_FROM_PICTURE>>6", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>0", "MapChip/base.png"},
      {"<<GET_TILE_FILENAME>>31", "MapChip/auto31.png"},
      {"<<GET_TILE_FILENAME>>32", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>-1", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>-1", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>-2", "Chara/hero.png"},
      {"<<GET_MAPEV_FILENAME>>-3", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>4", "<TILE>39"},
      {"<<GET_MAPEV_FILENAME>>9", "Chara/guard.png\nChara/hat.png"},
      {"<<GET_MAPEV_FILENAME>>10", "<<NotFound>>"},
      {"<<GET_STRING_WIDTH_COUNT>>ああ", "4"},
      {"<<GET_STRING_WIDTH_COUNT>>a\\b", "3"},
      {"<<GET_STRING_WIDTH_COUNT>>ab\r\ncd\n", "4"},
      {"<<CUT_STRING_WIDTH_COUNT=3>>abcdef", "abc"},
      {"<<CUT_STRING_WIDTH_COUNT=3>>あいう", "あ"},
      {"<<CUT_STRING_WIDTH_COUNT=3abcdef", "<<CUT_STRING_WIDTH_COUNT=3abcdef"},
      {"<<UNKNOWN>>", "<NoFile>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Load(c.query), c.want) << c.query;
  // Answers such as "-1", "<<NotFound>>" and "<NoFile>" are results for the game to test, so none
  // of them may raise a report.
  EXPECT_TRUE(reports.empty());
}

TEST_F(StringQueryTest, CommonEventNumberByName) {
  // The event at index 2 asks for the others by name. "Start" stands at both 0 and 3, so the
  // answer shows which of the two the name map keeps.
  ASSERT_EQ(script::LoadCommonEvents({script::MakeCommonEvent({}, -1, "Start"),
                                      script::MakeCommonEvent({}, -1, "Shop"),
                                      script::MakeCommonEvent({StringOp(kStr, 0x500, 0, "<<GET_COMMONEVENT_ID_FROM_NAME>>Shop"),
                                                               StringOp(kStr + 1, 0x500, 0, "<<GET_COMMONEVENT_ID_FROM_NAME>>Inn"),
                                                               StringOp(kStr + 2, 0x500, 0, "<<GET_COMMONEVENT_ID_FROM_NAME>>Start")}),
                                      script::MakeCommonEvent({}, -1, "Start")}),
            1);
  // The new-game pass builds the name map; of two events named alike the later one is found.
  ClearCommonEventNameMaps();
  RebuildCommonEventNameMap();
  GetVariableStore().Reset(3);
  EventContext context;
  StartEventContext(context, &CommonEvents()[2].commands, -1, 2);
  RunEventContext(context);
  // The answers are positions in the loaded list, as text: "Shop" is at 1, "Inn" does not exist
  // and gives -1, and "Start" gives 3 and not 0.
  EXPECT_EQ(S(0), "1");
  EXPECT_EQ(S(1), "-1");
  EXPECT_EQ(S(2), "3");
}

TEST_F(StringQueryTest, FileOperationsWeighFiftyCommands) {
  EventCommandList list = {StringOp(kStr, 0x500, 0, "<<GET_FILE_EXIST>>Load/a.txt"), script::End()};
  EventContext context;
  StartEventContext(context, &list, -1, -1);
  // Clearing the count makes the range below measure this one run.
  engine::World().commandsThisFrame = 0;
  RunEventContext(context);
  // A query costs the 50 of a file operation although it loads no content. The upper bound leaves
  // a little room for the run's own commands but would catch the weight being added twice.
  EXPECT_GE(engine::World().commandsThisFrame, 50);
  EXPECT_LT(engine::World().commandsThisFrame, 60);
}

}  // namespace
}  // namespace datacmdtest
