// Graph loading: decoded files into graphs, alpha companions, reloads, divided loads, failures
// that leave no handle, and loads on the loader queue.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/ZeDodSource/ZdGraphics/GraphLoadTestSupport.h"
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"

namespace ZeDod::GraphLoadTest {
namespace {

// Loads graphs from files, memory and base images and compares their pixels with the decoder's
// output or with painted colours. The handle count is checked throughout, because a failed load
// must leave none behind and a divided load must drop its whole-image graph. The first group loads
// at once on the calling thread. The second keeps the only loader thread busy, so a load stays
// queued until a call needs the graph and runs it; this makes the order of events predictable
// without timing.
std::string Fixture(const char* relative) { return std::string(ZD_TEST_DATA_DIR) + "/../" + relative; }

// Every pixel of the graph equals the decoder's (alpha only where the graph keeps alpha).
void ExpectGraphEqualsDecoder(HandleValue graph, const std::string& path) {
  // The settings are captured from the current state, so the decoder runs under the conditions
  // that hold at the time of the check.
  ImageLoadSettings settings{};
  CaptureImageLoadSettings(&settings);
  BaseImage decoded{};
  const std::u16string wide = ZdUtf8ToUtf16(path);
  ASSERT_EQ(LoadBaseImageCore(&settings, wide.c_str(), nullptr, 0, 0, 0, 0, 0, &decoded, nullptr, nullptr), 0);
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);
  EXPECT_EQ(width, decoded.Width);
  EXPECT_EQ(height, decoded.Height);
  const bool alpha = GetGraphRecord(graph, 0)->Image.Base->AlphaFlag != 0;
  EXPECT_EQ(alpha, PixelFormatHasAlpha(decoded.Format));
  for (int y = 0; y < decoded.Height; ++y) {
    for (int x = 0; x < decoded.Width; ++x) {
      Rgba want = PixelAt(&decoded, x, y);
      // A graph without alpha reads back as opaque, so the decoder's alpha is replaced by 255
      // before comparing.
      if (!alpha) want.a = 255;
      // Fatal, so that one wrong image reports its first bad pixel and not thousands of them.
      ASSERT_EQ(GraphPixel(graph, x, y), want) << x << "," << y;
    }
  }
  DisposeBaseImage(&decoded);
}

TEST_F(GraphLoading, ImageLayerFixturesLoadAsTheDecoderReadsThem) {
  const char* fixtures[] = {"ZdUseCLib/data/plain.png",  "ZdUseCLib/data/plain32.png", "ZdUseCLib/data/inter.png",
                            "ZdUseCLib/data/inter32.png", "ZdUseCLib/data/rgb.jpg",     "ZdUseCLib/data/grey.jpg",
                            "ZdUseCLib/data/cmyk.jpg",    "ZdBaseImage/fuzz_image_loaders/corpus/inter32.png"};
  for (const char* name : fixtures) {
    SCOPED_TRACE(name);
    const std::string path = Fixture(name);
    const std::u16string wide = ZdUtf8ToUtf16(path);
    const HandleValue graph = LoadGraphFileWide(wide.c_str(), 1);
    ASSERT_GE(graph, 0);
    ExpectGraphEqualsDecoder(graph, path);
    // The same bytes from memory give the same graph.
    const Bytes bytes = ReadFileBytes(path);
    const HandleValue fromMemory = LoadGraphFromMemoryImage(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_GE(fromMemory, 0);
    ExpectGraphEqualsDecoder(fromMemory, path);
  }
  // Eight fixtures, each loaded once from its file and once from memory, with nothing deleted.
  EXPECT_EQ(GetGraphHandleCount(), 16);
}

TEST_F(GraphLoading, AlphaCompanionFileGivesTheAlphaUnlessSwitchedOff) {
  const std::u16string face =
      Write("face.png", RgbaPng(2, 1, [](int x, int) { return x == 0 ? Rgba{200, 0, 0, 255} : Rgba{0, 90, 0, 255}; }));
  // The companion is found by its name: the loaded file's name with _a before the extension. Its
  // grey values 0x40 and 0xC0 replace the alpha, while the colours still come from the main file.
  Write("face_a.png", GreyPng({0x40, 0xC0}));
  const HandleValue withCompanion = LoadGraphFileWide(face.c_str(), 1);
  ASSERT_GE(withCompanion, 0);
  EXPECT_EQ(GraphPixel(withCompanion, 0, 0), (Rgba{200, 0, 0, 0x40}));
  EXPECT_EQ(GraphPixel(withCompanion, 1, 0), (Rgba{0, 90, 0, 0xC0}));
  SetGraphCreateOptionA();  // no alpha companions from here on
  const HandleValue without = LoadGraphFileWide(face.c_str(), 1);
  ASSERT_GE(without, 0);
  // The same file now keeps its own alpha of 255, although the companion still lies next to it.
  EXPECT_EQ(GraphPixel(without, 0, 0), (Rgba{200, 0, 0, 255}));
  EXPECT_EQ(GraphPixel(without, 1, 0), (Rgba{0, 90, 0, 255}));
}

TEST_F(GraphLoading, ReloadNeedsAnImageOfTheGraphsSize) {
  const Bytes blue = RgbaPng(64, 64, [](int, int) { return Rgba{0, 0, 255, 255}; });
  const Bytes red = RgbaPng(32, 32, [](int, int) { return Rgba{255, 0, 0, 255}; });
  const HandleValue same = LoadGraphFromMemoryImage(red.data(), static_cast<int>(red.size()));
  const HandleValue big = CreateBlankGraph(64, 64);
  ASSERT_GE(same, 0);
  EXPECT_EQ(ReloadGraphFromMemoryImage(blue.data(), static_cast<int>(blue.size()), big), 0);
  EXPECT_EQ(GraphPixel(big, 63, 63), (Rgba{0, 0, 255, 255}));
  // A 64 x 64 image does not fit a 32 x 32 graph. The size is checked before any pixel is written,
  // so the old picture stays whole.
  EXPECT_EQ(ReloadGraphFromMemoryImage(blue.data(), static_cast<int>(blue.size()), same), -1);
  EXPECT_EQ(GraphPixel(same, 31, 31), (Rgba{255, 0, 0, 255}));  // left as it was
  DeleteGraph(same);
  // The image has the right size here; the reload fails only because the handle has been deleted.
  EXPECT_EQ(ReloadGraphFromMemoryImage(red.data(), static_cast<int>(red.size()), same), -1);
  // Only the 64 x 64 graph is left: a failed reload neither creates a handle nor revives one.
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

// Cell (c, r) of 8 x 16 pieces is coloured (16 c, 16 r, 77).
Rgba CellColour(int x, int y) { return {x / 8 * 16, y / 16 * 16, 77, 255}; }

TEST_F(GraphLoading, DividedLoadCutsSixteenByEightPiecesOrFailsWholly) {
  const Bytes sheet = RgbaPng(128, 128, CellColour);
  HandleValue pieces[128];
  // The call takes no size or count: it writes 128 handles, so the array must have room for 16
  // columns by 8 rows.
  ASSERT_EQ(LoadDivGraphFromMemoryImage(sheet.data(), static_cast<int>(sheet.size()), pieces), 0);
  EXPECT_EQ(GetGraphHandleCount(), 128);  // the whole-image graph is gone
  for (int i = 0; i < 128; ++i) {
    int width = 0, height = 0;
    ASSERT_EQ(QueryGraphSize(pieces[i], &width, &height), 0);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 16);
    // Pieces are numbered row by row. Piece 17 is column 1, row 1, so it starts at (8, 16) and has
    // the colour (16, 16, 77). Reading the far corner (7, 15) also shows that the piece does not
    // run into its neighbour.
    EXPECT_EQ(GraphPixel(pieces[i], 7, 15), CellColour(i % 16 * 8, i / 16 * 16)) << i;
  }
  // The first and last piece point to the same shared image, so the pixels stay alive after the
  // whole-image graph has been deleted.
  EXPECT_EQ(GetGraphRecord(pieces[0], 0)->Shared, GetGraphRecord(pieces[127], 0)->Shared);
  // Sixteen columns of 8 need 128 pixels, and this sheet is only 120 wide.
  const Bytes narrow = RgbaPng(120, 128, CellColour);
  HandleValue failed[128];
  log_.clear();
  EXPECT_EQ(LoadDivGraphFromMemoryImage(narrow.data(), static_cast<int>(narrow.size()), failed), -1);
  EXPECT_NE(log_.find("分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
                      "CreateDivGraphFromGraphImage"),
            std::string::npos);
  EXPECT_NE(log_.find("の分割読み込みに失敗しました"), std::string::npos);
  // The array was not initialised, so the -1 in each entry was written by the failed load. Callers
  // can rely on finding no half-finished set of handles.
  for (HandleValue h : failed) ASSERT_EQ(h, -1);
  // These are the 128 pieces of the first load; the failed one added nothing.
  EXPECT_EQ(GetGraphHandleCount(), 128);
}

TEST_F(GraphLoading, MirroredDividedLoadKeepsTheLeftCellFirst) {
  const std::u16string sheet = Write("sheet.png", RgbaPng(16, 16, CellColour));
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  HandleValue pieces[2];
  // The 16 x 16 sheet is cut into two pieces of 8 x 16. If the sheet were mirrored as a whole and
  // then numbered from the left, piece 0 would show the right cell.
  ASSERT_EQ(LoadDivGraphFile(settings, sheet.c_str(), nullptr, 0, 2, 2, 1, 0, 8, 8.0f, 16, 16.0f, pieces, 1, 1,
                             nullptr, 0, 0),
            0);
  FreeGraphLoadSettings(&settings);
  // Piece 0 shows the left cell mirrored: all one colour here, so its colour tells the cell.
  EXPECT_EQ(GraphPixel(pieces[0], 0, 0), CellColour(0, 0));
  EXPECT_EQ(GraphPixel(pieces[1], 0, 0), CellColour(8, 0));
}

TEST_F(GraphLoading, FailedLoadsLeaveNoHandle) {
  const Bytes garbage(64, 0x5A);
  // The loaders are plain function pointers, which lambdas without captures convert to. The
  // fixture is passed in as an argument because writing a file goes through it. A null log text
  // means that the message is not checked.
  struct Case {
    const char* name;
    HandleValue (*load)(GraphLoading*, const Bytes&);
    const char* logged;
  } cases[] = {
      {"missing file", [](GraphLoading*, const Bytes&) { return LoadGraphFileWide(u"/nonexistent/none.png", 1); },
       "画像ファイル \\nonexistent\\none.png がありません"},
      {"no loader takes the bytes (no movies here)",
       [](GraphLoading*, const Bytes& b) { return LoadGraphFromMemoryImage(b.data(), static_cast<int>(b.size())); },
       nullptr},
      {"file no loader takes",
       [](GraphLoading* self, const Bytes& b) {
         const std::u16string path = self->Write("noise.png", b);
         return LoadGraphFileWide(path.c_str(), 1);
       },
       nullptr},
      {"empty memory image", [](GraphLoading*, const Bytes& b) { return LoadGraphFromMemoryImage(b.data(), 0); },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    EXPECT_EQ(c.load(this, garbage), -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
    if (c.logged != nullptr) {
      // For the missing file, the expected text has backslashes where the path was given with
      // slashes.
      EXPECT_NE(log_.find(c.logged), std::string::npos) << log_;
    }
  }
  // A movie opener that takes the bytes makes a graph that starts as transparent black.
  GetGraphLoadHost().OpenMovieGraph = [](GraphLoadRequest*, HandleValue graph, const char16_t*, const void*, int, int,
                                         int, int) {
    // The handle already exists when the opener is called; the opener only gives its record a 4 x
    // 4 image and reports whether that worked.
    GraphSetupSettings settings;
    InitGraphSetupSettings(&settings);
    const int result = SetupGraphFromBaseImageCore(settings, GetGraphRecord(graph, 1), 4, 4, 0, 0, 0, 0, -1, 0);
    FreeGraphSetupSettings(&settings);
    return result;
  };
  // The same bytes failed above, so it is the opener's success that keeps this handle alive.
  const HandleValue movie = LoadGraphFromMemoryImage(garbage.data(), static_cast<int>(garbage.size()));
  ASSERT_GE(movie, 0);
  EXPECT_EQ(GraphPixel(movie, 3, 3), (Rgba{0, 0, 0, 255}));
}

TEST_F(GraphLoading, ReleaseOfRequestImagesMirrorsTheCallersImageBack) {
  BaseImage image{};
  ASSERT_EQ(CreateArgb8BaseImage(2, 1, &image), 0);
  // The two pixels need different colours, or a mirrored image could not be told from the
  // original.
  SetBaseImagePixel(&image, 0, 0, 10, 20, 30, 255);
  SetBaseImagePixel(&image, 1, 0, 40, 50, 60, 255);
  GraphLoadRequest request{};
  InitGraphLoadSettings(&request.Settings);
  request.Image = &image;
  request.Mirror = 1;
  GraphLoadImages images;
  ASSERT_EQ(LoadRequestImages(&request, &images), 0);
  // The second pixel has come first, so the loader works on the mirrored picture.
  EXPECT_EQ(PixelAt(images.Image, 0, 0), (Rgba{40, 50, 60, 255}));
  ReleaseRequestImages(&request, &images);
  // The image belongs to the caller, who must get it back in its original order. The release
  // undoes the mirroring but does not free the image; the test disposes of it itself.
  EXPECT_EQ(PixelAt(&image, 0, 0), (Rgba{10, 20, 30, 255}));
  FreeGraphLoadSettings(&request.Settings);
  DisposeBaseImage(&image);
}

TEST_F(GraphLoading, BaseImageLoadsKeepACopyAsTheirReloadSource) {
  BaseImage image{};
  ASSERT_EQ(CreateArgb8BaseImage(3, 2, &image), 0);
  PaintBaseImage(&image, 11, 22, 33, 255);
  GraphLoadSettings settings;
  InitGraphLoadSettings(&settings);
  const HandleValue graph = LoadGraphFromBaseImage(settings, -1, &image, nullptr, 0, 0);
  FreeGraphLoadSettings(&settings);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(GraphPixel(graph, 2, 1), (Rgba{11, 22, 33, 255}));
  const GraphReloadSource* source = GetGraphRecord(graph, 0)->ReloadSource;
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->Image, nullptr);
  // Different data pointers mean that the pixels were copied and not merely referenced.
  EXPECT_NE(source->Image->Data, image.Data);
  DisposeBaseImage(&image);
  // Read after the caller's image has been disposed of: a reload source sharing that memory would
  // now point at freed pixels.
  EXPECT_EQ(PixelAt(source->Image, 2, 1), (Rgba{11, 22, 33, 255}));
}

// Loads on the loader queue. One loader thread is allowed and kept busy, so a queued graph
// load waits in the queue until something needs the graph and runs it there and then.
class QueuedGraphLoading : public GraphLoading {
 protected:
  static void SetUpTestSuite() {
    // The loader may already have been prepared earlier in the same process, so it is set up only
    // when needed.
    if (!IsASyncLoaderPrepared()) PrepareASyncLoader();
  }
  void SetUp() override {
    GraphLoading::SetUp();
    SetASyncLoadThreadCount(1);
    ASSERT_EQ(LaunchASyncLoadThreads(2), 0);
    // Both flags are static and keep their values from the previous test. With a stale release
    // flag the blocker would return at once and leave the loader free.
    release_ = 0;
    started_ = 0;
    // The blocker is queued and seen running before asynchronous loading is switched on. Otherwise
    // the loader could pick up a test's graph load first.
    AsyncLoadRecord* blocker = CreateASyncLoadRecord(0);
    blocker->Procedure = [](AsyncLoadRecord*) {
      started_ = 1;
      while (!release_) std::this_thread::yield();
    };
    ASSERT_EQ(QueueASyncLoadRecord(blocker), 0);
    while (!started_) std::this_thread::yield();  // the one loader is busy now
    SetASyncLoadEnabled(1);
  }
  void TearDown() override {
    SetASyncLoadEnabled(0);
    // The blocker spins until this is set, so it has to come before the wait for an empty queue,
    // which would otherwise never end. The threads are halted only after that wait, and the graph
    // state is torn down last.
    release_ = 1;
    while (CountQueuedASyncLoads() > 0 || CountRunningASyncLoadThreads() > 0) std::this_thread::yield();
    HaltASyncLoadThreads();
    GraphLoading::TearDown();
  }
  // These are atomic because the test thread and the loader thread both use them, and static
  // because the blocker's lambda captures nothing.
  static inline std::atomic<int> release_{0};
  static inline std::atomic<int> started_{0};
};

// The value -1 means that the load-end function has not run, so the test can tell a missing call
// from one that found the handle already gone.
std::atomic<int> AliveAtLoadEnd{-1};

TEST_F(QueuedGraphLoading, DeleteDuringAQueuedLoadTakesEffectAtItsEnd) {
  const Bytes image = RgbaPng(4, 4, [](int, int) { return Rgba{1, 2, 3, 255}; });
  const HandleValue graph = LoadGraphFromMemoryImage(image.data(), static_cast<int>(image.size()));
  ASSERT_GE(graph, 0);
  EXPECT_EQ(IsHandleLoading(graph), 1);
  EXPECT_EQ(CountQueuedASyncLoads(), 2);  // the busy loader's record and this load
  AliveAtLoadEnd = -1;
  SetHandleLoadEndFunction(graph, [](HandleValue h, std::int32_t) {
    AliveAtLoadEnd = LookupHandleRecord(h) != nullptr ? 1 : 0;
  }, 0);
  // The only loader is busy, so the delete itself has to bring the queued load to its end before
  // it removes the graph.
  EXPECT_EQ(DeleteGraph(graph), 0);
  EXPECT_EQ(AliveAtLoadEnd, 1);  // the load ran to its end first
  EXPECT_EQ(IsGraphHandleValid(graph), 0);
  EXPECT_EQ(GetGraphHandleCount(), 0);
  // The blocker's record is still counted, which shows that the loader was never freed and the
  // load did not run there.
  EXPECT_EQ(CountQueuedASyncLoads(), 1);
}

TEST_F(QueuedGraphLoading, QueuedLoadsFinishWhenUsedAndFailuresLeaveNoHandle) {
  const Bytes sheet = RgbaPng(128, 128, CellColour);
  HandleValue pieces[128];
  ASSERT_EQ(LoadDivGraphFromMemoryImage(sheet.data(), static_cast<int>(sheet.size()), pieces), 0);
  EXPECT_EQ(IsHandleLoading(pieces[77]), 1);
  // Piece 17 starts at (8, 16). All pieces belong to one load, so reading this one also finishes
  // piece 77, checked below.
  EXPECT_EQ(GraphPixel(pieces[17], 0, 0), CellColour(8, 16));  // runs the load
  EXPECT_EQ(GetGraphHandleCount(), 128);
  EXPECT_EQ(IsHandleLoading(pieces[77]), 0);
  const Bytes garbage(64, 0x5A);
  const HandleValue failing = LoadGraphFromMemoryImage(garbage.data(), static_cast<int>(garbage.size()));
  ASSERT_GE(failing, 0);  // valid until its load has run
  // Asking whether the handle is valid is itself a use: it runs the load, which fails and removes
  // the handle. The count returns to the 128 pieces.
  EXPECT_EQ(IsGraphHandleValid(failing), 0);
  EXPECT_EQ(GetGraphHandleCount(), 128);
}

TEST_F(QueuedGraphLoading, BlankGraphsAreMadeOnTheLoaderQueue) {
  const HandleValue graph = CreateBlankGraph(16, 8);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(IsHandleLoading(graph), 1);
  // The blocker and this creation; the size is not known to the handle until the creation has run.
  EXPECT_EQ(CountQueuedASyncLoads(), 2);
  int width = 0, height = 0;
  ASSERT_EQ(QueryGraphSize(graph, &width, &height), 0);  // runs the creation
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(IsHandleLoading(graph), 0);
  EXPECT_TRUE(CheckValidMemImg(&GetGraphRecord(graph, 0)->Image));
  // A zero width is refused in the call itself and not left to fail later in the queue, so the
  // caller gets -1 and no handle is made.
  EXPECT_EQ(CreateBlankGraph(0, 8), -1);
  EXPECT_EQ(GetGraphHandleCount(), 1);
}

}  // namespace
}  // namespace ZeDod::GraphLoadTest
