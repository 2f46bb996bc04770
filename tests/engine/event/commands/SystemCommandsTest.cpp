// Commands 104-107 (window closes, debug text and watches), 300 (call by name and ".common"
// files), 260 (download request) and 10001 (system command) through the interpreter.
#include <sys/stat.h>

#include <set>

#include "engine/core/ProgramExit.h"
#include "engine/data/events/CommonEventNames.h"
#include "engine/event/commands/SystemCommands.h"
#include "engine/map/ImageMapLayers.h"
#include "engine/screen/PictureWatch.h"
#include "platform/process/ProcessRestart.h"
#include "tests/engine/event/commands/DataCommandTestSupport.h"
#include "engine/data/DataFileCursor.h"
#include "engine/text/TextConvert.h"

namespace datacmdtest {
namespace {

// The tool services as the commands see them: a debug window and a download job that record.
class RecordingTools : public engine::ToolServices {
 public:
  // Answer given by DebugWindowOpen. Tests set it by hand, and CloseDebugWindow puts it back to
  // false.
  bool open = false;
  std::string text;
  int refreshes = 0;
  // While false, StartDownload refuses and records nothing, which plays the part of a job still in
  // progress.
  bool downloadFree = true;
  struct Request {
    std::string url, target;
    bool noFile;
    std::int32_t result;
    // Kept exactly as handed over. The tests compare it with null and do not read through it, so
    // its target need not outlive the command.
    std::int32_t* wait;
    bool post;
    std::string postData;
    bool convert;
  };
  std::vector<Request> requests;
  std::vector<std::array<std::int32_t, 4>> owners;  // map event, common event, map, line
  // Order log owned by the restart test. It stays null elsewhere, which is why CloseDebugWindow
  // checks it before writing.
  std::vector<std::string>* calls = nullptr;

  bool DebugWindowOpen() override { return open; }
  // Stored as UTF-8 so that the expectations can compare with ordinary string literals.
  void AppendDebugLogText(const std::u16string& added) override { text += WideToUtf8(added.c_str()); }
  void ClearDebugLogText() override { text.clear(); }
  void RefreshDebugWindow() override { ++refreshes; }
  void CloseDebugWindow() override {
    if (calls) calls->push_back("CloseDebugWindow");
    open = false;
  }
  bool StartDownload(const std::string& url, const std::string& target, bool noFile, std::int32_t result,
                     std::int32_t* wait, bool post, const std::string& postData, bool convert) override {
    if (!downloadFree) return false;
    requests.push_back({url, target, noFile, result, wait, post, postData, convert});
    return true;
  }
  void SetDownloadOwner(std::int32_t mapEvent, std::int32_t commonEvent, std::int32_t map,
                        std::int32_t line) override {
    owners.push_back({mapEvent, commonEvent, map, line});
  }
};

class RecordingSystemServices : public SystemCommandServices {
 public:
  std::vector<std::string> screenshots;
  // Result of SaveScreenAsJpeg: with 0 the screenshot command reports nothing, with -1 it reports
  // a failure.
  int answer = 0;
  int SaveScreenAsJpeg(const std::string& path) override {
    // The path is recorded whatever the answer is, so an empty list means that the command refused
    // before it reached the service.
    screenshots.push_back(path);
    return answer;
  }
};

// The services the restart goes through, in the order it calls them.
class RestartMap : public engine::MapServices {
 public:
  // Must point at a log before the restart runs, because the override writes through it without a
  // null check. RestartLibrary has the same precondition.
  std::vector<std::string>* calls = nullptr;
  void FlushPendingSaveWrites() override { calls->push_back("FlushPendingSaveWrites"); }
};
class RestartLibrary : public engine::LibraryServices {
 public:
  std::vector<std::string>* calls = nullptr;
  void LibraryShutDown() override { calls->push_back("LibraryShutDown"); }
};

// Fixture that swaps the global services for recorders and empties the process-wide lists (value
// watch, picture watch, event names, image map slots) both before and after each test, so that no
// test sees what another one left.
class SystemCommandTest : public DataCommandTest {
 protected:
  RecordingTools tools;
  RecordingSystemServices system;

