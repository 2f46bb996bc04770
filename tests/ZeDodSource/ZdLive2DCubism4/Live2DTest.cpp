/*
 * Drives the Live2D part against a fake core module registered as Live2DCubismCore.dll, so that
 * start, failure and shutdown run without the real one. Fixture cases begin with the core marked
 * absent and the log captured in a vector; registering a FakeCore lifts that mark, and the case
 * then calls the loader or the whole start and looks at module state, handle type, shader blobs
 * and log lines. Two plain tests need no module: one checks how the missing-function line is
 * padded, the other compares the stored shader packs with the packer's output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel32/Kernel32Module.h"
#include "tools/shaderpack/live2d/Live2DShaderPack.h"
#include "ZeDodSource/DoDovOVovUrer2AVediza4/CsmFramework.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZdLive2DCubism4Win/Live2DCore.h"
#include "ZeDodSource/Windows/ZdWindow/LibraryParts.h"
#include "ZeDodSource/ZdLive2DCubism4/ZdLive2D.h"

namespace ZeDod {
namespace {

// Filled by the hook that SetUp installs. That lambda captures nothing, so the lines have to live
// at namespace scope.
std::vector<std::string> gLive2DLog;

// Every fake export points here, so a case can tell a resolved entry from a null one, but not one
// entry from another.
int FakeCoreEntry() { return 0; }

// A stand-in core module: every one of the 43 names, less the ones a case takes away, plus
// any extra (decorated) names.
struct FakeCore {
  // Owns the text that exports points into. It must be complete before the first c_str() is taken:
  // a later push_back could move the strings and leave the export names dangling.
  std::vector<std::string> names;
  std::vector<ZdModuleExport> exports;

  // missing is an index into Live2DCoreEntryNames; -1 matches no index, so the whole table is
  // exported.
  FakeCore(int missing, std::vector<std::string> extra) {
    for (int i = 0; i < Live2DCoreEntryCount; ++i) {
      if (i != missing) names.emplace_back(Live2DCoreEntryNames[i].Name);
    }
    for (std::string& name : extra) names.push_back(std::move(name));
    for (const std::string& name : names) exports.push_back({name.c_str(), reinterpret_cast<FARPROC>(&FakeCoreEntry)});
  }
  // The definition carries raw pointers into this object, so keep the FakeCore alive while the
  // module is in use. A failed ASSERT in here leaves only this function, not the calling test.
  void Register() const {
    ZdModuleDefinition definition{"Live2DCubismCore.dll", exports.data(), static_cast<int>(exports.size()), nullptr,
                                  nullptr};
    ASSERT_EQ(ZdRegisterModule(definition), 0);
    ZdSetModuleMissingForTest(nullptr);
  }
};

class Live2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetLibraryParts().Log.WriteLogText = [](const char* text) { gLive2DLog.emplace_back(text); };
    gLive2DLog.clear();
    // The cases use three values: 0 makes the start fail, 1 starts with Direct3D11 at 0, and 2
    // starts with it at 1.
    GetGraphicsPlatformSettings().GraphicsApi = 2;
    SetLive2DCorePath(nullptr);
    // The module registry keeps what a case registered: by default the core is absent.
    ZdSetModuleMissingForTest("Live2DCubismCore.dll");
  }
  void TearDown() override {
    // The second call meets a part that is already down, so each fixture case also runs a repeated
    // end.
    TerminateLive2D();
    TerminateLive2D();
    SetLive2DCorePath(nullptr);
    GetGraphicsPlatformSettings().GraphicsApi = 0;
    ResetLibraryParts();
  }
};

// With no path set, the absent core is reported by the -1 alone and the log stays empty; the next
// case sets a path and gets a line.
TEST_F(Live2DTest, WithoutTheCoreTheStartFailsSilentlyAndLeavesNoHandleType) {
  EXPECT_EQ(InitializeLive2D(), -1);
  EXPECT_TRUE(gLive2DLog.empty());
  EXPECT_EQ(GetLive2DCoreState().Module, nullptr);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag, 0);
  EXPECT_EQ(NewHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1), -1);
  EXPECT_EQ(CsmGetIdTable(), nullptr);
  // The graphics end and a mode change call this whatever the state.
  DeleteAllLive2DModels();
  EXPECT_EQ(TerminateLive2D(), 0);
}

TEST_F(Live2DTest, AUserPathNeverLoadsAndIsLogged) {
  for (const WCHAR* path : {u"C:\\game\\Live2DCubismCore.dll", u"Live2DCubismCore.dll", u"other.dll"}) {
    gLive2DLog.clear();
    SetLive2DCorePath(path);
    // Zeroed first, so that ERROR_MOD_NOT_FOUND must come from this load. The logged line names
    // Live2DCubismCore.dll for all three paths, other.dll included.
    SetLastError(0);
    EXPECT_EQ(LoadLive2DCore(), -1);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    ASSERT_EQ(gLive2DLog.size(), 1u);
    EXPECT_EQ(gLive2DLog[0], "Live2DCubismCore.dll の読み込みに失敗しました\n");
  }
}

TEST_F(Live2DTest, AFakeCoreWithAllNamesStartsOnDirect3D11) {
  const FakeCore core(-1, {});
  core.Register();
  ASSERT_EQ(InitializeLive2D(), 0);
  ASSERT_EQ(gLive2DLog.size(), 1u);
  EXPECT_EQ(gLive2DLog[0], "Live2DCubismCore.dll の読み込みに成功しました\n");
  for (FARPROC function : GetLive2DCoreState().Functions) EXPECT_NE(function, nullptr);
  EXPECT_EQ(GetLive2DState().Direct3D11, 1);
  EXPECT_EQ(GetLive2DState().ShaderArchiveOpen, 1);
  // Only the blob of the chosen renderer is decoded: index 1 here, index 0 when GraphicsApi is 1.
  EXPECT_EQ(GetLive2DShaderBlob(1).Decoded, 1);
  EXPECT_EQ(GetLive2DShaderBlob(0).Decoded, 0);
  EXPECT_EQ(InitializeLive2D(), 0);  // already on

  const HandleTypeInfo& type = HandleTypeTable[HANDLETYPE_LIVE2D_MODEL];
  EXPECT_EQ(type.UsedFlag, 1);
  EXPECT_EQ(type.MaxCount, 32768);
  EXPECT_STREQ(type.Name, "Live2DModel");
  const HandleValue handle = NewHandle(HANDLETYPE_LIVE2D_MODEL, 0, -1);
  ASSERT_NE(handle, -1);
  const auto* record = reinterpret_cast<Live2DModelRecord*>(LookupHandleRecord(handle));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Values[0], 0);
  EXPECT_EQ(record->Scales[1], 1.0f);
  EXPECT_EQ(record->Index, -1);
  EXPECT_EQ(record->Model, nullptr);
  DeleteAllLive2DModels();
  EXPECT_EQ(LookupHandleRecord(handle), nullptr);

  // A second open finds the text already unpacked and only mounts again.
  Live2DShaderBlob& blob = GetLive2DShaderBlob(1);
  // Copied by size before the second open, so that a repeated decoding of the same text would show
  // as a difference.
  const std::string unpacked(blob.Text, blob.PackedSize);
  EXPECT_EQ(OpenLive2DShaderPack(blob), 0);
  EXPECT_EQ(std::string(blob.Text, blob.PackedSize), unpacked);

  EXPECT_EQ(TerminateLive2D(), 0);
  EXPECT_EQ(GetLive2DCoreState().Module, nullptr);
  EXPECT_EQ(GetLive2DState().ShaderArchiveOpen, 0);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag, 0);
}

TEST_F(Live2DTest, TheSoftwareRendererEndsThePart) {
  const FakeCore core(-1, {});
  core.Register();
  // The core is complete, yet the start fails and leaves neither a module nor a handle type.
  // Changing this setting alone lets the next start succeed, so a failed start can be tried again.
  GetGraphicsPlatformSettings().GraphicsApi = 0;
  EXPECT_EQ(LoadLive2DPlatform(), -1);
  EXPECT_EQ(InitializeLive2D(), -1);
  EXPECT_EQ(HandleTypeTable[HANDLETYPE_LIVE2D_MODEL].UsedFlag, 0);
  EXPECT_EQ(GetLive2DCoreState().Module, nullptr);
  GetGraphicsPlatformSettings().GraphicsApi = 1;
  EXPECT_EQ(InitializeLive2D(), 0);
  EXPECT_EQ(GetLive2DState().Direct3D11, 0);
  EXPECT_EQ(GetLive2DShaderBlob(0).Decoded, 1);
}

// Each function missing in turn: its line, -1, and the module kept until the end.
TEST_F(Live2DTest, EachMissingFunctionIsNamedInTheLog) {
  for (int missing = 0; missing < Live2DCoreEntryCount; ++missing) {
    SCOPED_TRACE(Live2DCoreEntryNames[missing].Name);
    const FakeCore core(missing, {});
    // The loop relies on a new registration under the same name taking the place of the one from
    // the previous turn.
    core.Register();
    gLive2DLog.clear();
    EXPECT_EQ(InitializeLive2D(), -1);
    // The load writes its own line first, so the missing function is at index 1.
    ASSERT_EQ(gLive2DLog.size(), 2u);
    const std::string line = gLive2DLog[1];
    const std::string head = std::string("Error : Live2D API ") + Live2DCoreEntryNames[missing].MessageName;
    EXPECT_EQ(line.substr(0, head.size()), head);
    const std::size_t tail = line.find("を取得できませんでした\n");
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(tail + std::string("を取得できませんでした\n").size(), line.size());
    const std::string tabs = line.substr(head.size(), tail - head.size());
    // Only a loose bound on the padding; TabsPadToAFixedColumn checks exact counts.
    EXPECT_GE(tabs.size(), 1u);
    EXPECT_LE(tabs.size(), 5u);
    EXPECT_EQ(tabs.find_first_not_of('\t'), std::string::npos);
    // The start ended the part, which gave the core back.
    EXPECT_EQ(GetLive2DCoreState().Module, nullptr);
    // The loader alone keeps the core loaded until the part's end.
    EXPECT_EQ(LoadLive2DCore(), -1);
    EXPECT_NE(GetLive2DCoreState().Module, nullptr);
    // Asked again, the kept core is still incomplete (and is not named twice).
    EXPECT_EQ(LoadLive2DCore(), -1);
    // Two lines came from the failed start and two from the first direct load; the repeated load
    // added none.
    EXPECT_EQ(gLive2DLog.size(), 4u);
    // Without this the next turn would be answered by the kept core instead of the newly
    // registered one.
    TerminateLive2D();
    EXPECT_EQ(GetLive2DCoreState().Module, nullptr);
  }
}

// The tab rule: the name is followed by tabs to column 56 with 8-column stops.
TEST(Live2DCoreLine, TabsPadToAFixedColumn) {
  struct Case {
    const char* name;
    const char* tabs;
  } const cases[] = {
      {"_csmGetVersion@0", "\t\t\t"},                 // ends at 35: 40, 48, 56
      {"_csmGetDrawableMasks@4", "\t\t"},             // 41: 48, 56
      {"_csmGetParameterMinimumValues@4", "\t"},      // 50: 56
      {"csmHasMocConsistency", "\t\t\t"},             // 39: 40, 48, 56
  };
  for (const Case& c : cases) {
    char line[256];
    // The prefix takes 19 columns, so the 16 characters of _csmGetVersion@0 end at 35 and need
    // three tabs to reach 56.
    FormatLive2DMissingFunctionLine(c.name, line, sizeof(line));
    EXPECT_EQ(std::string(line), std::string("Error : Live2D API ") + c.name + c.tabs + "を取得できませんでした\n");
  }
}

TEST_F(Live2DTest, DecoratedNamesOfTheKeyFunctionsAreAccepted) {
  // These are the table positions of the two key functions. One plain name is dropped per turn, so
  // that entry can resolve only through its decorated export.
  for (int missing : {18, 19}) {
    const FakeCore core(missing, {"_csmGetParameterKeyCounts@4", "_csmGetParameterKeyValues@4"});
    core.Register();
    gLive2DLog.clear();
    EXPECT_EQ(LoadLive2DCore(), 0) << missing;
    EXPECT_NE(GetLive2DCoreState().Functions[missing], nullptr);
    UnloadLive2DCore();
  }
}

TEST(Live2DShaderPacks, TheBuiltInPacksMatchThePacker) {
  // Read in binary mode, so line ends are compared as stored. A change to the shader text or the
  // packer makes this fail until the .inc is generated again.
  std::ifstream in(ZD_SOURCE_ROOT "/ZeDodSource/ZdLive2DCubism4/Live2DShaderPacks.inc", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), zd_shaderpack::Live2DShaderPackSource());
}

}  // namespace
}  // namespace ZeDod
