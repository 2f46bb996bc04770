/*
 * Follows a picture from its source name to what is drawn and released, against a host that
 * records loads, reports and draw calls. LoadPictureImage finds or loads a file and cuts it into
 * cells; SetUpPicture builds on that with positions, fades, colours, shape keywords, delays and
 * captures. Tests prepare the host's files and name expansions first, then judge the picture's
 * fields and the host's records. Loaded images are shared through LoadedFileReferences, and range
 * shows put their pictures in ThePictureList, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/screen/PictureMove.h"
#include "engine/screen/PictureRenderer.h"
#include "engine/screen/PictureShow.h"
#include "tests/engine/screen/pictures/PictureTestSupport.h"

namespace {

using engine::Picture;
using engine::PictureShowArgs;

class PictureLoading : public picture_test::PictureFixture {};

TEST_F(PictureLoading, EntriesAreKeyedByNameAndDivisions) {
  host.files["a.png"] = {64, 64};
  Picture p;
  ASSERT_TRUE(engine::LoadPictureImage(p, 2, 2, "a.png"));
  ASSERT_TRUE(engine::LoadPictureImage(p, 1, 1, "a.png"));
  EXPECT_EQ(engine::LoadedFileReferences().size(), 2u);
  EXPECT_EQ(host.loads.size(), 2u);
  // The third load asks for the first combination again, so it must reuse entry 0 and leave the
  // load count at 2. The second call, with other divisions, had needed an entry and a load of its
  // own.
  ASSERT_TRUE(engine::LoadPictureImage(p, 2, 2, "a.png"));
  EXPECT_EQ(host.loads.size(), 2u);
  EXPECT_EQ(p.graph, engine::LoadedFileReferences()[0].graph);
  EXPECT_EQ(p.cellGraphs.size(), 4u);
}

TEST_F(PictureLoading, CellsAreCutRowByRow) {
  host.files["b.png"] = {100, 50};
  Picture p;
  // Cell sizes are whole numbers: 100 / 3 gives 33 and 50 / 2 gives 25. Cell 5 is column 2 of row
  // 1, so it starts at 2 x 33 = 66 and 25, and the image's last pixel column belongs to no cell.
  ASSERT_TRUE(engine::LoadPictureImage(p, 3, 2, "b.png"));
  EXPECT_EQ(p.cellWidthTarget, 33);
  EXPECT_EQ(p.cellHeightTarget, 25);
  ASSERT_EQ(p.cellGraphs.size(), 6u);
  const auto& last = host.graphs[p.cellGraphs[5]];
  EXPECT_EQ(last.x, 66);
  EXPECT_EQ(last.y, 25);
  EXPECT_EQ(last.width, 33);
}

TEST_F(PictureLoading, TooManyDivisionsReportAndGiveOneCell) {
  host.files["c.png"] = {100, 50};
  Picture p;
  // 200 columns do not fit into 100 pixels. The load still succeeds, but as one cell of the full
  // size, and divisionsX is set back to 1 to agree with it.
  ASSERT_TRUE(engine::LoadPictureImage(p, 200, 1, "c.png"));
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(p.cellGraphs.size(), 1u);
  EXPECT_EQ(p.cellWidthTarget, 100);
  EXPECT_EQ(p.cellHeightTarget, 50);
  EXPECT_EQ(p.divisionsX, 1);
}

TEST_F(PictureLoading, MissingNamesLoadUnderTheirExpansion) {
  host.files["pic7.png"] = {8, 8};
  // In the C++ literal the double backslash is a single one, so the name holds the reference
  // \v[3]. It is expanded after the name as given was not found, and the entry is then kept under
  // the expanded name.
  host.expansions["pic\\v[3].png"] = "pic7.png";
  Picture p;
  ASSERT_TRUE(engine::LoadPictureImage(p, 1, 1, "pic\\v[3].png"));
  EXPECT_EQ(engine::LoadedFileReferences()[0].name, "pic7.png");
  // The next show under the unexpanded name does not find that entry: it loads again.
  ASSERT_TRUE(engine::LoadPictureImage(p, 1, 1, "pic\\v[3].png"));
  EXPECT_EQ(host.loads.size(), 2u);
}

TEST_F(PictureLoading, UnsafeAndUnknownNamesFailWithoutAHandle) {
  // These files exist on the host, so a failure below comes from the form of the name and not from
  // a missing file. The empty load list shows that the host was not even asked to load them.
  host.files["../secret.png"] = {8, 8};
  host.files["/etc/x.png"] = {8, 8};
  host.files["sub/../../x.png"] = {8, 8};
  for (const char* name : {"../secret.png", "/etc/x.png", "sub/../../x.png", "C:\\x.png", "<WHAT>", "<<x.png",
                           "<SCREENSHOT>"}) {
    Picture p;
    EXPECT_FALSE(engine::LoadPictureImage(p, 1, 1, name)) << name;
    EXPECT_EQ(p.graph, 0);
  }
  EXPECT_TRUE(host.loads.empty());
  EXPECT_TRUE(engine::LoadedFileReferences().empty());
  Picture p;
  EXPECT_FALSE(engine::LoadPictureImage(p, 1, 1, "none.png"));
  // Stops the test here if nothing was reported, because back() on an empty vector is undefined.
  ASSERT_FALSE(host.reports.empty());
  EXPECT_NE(host.reports.back().find("none.png が見つかりません"), std::string::npos);
}

// Every report is looked up as the table holds its key and its values are put in after: a
// text formatted first is no key and shows the table's missing-key text. The rows here stand
// for the table's; the file messages name the path, the data folder and the name.
TEST_F(PictureLoading, ReportsAreLookedUpBeforeTheirValuesGoIn) {
  const std::string notFound = "%s が見つかりません",
                    loadError = "【ピクチャ表示】ファイル読み込みエラー";
  const std::string byReference =
      "\\s[?]や\\cself[?]などの代入特殊文字を使って<～>が付くコマンド指定はできません！ %s";
  const std::string noImage = "【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。";
  const std::string divisions =
      "分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d";
  const std::string pattern = "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)";
  const std::string delayNote = "※ディレイが設定されていた場合は、↓の位置とは異なります";
  const std::string shape = "[ピクチャ表示]対応する図形モードがありません　＞　";
  const std::string shapes =
      "選択例一覧=>[<SQUARE><LINE><TRI-?"
      "?>(?"
      "?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]";
  // The keys keep their %s and %d, and the replacements take the same values in the same order. A
  // lookup made after formatting would find none of these rows.
  host.uiRows = {{notFound, "%s is missing"},
                 {loadError, "load error"},
                 {byReference, "no <> by reference: %s"},
                 {noImage, "%s gives no image"},
                 {divisions, "%dx%d over %dx%d"},
                 {pattern, "ID%d pattern %d of %d"},
                 {delayNote, "delay note"},
                 {shape, "no such shape > "},
                 {shapes, "shapes"}};
  host.dataPath = "game/Data/";
  host.files["c.png"] = {100, 50};
  host.files["broken.png"] = {8, 8};
  // The file exists but yields no graph, which must be reported differently from a missing file.
  host.undecodable.insert("broken.png");
  // The expansion produces a keyword in angle brackets, which is refused when it comes from a
  // value reference. The next expansion leads to a file that does not exist, so its report must
  // name foe9.png and not the name as written.
  host.expansions["a\\s[1].png"] = "<X>";
  host.expansions["foe\\v[5].png"] = "foe9.png";
  struct Load {
    const char* name;
    int divisionsX;
    std::string report;
  } loads[] = {{"none.png", 1, "game/Data/none.png is missing | load error"},
               {"foe\\v[5].png", 1, "game/Data/foe9.png is missing | load error"},
               {"a\\s[1].png", 1, "no <> by reference: <X> | load error"},
               {"broken.png", 1, "game/Data/broken.png gives no image | load error"},
               {"c.png", 200, "200x1 over 100x50 | at common event 3, line 7"}};
  for (const Load& load : loads) {
    host.reports.clear();
    Picture p;
    // The result is ignored on purpose: the case with too many divisions loads as one cell and
    // still reports, while the others fail.
    engine::LoadPictureImage(p, load.divisionsX, 1, load.name);
    ASSERT_EQ(host.reports.size(), 1u) << load.name;
    EXPECT_EQ(host.reports[0], load.report) << load.name;
  }
  // A move's pattern beyond the image's one cell, and a shape keyword that is none.
  host.reports.clear();
  Picture moved;
  moved.id = 4;
  engine::SetUpPicture(moved, PictureShowArgs{}, "c.png");
  // Pattern 3 goes beyond the single cell of an undivided image. The 15 and 0x1000000 are the
  // values that leave blend and colour unchanged, as ColoursAndKeepValues shows.
  engine::MovePicture(moved, 0, 0, 3, engine::kPictureKeep, 15, 0, engine::kPictureKeep,
                      engine::kPictureKeep, engine::kPictureKeep, 0x1000000, 0, 0);
  Picture shaped;
  PictureShowArgs sizeMode;
  // With kind 4 the source is taken as a shape keyword, so <WHAT> is reported as an unknown shape
  // and not as a file problem.
  sizeMode.kind = 4;
  engine::SetUpPicture(shaped, sizeMode, "<WHAT>");
  EXPECT_EQ(host.reports, (std::vector<std::string>{"ID4 pattern 3 of 1 | delay note",
                                                    "no such shape > FileName | shapes"}));
}

// A report names the command that asked, as its third line; the two reports about the image's
// size and the graphs in use give that text as their detail and leave the third line empty.
TEST_F(PictureLoading, ReportsNameTheCommandThatAsked) {
  const std::string at = host.pointText;
  // Needed for the case with divisions below 1, whose message is meant for test play.
  host.testPlay = true;
  host.files["c.png"] = {100, 50};
  host.files["broken.png"] = {8, 8};
  host.undecodable.insert("broken.png");
  host.expansions["a\\s[1].png"] = "<X>";
  auto show = [](const std::string& source, PictureShowArgs a = PictureShowArgs{}) {
    Picture p;
    // This ID appears in the expected texts, such as "ID6" in the pattern report.
    p.id = 6;
    engine::SetUpPicture(p, a, source);
  };
  auto divided = [](int dx, int dy) {
    PictureShowArgs a;
    a.divisionsX = dx, a.divisionsY = dy;
    return a;
  };
  auto sized = [] {
    PictureShowArgs a;
    a.kind = 4;
    return a;
  };
  // Each case must raise exactly one report, so inputs that break two limits also fix the order of
  // the checks. For 100 x 100 divisions of a 100 x 50 image the cell count is what gets reported,
  // although 100 rows do not fit into 50 pixels either. The range 0 to 10000 includes both ends
  // and so means 10001 IDs.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::string report;  // the start of "message | detail"
    std::string point;
  } cases[] = {
      {"missing file", [&] { show("none.png"); }, "none.png が見つかりません | 【ピクチャ表示】", at},
      {"missing file of a delayed show",
       [&] {
         PictureShowArgs a;
         // A missing file is reported when the show is requested, not once the delay has run out.
         a.delay = 3;
         show("gone.png", a);
       },
       "gone.png が見つかりません", at},
      {"value reference in a keyword", [&] { show("a\\s[1].png"); }, "\\s[?]や", at},
      {"file that gives no graph", [&] { show("broken.png"); }, "【ERROR】 ファイル[ broken.png ]", at},
      {"divisions beyond the image", [&] { show("c.png", divided(200, 1)); },
       "分割数が画像サイズより大きすぎます！ 横200分割 縦1分割  サイズX=100 Y=50 | " + at, ""},
      {"divisions below 1 in test play", [&] { show("c.png", divided(0, 1)); },
       "[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ 6 が分割数(ｻｲｽﾞ)0以下です！ > 横0 縦1", at},
      {"10000 cells", [&] { show("c.png", divided(100, 100)); },
       "【エラー】ﾋﾟｸﾁｬ 6 の分割数が10000個以上です！ > 横100 縦100", at},
      {"32000 graphs",
       [&] {
         // The 2 x 5 = 10 cells bring the graphs in use to exactly 32000, which is already too
         // many. The count goes back to 0 afterwards so that later cases do not hit this limit.
         host.handlesInUse = 31990;
         show("c.png", divided(2, 5));
         host.handlesInUse = 0;
       },
       "総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください | " +
           at,
       ""},
      {"pattern beyond the cells of a show",
       [&] {
         PictureShowArgs a;
         a.pattern = 2;
         show("c.png", a);
       },
       "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID6 パターン2(Max1)", at},
      {"pattern beyond the cells of a move",
       [&] {
         Picture p;
         p.id = 8;
         engine::SetUpPicture(p, PictureShowArgs{}, "c.png");
         engine::MovePicture(p, 0, 0, 5, engine::kPictureKeep, 15, 0, engine::kPictureKeep, engine::kPictureKeep,
                             engine::kPictureKeep, 0x1000000, 0, 0);
       },
       "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID8 パターン5(Max1)", at},
      {"triangle without a direction", [&] { show("<TRI-NORTH>", sized()); }, "[ピクチャ表示] <TRI-", at},
      {"unknown shape", [&] { show("<STAR>", sized()); }, "[ピクチャ表示]対応する図形モードがありません", at},
      {"range of more than 10000 IDs", [] { engine::ShowPictureRange(0, 10000, "<SQUARE>", PictureShowArgs{}); },
       "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！", at},
  };
  for (const Case& c : cases) {
    host.reports.clear();
    host.points.clear();
    c.act();
    ASSERT_EQ(host.reports.size(), 1u) << c.name;
    // A search with rfind limited to position 0 tests whether the report begins with the expected
    // text, so the cases can leave out long endings.
    EXPECT_EQ(host.reports[0].rfind(c.report, 0), 0u) << c.name << ": " << host.reports[0];
    EXPECT_EQ(host.points[0], c.point) << c.name;
  }
}

class PictureSetUpTest : public picture_test::PictureFixture {
 protected:
  void SetUp() override {
    PictureFixture::SetUp();
    host.files["img.png"] = {64, 32};
    host.files["big.png"] = {400, 400};
  }
  // Uses a new picture for every call, so the result is that of a first show. Tests of a second
  // show call SetUpPicture on the returned picture again.
  Picture Shown(PictureShowArgs a, const std::string& source = "img.png") {
    Picture p;
    p.id = 1;
    engine::SetUpPicture(p, a, source);
    return p;
  }
};

// A first show has no earlier position to move from: the start equals the target, and the 30
// frames serve the fade from 0 to 255.
TEST_F(PictureSetUpTest, FirstShowFadesInWithoutMoving) {
  PictureShowArgs a;
  a.x = 100, a.y = 50, a.frames = 30, a.opacity = 255;
  Picture p = Shown(a);
  EXPECT_FALSE(p.erased);
  EXPECT_EQ(p.opacityStart, 0);
  EXPECT_EQ(p.opacityTarget, 255);
  EXPECT_EQ(p.xStart, 100);
  EXPECT_EQ(p.xTarget, 100);
  EXPECT_EQ(p.framesLeft, 30);
  EXPECT_EQ(p.framesTotal, 30);
}

TEST_F(PictureSetUpTest, ReShowMidMoveStartsFromTheInterpolatedPosition) {
  PictureShowArgs a;
  Picture p = Shown(a);
  a.x = 100, a.frames = 10;
  engine::SetUpPicture(p, a, "img.png");  // moves 0 -> 100 over 10 frames
  p.framesLeft = 5;                        // halfway
  a.x = 300;
  // The running move is settled before the new target is taken. One more frame passes in doing so,
  // leaving 4 of 10; without that step the start would be 50.
  engine::SetUpPicture(p, a, "img.png");
  // One frame step passes at the show: 100 + (0 - 100) x 4 / 10 = 60.
  EXPECT_EQ(p.xStart, 60);
  EXPECT_EQ(p.xTarget, 300);
}

TEST_F(PictureSetUpTest, AnchorChangeMovesTheStartSoThePictureDoesNotJump) {
  PictureShowArgs a;
  a.x = 10, a.y = 20;
  Picture p = Shown(a);
  a.anchor = 1;
  a.frames = 20;
  // The image is 64 x 32, and going from anchor 0 to anchor 1 moves the reference point by half of
  // it, 32 and 16. The start is restated for the new anchor as 42 and 36, so the picture appears
  // where it was and moves from there.
  engine::SetUpPicture(p, a, "img.png");
  EXPECT_EQ(p.xStart, 10 + 32);
  EXPECT_EQ(p.yStart, 20 + 16);
  EXPECT_EQ(p.anchorStart, 1);
  EXPECT_EQ(p.anchorTarget, 1);
}

TEST_F(PictureSetUpTest, ColoursAndKeepValues) {
  struct Case {
    int packed;
    int r, g, b;
  };
  // Each packed component runs from 0 to 200 with 100 as neutral, and becomes (value - 100) x 255
  // / 100 cut towards zero: 150 gives 127, 50 gives -127 and 199 gives 252.
  for (const Case& c : {Case{100 * 65536 + 100 * 256 + 100, 0, 0, 0}, Case{200 * 65536, 255, -255, -255},
                        Case{150 * 65536 + 50 * 256 + 199, 127, -127, 252}}) {
    int out[3];
    engine::UnpackPictureColour(c.packed, out);
    EXPECT_EQ(out[0], c.r);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.b);
  }
  PictureShowArgs a;
  a.zoomX = 150, a.angle = 45, a.flags = 3, a.colour = 200 * 65536;
  Picture p = Shown(a);
  // Flags and colour do not use kPictureKeep but have keep values of their own: 15, and 0x1000000,
  // which is one above the largest number that fits into 24 bits.
  a.zoomX = a.angle = a.pattern = a.opacity = engine::kPictureKeep;
  a.flags = 15;
  a.colour = 0x1000000;
  engine::SetUpPicture(p, a, "img.png");
  EXPECT_EQ(p.zoomXTarget, 150);
  EXPECT_EQ(p.angleTarget, 45);
  EXPECT_EQ(p.blendTarget, 3);
  EXPECT_EQ(p.colourTarget[0], 255);
  EXPECT_EQ(p.opacityTarget, 255);
}

// The product of the divisions decides: 100 x 100 = 10000 is refused while 99 x 101 = 9999 passes.
// The wrapping product of 100000 x 100000 must not slip under that limit. With 31990 graphs in
// use, 10 more reach 32000 and are refused, while 9 more stop at 31999.
TEST_F(PictureSetUpTest, DivisionLimits) {
  PictureShowArgs a;
  a.divisionsX = 100, a.divisionsY = 100;
  EXPECT_TRUE(Shown(a, "big.png").erased);
  EXPECT_EQ(host.reports.size(), 1u);
  a.divisionsX = 99, a.divisionsY = 101;
  EXPECT_FALSE(Shown(a, "big.png").erased);
  a.divisionsX = 100000, a.divisionsY = 100000;  // wraps in 32 bits
  EXPECT_TRUE(Shown(a, "big.png").erased);
  host.handlesInUse = 31990;
  a.divisionsX = 2, a.divisionsY = 5;
  EXPECT_TRUE(Shown(a, "big.png").erased);
  a.divisionsX = 3, a.divisionsY = 3;
  EXPECT_FALSE(Shown(a, "big.png").erased);
}

TEST_F(PictureSetUpTest, ShapeKeywords) {
  PictureShowArgs a;
  a.kind = 4, a.divisionsX = 30, a.divisionsY = 20;
  struct Case {
    const char* source;
    bool erased;
    int kind, parameter, filled, lineWidth;
  };
  // The two numbers of a gradient are joined into six digits, 999-000 becoming 999000, and a part
  // with two digits is refused. FRAME after the keyword turns filling off, and a line width of 0
  // is raised to 1.
  for (const Case& c : {Case{"<GRADX-999-000>", false, 4, 999000, 1, 1}, Case{"<GRADX-99-000>", true, -1, -1, 1, 1},
                        Case{"<GRADY-911-119>", false, 5, 911119, 1, 1}, Case{"<TRI-UP>FRAME", false, 3, 4, 0, 1},
                        Case{"<LINE-5>", false, 1, -1, 1, 5}, Case{"<LINE-0>", false, 1, -1, 1, 1},
                        Case{"<SQUARE>FRAME", false, 0, -1, 0, 1}, Case{"<STAR>", true, -1, -1, 1, 1}}) {
    Picture p = Shown(a, c.source);
    EXPECT_EQ(p.erased, c.erased) << c.source;
    // A refused keyword has nothing further to compare, so the -1 values in those rows are
    // fillers.
    if (c.erased) continue;
    EXPECT_EQ(p.shapeKind, c.kind) << c.source;
    EXPECT_EQ(p.shapeParameter, c.parameter) << c.source;
    EXPECT_EQ(p.filled, c.filled) << c.source;
    EXPECT_EQ(p.lineWidth, c.lineWidth) << c.source;
    EXPECT_EQ(p.divisionsX, 30);
  }
}

TEST_F(PictureSetUpTest, CutPrefixLimitsTheCell) {
  PictureShowArgs a;
  // The prefix gives first and last positions but is stored as start and size: X10-50 becomes 10
  // and 40, Y20-60 becomes 20 and 40. It is removed from the source, so the file is looked up as
  // plain big.png.
  Picture p = Shown(a, "<CUT/X10-50/Y20-60>big.png");
  EXPECT_FALSE(p.erased);
  EXPECT_EQ(p.source, "big.png");
  EXPECT_EQ(p.cut[0], 1);
  EXPECT_EQ(p.cut[1], 10);
  EXPECT_EQ(p.cut[2], 40);
  EXPECT_EQ(p.cut[3], 20);
  EXPECT_EQ(p.cut[4], 40);
  EXPECT_EQ(p.cellWidthTarget, 40);
}

TEST_F(PictureSetUpTest, PatternBeyondTheCellsKeepsTheFrames) {
  PictureShowArgs a;
  a.divisionsX = 2, a.pattern = 3, a.frames = 12;
  // Two cells cannot supply pattern 3. The number is stored all the same, but the 12 frames are
  // not taken over and framesTotal stays 0.
  Picture p = Shown(a);
  EXPECT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(p.framesTotal, 0);
  EXPECT_EQ(p.patternTarget, 3);
}

TEST_F(PictureSetUpTest, DelayedShowsQueueOnlyFoundSources) {
  PictureShowArgs a;
  a.delay = 5;
  // The show waits in the queue with its delay as the first value, and the image is not there yet.
  // A source that cannot be found must not be queued at all.
  Picture p = Shown(a);
  EXPECT_TRUE(p.imagePending);
  ASSERT_EQ(p.queue.size(), 1u);
  EXPECT_EQ(p.queue[0][0], 5);
  Picture q = Shown(a, "none.png");
  EXPECT_TRUE(q.queue.empty());
}

TEST_F(PictureSetUpTest, StringPicturesAreMeasuredAndFadeIn) {
  PictureShowArgs a;
  a.x = 5, a.y = 6, a.frames = 10;
  Picture p;
  engine::SetUpStringPicture(p, a, "ABC");
  EXPECT_TRUE(p.isString);
  EXPECT_EQ(p.cellWidthTarget, 24);
  EXPECT_EQ(p.cellHeightStart, 16);
  EXPECT_EQ(p.opacityStart, 0);
  a.x = 50;
  // Unlike an image shown again, a string has no move from its old place: start and target are
  // both 50, and the fade begins at 0 once more.
  engine::SetUpStringPicture(p, a, "ABC");
  EXPECT_EQ(p.xStart, 50);  // placed without motion
  EXPECT_EQ(p.opacityStart, 0);
}

// A string show hands its text to the renderer's layout: typed anew from nothing at the
// screen state's text speed, with the crisp-scaling choice and the command that set it for
// the renderer's reports. A copied picture types on by itself.
TEST_F(PictureSetUpTest, StringShowsFillTheTextLayout) {
  struct TextHost : picture_test::RecordingPictureHost {
    int TextSpeed() override { return 45; }
    int PictureFilterSetting() override { return 1; }
  } textHost;
  // Positions 1, 2 and 3 must arrive in the layout as map event, common event and line; four
  // different numbers would expose a mix-up.
  const int point[4] = {3, 7, 9, 12};
  std::copy(point, point + 4, textHost.point);
  engine::SetPictureHost(&textHost);
  PictureShowArgs a;
  a.x = 40, a.y = 30;
  Picture p;
  engine::SetUpStringPicture(p, a, "ABC");
  ASSERT_NE(p.text.MadeLayout(), nullptr);
  const engine::MessageText& layout = *p.text.MadeLayout();
  EXPECT_EQ(layout.source, "ABC");
  EXPECT_TRUE(layout.prepared.empty());
  EXPECT_FALSE(layout.instant);
  EXPECT_EQ(layout.keepNearestFilter, 1);
  EXPECT_EQ(layout.speed, 45.0);
  EXPECT_EQ(layout.pointMapEvent, 7);
  EXPECT_EQ(layout.pointCommonEvent, 9);
  EXPECT_EQ(layout.pointLine, 12);
  EXPECT_EQ(layout.originX, 40.0f);
  EXPECT_EQ(layout.originY, 30.0f);
  // The same text shown again is laid out (and typed) anew.
  p.text.Layout().prepared = "ABC";
  engine::SetUpStringPicture(p, a, "ABC");
  EXPECT_TRUE(p.text.MadeLayout()->prepared.empty());
  Picture copy = p;
  // Changes the copy alone; if copies shared one layout, the original would show 7 here and both
  // would type in step.
  copy.text.Layout().typed = 7;
  EXPECT_EQ(p.text.MadeLayout()->typed, 0.0);
  EXPECT_EQ(copy.text.MadeLayout()->source, "ABC");
  // Puts the fixture's host back, since textHost ends with this function.
  engine::SetPictureHost(&host);
}

}  // namespace

namespace {

class FourCornerShow : public picture_test::PictureFixture {};

TEST_F(FourCornerShow, CornersAreTargetsAndTheRendererDrawsThemInQuadOrder) {
  host.files["img.png"] = {64, 32};
  engine::PictureShowArgs a;
  a.zoomX = 300, a.angle = 450;  // ignored from edit version 312 on
  // The corners come in pairs as top-left, top-right, bottom-left, bottom-right. Drawing goes
  // round the quad, so the last two pairs change places: 120, 95 comes before 15, 90.
  const int corners[8] = {10, 20, 110, 25, 15, 90, 120, 95};
  engine::ShowPictureRangeFourCorner(4, 4, "img.png", a, corners);
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
  engine::Picture& p = engine::ThePictureList().pictures[0];
  EXPECT_TRUE(p.fourCorner);
  EXPECT_EQ(p.zoomXTarget, 100);
  EXPECT_EQ(p.angleTarget, 0);
  EXPECT_EQ(p.cornerXTarget[1], 110);
  EXPECT_EQ(p.cornerYStart[3], 95);  // a first show starts at its targets
  engine::DrawPicture(p, true);
  const auto deformed = host.Named("Deformed");
  ASSERT_EQ(deformed.size(), 1u);
  // Top-left, top-right, bottom-right, bottom-left.
  EXPECT_EQ(deformed[0].values, (std::vector<double>{10, 20, 110, 25, 120, 95, 15, 90}));
  // A four-corner picture has no upright box, so this field holds -10000 and the drawn shape is
  // found in drawnCorners.
  EXPECT_EQ(p.drawnBox[0], -10000);
  EXPECT_EQ(p.drawnCorners[1], 15);  // x of corners 0, 2, 1, 3
}

}  // namespace

namespace {

class ScreenShotShow : public picture_test::PictureFixture {};

TEST_F(ScreenShotShow, AScreenShotShowCapturesAndShowsTheCapture) {
  engine::PictureShowArgs a;
  engine::Picture none;
  // With no capture graph on the host the capture is still requested once, but the picture ends up
  // without cells and nothing is registered.
  engine::SetUpPicture(none, a, "<SCREENSHOT>");
  EXPECT_EQ(host.captures, 1);
  EXPECT_TRUE(none.cellGraphs.empty());  // no capture graph: nothing registered
  EXPECT_TRUE(engine::LoadedFileReferences().empty());
  host.screenShot = 77;
  engine::Picture shot;
  // The cut prefix works on a capture as it does on a file: X0-100 and Y0-50 give a cell of 100 x
  // 50. The picture refers to graph 77 itself.
  engine::SetUpPicture(shot, a, "<CUT/X0-100/Y0-50><SCREENSHOT>");
  EXPECT_EQ(shot.captureKind, 2);
  EXPECT_EQ(shot.graph, 77);
  EXPECT_EQ(shot.cellWidthTarget, 100);
  EXPECT_EQ(shot.cellHeightTarget, 50);
}

}  // namespace

namespace {

class CaptureRelease : public picture_test::PictureFixture {};

TEST_F(CaptureRelease, TheCaptureGraphStaysWithTheScreenState) {
  host.screenShot = 77;
  engine::PictureShowArgs a;
  engine::ShowPictureRange(1, 1, "<SCREENSHOT>", a);
  ASSERT_EQ(engine::ThePictureList().pictures.size(), 1u);
  // The cell's handle is noted now, because the picture holding it is gone after UpdatePictures.
  const int cell = engine::ThePictureList().pictures[0].cellGraphs.at(0);
  engine::ErasePictureNow(engine::ThePictureList().pictures[0]);
  // Erasing is followed by this update before the list is checked: the picture must then be out of
  // the list, its own cell deleted and its file entry gone, with the capture graph left to its
  // owner.
  engine::UpdatePictures();
  EXPECT_TRUE(engine::ThePictureList().pictures.empty());
  EXPECT_EQ(host.graphs.count(77), 1u);    // not the pictures' to delete
  EXPECT_EQ(host.graphs.count(cell), 0u);  // its cell was
  EXPECT_TRUE(engine::LoadedFileReferences().empty());
}

}  // namespace