  void SetUp() override {
    DataCommandTest::SetUp();
    RegisterSystemCommands();
    engine::Services().SetTools(&tools);
    SetSystemCommandServices(&system);
    ValWatchList.clear();
    engine::PictureWatchIds().clear();
    ClearCommonEventNameMaps();
    engine::TheImageMapLists().Clear();
  }
  void TearDown() override {
    // The services are held as raw pointers. tools and system die with the fixture, and the map
    // and library of the restart test are locals already gone at this point, so the pointers have
    // to be cleared here.
    engine::Services().SetTools(nullptr);
    engine::Services().SetMap(nullptr);
    engine::Services().SetLibrary(nullptr);
    SetSystemCommandServices(nullptr);
    engine::SetExitHandler(nullptr);
    // The restart test's hook captures locals by reference, so it must not stay registered after
    // that test.
    ZdSetRestartHook(nullptr);
    ValWatchList.clear();
    engine::PictureWatchIds().clear();
    ClearCommonEventNameMaps();
    engine::TheImageMapLists().Clear();
    DataCommandTest::TearDown();
  }

  // Runs event 0 of the loaded list as the main (active) context until it ends.
  void RunLoaded(int frames = 5) {
    EventContext context;
    context.active = 1;
    // The last two arguments name the owner: -1 for no map event, and common event 0, whose self
    // variables the script then uses.
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    // The bound turns a script that waits for ever into a failed expectation below instead of a
    // hanging test.
    for (int i = 0; i < frames && !context.Idle(); ++i) {
      // No main loop runs here to reset the per-frame command count, so without this the commands
      // of one pass would count against the next.
      engine::World().commandsThisFrame = 0;
      RunEventContext(context);
    }
    EXPECT_TRUE(context.Idle()) << "the script did not end";
  }
  void RunEvents(std::vector<CommonEvent> events, int frames = 5) {
    // A failed ASSERT leaves this helper alone, not the test that called it, so the checks after
    // the call still run.
    ASSERT_EQ(script::LoadCommonEvents(events), 1);
    // Calls by name look events up in this map, so it has to be rebuilt after loading and before
    // running.
    RebuildCommonEventNameMap();
    // Self variables for every event, keeping the values the test set before.
    VariableStore& store = GetVariableStore();
    // resize keeps the rows that exist and appends zeroed ones: going from one event to two leaves
    // row 0 as the test set it and adds row 1. With fewer events than before, the surplus rows are
    // dropped.
    store.commonEventSelfNumbers.resize(CommonEvents().size(), std::vector<std::int32_t>(100, 0));
    store.commonEventSelfStrings.resize(CommonEvents().size(), std::vector<std::string>(5));
    RunLoaded(frames);
  }
  void RunMain(std::vector<EventCommand> commands) { RunEvents({script::MakeCommonEvent(std::move(commands))}); }
};

// Takes an index that is added to kVar. Used as a run counter: an event holding AddToV(1, 1) that
// is called twice leaves 2 in V(1).
EventCommand AddToV(std::int32_t n, std::int32_t value) {
  return script::Operation(kVar + n, value, 0, script::kAdd, script::kPlus, script::kXLiteral);
}
// Unlike AddToV this takes a full variable ID, so it can also write self variables such as
// 15000102.
EventCommand SetVTo(std::int32_t id, std::int32_t value) {
  return script::Operation(id, value, 0, script::kSet, script::kPlus, script::kXLiteral);
}

// ---- 104 / 105 ----

TEST_F(SystemCommandTest, ParallelEventRaisesTheCloseRequestsOfTheWaitingWindows) {
  ASSERT_EQ(script::LoadCommonEvents({script::MakeCommonEvent({script::Message("wait")}),
                                      script::MakeCommonEvent({script::CloseMessage(), script::CloseChoice()})}),
            1);
  EventContext main;
  main.active = 1;
  StartEventContext(main, &CommonEvents()[0].commands, -1, 0);
  RunEventContext(main);
  // The message has to be waiting, with no request raised yet, or the later value 1 would prove
  // nothing.
  ASSERT_FALSE(main.Idle());
  ASSERT_EQ(GetEventSystemState().closeMessageRequest, 0);
  EventContext parallel;
  StartEventContext(parallel, &CommonEvents()[1].commands, -1, 1);
  RunEventContext(parallel);
  EXPECT_TRUE(parallel.Idle());
  EXPECT_EQ(GetEventSystemState().closeMessageRequest, 1);
  EXPECT_EQ(GetEventSystemState().closeChoiceRequest, 1);
}

// ---- 106 / 107 ----

TEST_F(SystemCommandTest, ValueWatchLogsLaterWritesUntilSwitchedOff) {
  // Two separate records are in play: logged writes arrive in debugLines, while the start and stop
  // notices of a watch arrive in tools.text.
  debugWindowOpen = true;
  tools.open = true;
  // Writing 7 falls between ON and OFF and is logged, writing 8 comes after OFF and is not. The
  // form without ON or OFF, given for an ID already watched, ends that watch, so writing 9 is not
  // logged either and one line remains.
  RunMain({script::DebugText("ValWatch:ON=2000005"), SetVTo(kVar + 5, 7), script::DebugText("ValWatch:OFF=2000005"),
           SetVTo(kVar + 5, 8), script::DebugText("ValWatch:ON=2000006"), script::DebugText("ValWatch:2000006"),
           SetVTo(kVar + 6, 9)});
  ASSERT_EQ(debugLines.size(), 1u);
  EXPECT_NE(debugLines[0].find("7"), std::string::npos) << debugLines[0];
  EXPECT_TRUE(ValWatchList.empty());
  EXPECT_NE(tools.text.find("# 開始 変数監視=> 2000005\r\n"), std::string::npos) << tools.text;
  EXPECT_NE(tools.text.find("# 停止 変数監視=> 2000006\r\n"), std::string::npos) << tools.text;
  EXPECT_TRUE(reports.empty());
}

TEST_F(SystemCommandTest, ValueWatchOfSelfVariablesTakesTheRunningEventsIds) {
  // 1600003 means self variable 3 of the running event. That is common event 0, so the list stores
  // the absolute ID 15000003. The repeated 2000001 is stored once, and 1100002 is refused with a
  // report.
  RunMain({script::DebugText("ValWatch:ON=1600003"), script::DebugText("ValWatch:ON=2000001"),
           script::DebugText("ValWatch:ON=2000001"), script::DebugText("ValWatch:ON=1100002")});
  // The smaller ID comes first although it was added second: the list is kept in ascending order.
  EXPECT_EQ(ValWatchList, (std::vector<std::int32_t>{2000001, 15000003}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].message.find("1100002"), std::string::npos);
}

TEST_F(SystemCommandTest, PictureWatchTakesTheIdAValueReferenceGives) {
  tools.open = true;
  SetV(3, 42);
  // The reference is expanded before the ID is read, so \v[3] holding 42 watches picture 42. ID 7
  // is added and taken out again, which leaves 42 alone in the set.
  RunMain({script::DebugText("PictureWatch:ON=\\v[3]"), script::DebugText("PictureWatch:ON=7"),
           script::DebugText("PictureWatch:OFF=7")});
  EXPECT_EQ(engine::PictureWatchIds(), (std::set<int>{42}));
  EXPECT_EQ(tools.text, "# 開始 ﾋﾟｸﾁｬ番号監視 42\r\n# 開始 ﾋﾟｸﾁｬ番号監視 7\r\n# 終了 ﾋﾟｸﾁｬ番号監視 7\r\n");
}

TEST_F(SystemCommandTest, TwoLineDebugTextShowsBothLinesAndOneSourceSuffix) {
  tools.open = true;
  SetV(1, 5);
  RunMain({script::Comment(), script::DebugText("a=\\v[1]\nb")});
  EXPECT_EQ(tools.text, "a=5\r\nb -->[ｺﾓﾝ0/1行]\r\n");
  EXPECT_GE(tools.refreshes, 1);
  RunMain({script::ClearDebugText()});
  EXPECT_EQ(tools.text, "");
}

TEST_F(SystemCommandTest, MapEventDebugTextOutsideTestPlayWithoutWindowChangesNothing) {
  // With test play off and tools.open still false, both commands must do nothing. Clearing is
  // covered too, since the text "kept" has to survive it.
  testPlay = false;
  EventCommandList list{script::DebugText("hello"), script::ClearDebugText(), script::End()};
  tools.text = "kept";
  EventContext context;
  context.active = 1;
  // Owner is map event 4 with no common event, the reverse of what RunLoaded passes.
  StartEventContext(context, &list, 4, -1);
  RunEventContext(context);
  EXPECT_TRUE(context.Idle());
  EXPECT_EQ(tools.text, "kept");
  EXPECT_EQ(tools.refreshes, 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(messageBoxes.empty());
}

TEST_F(SystemCommandTest, MessageBoxShowsTheExpandedTextAndTheWindowGetsItToo) {
  tools.open = true;
  SetV(2, 12);
  RunMain({script::DebugText("MessageBox:n=\\v[2]")});
  ASSERT_EQ(messageBoxes.size(), 1u);
  // The prefix is cut off for the box, whose title is "Message", but stays in the debug window's
  // line, which also gets the source suffix.
  EXPECT_EQ(messageBoxes[0], (std::pair<std::string, std::string>{"Message", "n=12"}));
  EXPECT_EQ(tools.text, "MessageBox:n=12 -->[ｺﾓﾝ0/0行]\r\n");
}

// ---- 300 ----

class CallByNameTest : public SystemCommandTest {
 protected:
  // Serialises the events into the insert format and writes them under the given name. The string
  // is built from a pair of iterators, so zero bytes inside the image are kept.
  void WriteCommonFile(const std::string& name, const std::vector<CommonEvent>& events) {
    const std::vector<std::uint8_t> image = WriteCommonInsertImage(events);
    WriteBytes(name, std::string(image.begin(), image.end()));
  }
};

TEST_F(CallByNameTest, CommonFileIsInsertedOnceAfterTheExistingEventsAndItsFirstEventCalled) {
  WriteCommonFile("ext.common", {script::MakeCommonEvent({AddToV(1, 1)}, -1, "ext first"),
                                 script::MakeCommonEvent({AddToV(2, 1)}, -1, "ext second")});
  // The two loaded events take indexes 0 and 1, so the file's events land at 2 and 3. The second
  // call finds the file already inserted and runs index 2 again: V(1) reaches 2 while the list
  // stays at four events. The third call shows that inserted events can be found by name within
  // the same run.
  RunEvents({script::MakeCommonEvent({script::CallByName("ext.common"), script::CallByName("ext.common"),
                                      script::CallByName("ext second")}),
             script::MakeCommonEvent({}, -1, "old")});
  EXPECT_EQ(CommonEvents().size(), 4u);
  EXPECT_EQ(CommonEvents()[2].name, "ext first");
  EXPECT_EQ(InsertedCommonEventFiles()["ext.common"], 2);
  EXPECT_EQ(V(1), 2);
  EXPECT_EQ(V(2), 1);
  // The self variable table has to grow with the event list, or the inserted events would have no
  // row of their own.
  EXPECT_EQ(GetVariableStore().commonEventSelfNumbers.size(), 4u);
  // Test play reports the old format once per read, and nothing else.
  for (const Report& r : reports) EXPECT_NE(r.message.find(".common"), std::string::npos) << r.message;
}

TEST_F(CallByNameTest, OtherCaseOfTheExtensionIsAnEventName) {
  testPlay = false;
  // The file's event would add 100 and the loaded event adds 1, so V(1) tells which of them ran.
  // The extension is matched with its case: "x.Common" is looked up as an event name and the file
  // is not read.
  WriteCommonFile("x.Common", {script::MakeCommonEvent({AddToV(1, 100)})});
  RunEvents({script::MakeCommonEvent({script::CallByName("x.Common")}),
             script::MakeCommonEvent({AddToV(1, 1)}, -1, "x.Common")});
  EXPECT_EQ(V(1), 1);
  EXPECT_EQ(CommonEvents().size(), 2u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(CallByNameTest, NumbersTextsAndReturnValueReachTheCalledEvent) {
  SetV(9, 8);
  SetS(4, "by variable");
  script::CallParameters parameters;
  // The first number is passed as it is; the second is a variable reference, so the callee gets
  // the 8 stored there.
  parameters.numbers = {7, kVar + 9};
  // The leading flag marks a literal text, which is still expanded (\v[9] becomes 8). Without it
  // the last member names the string variable to read.
  parameters.texts = {{true, "literal \\v[9]", 0}, {false, "", kStr + 4}};
  parameters.receive = true;
  parameters.receiver = kVar + 20;
  RunEvents({script::MakeCommonEvent({script::CallByName("callee", parameters)}),
             script::MakeCommonEvent({SetVTo(15000100 + 2, 99)}, 2, "callee")});
  // Numbers fill the self variables from 0 and texts those from 5, hence 15000100 and 15000101
  // against 15000105 and 15000106.
  EXPECT_EQ(GetVariable(15000100), 7);
  EXPECT_EQ(GetVariable(15000101), 8);
  EXPECT_EQ(GetStringVariable(15000105), "literal 8");
  EXPECT_EQ(GetStringVariable(15000106), "by variable");
  EXPECT_EQ(V(20), 99);
}

TEST_F(CallByNameTest, CallBeyondDepth500IsRefusedAndTheChainUnwinds) {
  RunEvents({script::MakeCommonEvent({script::CallByName("self")}),
             script::MakeCommonEvent({AddToV(1, 1), script::CallByName("self")}, -1, "self")});
  // The call from event 0 and 500 nested ones succeed, so the counter runs 501 times. The next
  // call is refused with a single report, and every level then ends normally, which RunLoaded
  // checks by the idle context.
  EXPECT_EQ(V(1), 501);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
}

TEST_F(CallByNameTest, FilesOutsideTheGameFolderAndParallelReadsAreRefused) {
  testPlay = false;
  WriteCommonFile("in.common", {script::MakeCommonEvent({AddToV(1, 1)})});
  // The file lies beside the test folder, not in it, so the process ID in its name keeps test
  // programs running at the same time apart.
  const std::filesystem::path outside = folder.parent_path() / ("out_" + std::to_string(::getpid()) + ".common");
  {
    const std::vector<std::uint8_t> image = WriteCommonInsertImage({script::MakeCommonEvent({AddToV(1, 1)})});
    // The stream is a temporary: it is flushed and closed at the end of this statement, before any
    // command could read the file.
    std::ofstream(outside, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                   static_cast<std::streamsize>(image.size()));
  }
  // The link's own path is inside the folder and its target is not, so a check of the path text
  // alone would let it through.
  std::filesystem::create_symlink(outside, folder / "link.common");
  // Three ways out of the folder, by a relative path, an absolute path and a link, each of which
  // must give one report and insert nothing.
  RunEvents({script::MakeCommonEvent({script::CallByName("../" + outside.filename().string()),
                                      script::CallByName(outside.string()), script::CallByName("link.common")})});
  std::filesystem::remove(outside);
  EXPECT_EQ(V(1), 0);
  EXPECT_EQ(CommonEvents().size(), 1u);
  EXPECT_EQ(reports.size(), 3u);
  reports.clear();

  // A parallel event's context is not active: it reads nothing.
  EventContext parallel;
  StartEventContext(parallel, &CommonEvents()[0].commands, -1, 0);
  // Overwrites the command in place, so the list the started context points at stays valid. The
  // file named here lies in the game folder, so the refusal comes from the inactive context and
  // not from the folder check.
  CommonEvents()[0].commands.front() = script::CallByName("in.common");
  RunEventContext(parallel);
  EXPECT_EQ(CommonEvents().size(), 1u);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].message, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");
}

// ---- 260 ----

TEST_F(SystemCommandTest, DownloadFormEncodesTheQueryAndHandsTheRequestOver) {
  SetV(1, 3);
  // The download's command stands on line 1: the reports of its end name that line.
  RunMain({script::Comment(), script::Download("http://127.0.0.1/p?a=b c&d=\\v[1]", "dl/out.txt", 2, 1600005,
                                               0x4 | 0x2 | 0x100 | 0x10 | 0x20 | 0x40, "x=1 2")});
  ASSERT_EQ(tools.requests.size(), 1u);
  const RecordingTools::Request& r = tools.requests[0];
  // \v[1] is expanded to 3 and the space in the query becomes "+". The post data gets the same
  // encoding, "x=1 2" turning into "x=1+2".
  EXPECT_EQ(r.url, "http://127.0.0.1/p?a=b+c&d=3");
  EXPECT_EQ(r.target, "dl/out.txt");
  EXPECT_FALSE(r.noFile);
  // The result variable is resolved when the command runs: 1600005 becomes 15000005, self variable
  // 5 of event 0, so it stays correct when the download ends after the event.
  EXPECT_EQ(r.result, 15000005);
  EXPECT_NE(r.wait, nullptr);
  EXPECT_TRUE(r.post);
  EXPECT_EQ(r.postData, "x=1+2");
  EXPECT_FALSE(r.convert);
  EXPECT_EQ(tools.owners, (std::vector<std::array<std::int32_t, 4>>{{-1, 0, 0, 1}}));
}

TEST_F(SystemCommandTest, DownloadWithThreeIntegerArgumentsConvertsToTheGamesCodePage) {
  // The same URL, one character of three UTF-8 bytes, is sent by the form without an option word
  // and by the form with one. The first is converted to the code page of the game's locale, the
  // second keeps its UTF-8 bytes.
  RunMain({script::Download("http://h/\xE3\x81\x82", "a.txt", 0, kVar + 1),
           script::Download("http://h/\xE3\x81\x82", "a.txt", 0, kVar + 1, 0x2)});
  ASSERT_EQ(tools.requests.size(), 2u);
  EXPECT_EQ(tools.requests[0].url, Utf8ToCodePage("http://h/\xE3\x81\x82", GameLocaleName()));
  // Guards the comparison above: if the conversion changed nothing, that check would pass without
  // any conversion being made.
  EXPECT_NE(tools.requests[0].url, "http://h/\xE3\x81\x82");
  EXPECT_TRUE(tools.requests[0].convert);
  EXPECT_EQ(tools.requests[0].wait, nullptr);
  EXPECT_EQ(tools.requests[1].url, "http://h/\xE3\x81\x82");
}

TEST_F(SystemCommandTest, DownloadRefusesTargetsOutsideTheGameFolderAndProgramFiles) {
  // Covers a parent folder, rooted paths with either slash, a drive letter, program file endings
  // (upper case included), event files, the game's own settings file and a "./" step inside the
  // path.
  const std::vector<std::string> refused{"../a.txt", "/tmp/a.txt", "\\a.txt", "C:a.txt", "a.exe", "lib/x.SO",
                                         "run.sh", "x.dll", "ev.common", "Game.ini", "sub/./a.txt"};
  for (const std::string& target : refused) {
    // Reports are cleared for each target so that exactly one is expected per pass. The requests
    // are not cleared, so one accepted target would also fail the passes after it.
    reports.clear();
    RunMain({script::Download("http://127.0.0.1/", target, 0, kVar + 1, 0)});
    EXPECT_TRUE(tools.requests.empty()) << target;
    ASSERT_EQ(reports.size(), 1u) << target;
    EXPECT_EQ(reports[0].message, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(reports[0].detail, target);
  }
}

TEST_F(SystemCommandTest, DownloadResultMinus4StartsNothingAndABusyJobReportsTheWrittenUrl) {
  // The target is one that the test above sees reported, yet nothing is reported here: the result
  // number -4 ends the command before the target is checked.
  RunMain({script::Download("http://127.0.0.1/", "../bad.txt", 0, -4, 0)});
  EXPECT_TRUE(tools.requests.empty());
  EXPECT_TRUE(reports.empty());
  tools.downloadFree = false;
  RunMain({script::Download("http://127.0.0.1/\\v[1]", "a.txt", 0, kVar + 1, 0)});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "前のインターネット接続が未終了です、以下のURLに接続できませんでした");
  // The detail shows the URL as written in the command, with \v[1] not expanded.
  EXPECT_EQ(reports[0].detail, "http://127.0.0.1/\\v[1]");
}

// ---- 10001 ----

struct TileCase {
  const char* text;
  // When false, the lists must stay empty and the numbers below are not looked at.
  bool changes;
  std::int32_t x, y, count, length;
};

TEST_F(SystemCommandTest, TileImageTextsSetTheirSlot) {
  // The text reads name=>index,x,y/count,length. Index 3 fills slot 4, one further on. Without x
  // and y both take the index (3, 3), and without the second part count and length are 1. Values
  // below 1 there are raised to 1, as "/0,-2" shows. An index of 0 or less changes nothing and is
  // not reported.
  const TileCase cases[] = {
      {"a.png=>3,16,-8/4,10", true, 16, -8, 4, 10},
      {"a.png=>3,16,-8", true, 16, -8, 1, 1},
      {"a.png=>3", true, 3, 3, 1, 1},
      {"a.png=>3,5,6/0,-2", true, 5, 6, 1, 1},
      {"a.png=>0,1,2/3,4", false, 0, 0, 0, 0},
      {"a.png=>-5,1,2/3,4", false, 0, 0, 0, 0},
  };
  for (const TileCase& c : cases) {
    engine::TheImageMapLists().Clear();
    GetPlainDataMapState().tileFlagsChanged = false;
    RunMain({script::SystemCommand(20, c.text)});
    const engine::ImageMapLists& lists = engine::TheImageMapLists();
    EXPECT_TRUE(reports.empty()) << c.text;
    EXPECT_EQ(GetPlainDataMapState().tileFlagsChanged, c.changes) << c.text;
    if (!c.changes) {
      EXPECT_TRUE(lists.names.empty()) << c.text;
      continue;
    }
    // The ASSERT protects the reads at index 4 below, which would run past a shorter list.
    ASSERT_EQ(lists.names.size(), 5u) << c.text;
    EXPECT_EQ(lists.names[4], "a.png");
    EXPECT_EQ(lists.offsetsX[4], c.x) << c.text;
    EXPECT_EQ(lists.offsetsY[4], c.y) << c.text;
    EXPECT_EQ(lists.frameCounts[4], c.count) << c.text;
    EXPECT_EQ(lists.frameDelays[4], c.length) << c.text;
  }
}

TEST_F(SystemCommandTest, TileImageResetErrorsAndSlotCap) {
  // With two separators the name is still "b" and the index 1, giving slot 2 and three names.
  // Lower-case "reset" is not the reset word: it is read as an entry without "=>", reported, and
  // leaves the list as it is.
  RunMain({script::SystemCommand(20, "b=>1=>2,3"), script::SystemCommand(20, "reset")});
  ASSERT_EQ(engine::TheImageMapLists().names.size(), 3u);
  EXPECT_EQ(engine::TheImageMapLists().names[2], "b");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "[MapSetting Error] Not found \"=>\"");
  EXPECT_EQ(reports[0].detail, "[point]");
  GetPlainDataMapState().tileFlagsChanged = false;
  // RESET empties the names without raising tileFlagsChanged, and index 10001 is over the cap. The
  // two commands together add one report.
  RunMain({script::SystemCommand(20, "RESET"), script::SystemCommand(20, "big=>10001")});
  EXPECT_TRUE(engine::TheImageMapLists().names.empty());
  EXPECT_FALSE(GetPlainDataMapState().tileFlagsChanged);
  EXPECT_EQ(reports.size(), 2u);
  RunMain({script::SystemCommand(20, "top=>10000"), script::SystemCommand(19, "x"), script::SystemCommand(99, "x")});
  // 10000 is the highest index accepted: it fills slot 10001, so the list holds 10002 names.
  // Commands 19 and 99 leave the list alone.
  EXPECT_EQ(engine::TheImageMapLists().names.size(), 10002u);
}

TEST_F(SystemCommandTest, CopyReplacesTheDestinationAndMissingSeparatorReports) {
  WriteBytes("from.txt", "new text");
  WriteBytes("to.txt", "old");
  RunMain({script::SystemCommand(18, "from.txt>>to.txt"), script::SystemCommand(18, "from.txt")});
  EXPECT_EQ(ReadBytes("to.txt"), "new text");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "[Copy Error] Not found \">>\"");
  reports.clear();
  // A copy that fails keeps the old destination and says so.
  RunMain({script::SystemCommand(18, "missing.txt>>to.txt")});
  EXPECT_EQ(ReadBytes("to.txt"), "new text");
  EXPECT_EQ(reports.size(), 1u);
  // The folder should hold from.txt and to.txt and nothing else, after the failed copy as well as
  // the good one.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left.size(), 2u) << "a temporary file was left behind";
}

TEST_F(SystemCommandTest, CopyRefusesPathsAndLinksLeadingOutside) {
  const std::filesystem::path outside = folder.parent_path() / ("outside_" + std::to_string(::getpid()));
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "secret";
  // One link leads to a file and one to a folder, so the paths below look local and still resolve
  // outside.
  std::filesystem::create_symlink(outside / "secret.txt", folder / "in.txt");
  std::filesystem::create_symlink(outside, folder / "outdir");
  WriteBytes("mine.txt", "mine");
  // Covers a source behind a link, a destination that is a link, a destination folder behind a
  // link and a plain parent path for the copy, then the folder and screenshot commands. Each of
  // the seven must give one report.
  RunMain({script::SystemCommand(18, "in.txt>>copy.txt"), script::SystemCommand(18, "mine.txt>>in.txt"),
           script::SystemCommand(18, "mine.txt>>outdir/new.txt"), script::SystemCommand(18, "../x>>y"),
           script::SystemCommand(16, "outdir/made"), script::SystemCommand(16, "/tmp/x"),
           script::SystemCommand(17, "../shot.jpg")});
  EXPECT_EQ(reports.size(), 7u);
  EXPECT_FALSE(std::filesystem::exists(folder / "copy.txt"));
  std::ifstream in(outside / "secret.txt");
  // Unchanged content shows that copying onto the link did not write through to its target.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside / "made"));
  EXPECT_TRUE(system.screenshots.empty());
  // The base fixture's folder does not contain this one, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

TEST_F(SystemCommandTest, FolderAndScreenshotInsideTheGameFolder) {
  SetV(1, 4);
  // Making a folder that already exists counts as success, so the second command adds no report.
  RunMain({script::SystemCommand(16, "made"), script::SystemCommand(16, "made"),
           script::SystemCommand(17, "shot\\v[1].jpg")});
  EXPECT_TRUE(std::filesystem::is_directory(folder / "made"));
  EXPECT_EQ(system.screenshots, (std::vector<std::string>{"shot4.jpg"}));
  EXPECT_TRUE(reports.empty());
  system.answer = -1;
  // A folder is made one level deep: with its parent absent the command reports. The screenshot
  // reports because the service now answers -1.
  RunMain({script::SystemCommand(16, "no/such/parent"), script::SystemCommand(17, "fail.jpg")});
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SystemCommandTest, RestartWritesPendingSavesThenStartsThePlayerAgain) {
  std::vector<std::string> calls;
  RestartMap map;
  RestartLibrary library;
  map.calls = &calls;
  library.calls = &calls;
  tools.calls = &calls;
  tools.open = true;
  engine::Services().SetMap(&map);
  engine::Services().SetLibrary(&library);
  std::vector<std::string> started;
  // argv needs writable char pointers, so the arguments are arrays and not literals. They live
  // until the test ends, which covers the restart.
  char arg0[] = "player", arg1[] = "game", arg2[] = "-x";
  char* argv[] = {arg0, arg1, arg2};
  ZdSetProgramArguments(3, argv);
  // Takes the place of starting a process: it records the arguments and answers true for a
  // successful start.
  ZdSetRestartHook([&](const std::string&, const std::vector<std::string>& args) {
    calls.push_back("start");
    started = args;
    return true;
  });
  EventContext context;
  // The addition stands after the restart command and must not run, which V(1) being 0 confirms.
  // The expected 0 is the exit code.
  EXPECT_EQ(RunUntilExit({script::SystemCommand(14, ""), AddToV(1, 1)}, context), 0);
  // Saves have to be written while the services still work, and the new player starts after the
  // library has shut down, so the order is checked and not just the set of calls.
  EXPECT_EQ(calls, (std::vector<std::string>{"FlushPendingSaveWrites", "CloseDebugWindow", "LibraryShutDown", "start"}));
  EXPECT_EQ(started, (std::vector<std::string>{"player", "game", "-x"}));
  EXPECT_EQ(V(1), 0);
  // The test writes no Game.ini itself, so its presence shows that the settings are saved on the
  // way out.
  EXPECT_TRUE(std::filesystem::exists(folder / "Game.ini"));
}

}  // namespace
}  // namespace datacmdtest
