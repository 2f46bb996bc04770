/*
 * Checks how faces, font types and scale follow from the game settings, how fonts are cached and
 * replaced when they cannot be made, and how icon images are gathered. The fake host in a
 * TalkHostScope supplies settings, faces and files and records what the engine asks of it. Its
 * values must be in place before SetupGameFonts, GetCachedFont or LoadIconImages runs. The results
 * are then read back from the shared CharacterGraphicCache and TheScreenState.
 */
#include <gtest/gtest.h>

#include "engine/screen/GameFonts.h"
#include "engine/screen/ScreenState.h"
#include "tests/engine/screen/TalkFakeHost.h"

namespace {

using talk_test::TalkHostScope;

TEST(GameFonts, FallbackFaceFollowsLanguageAndExistingFaces) {
  struct Case {
    int language;
    std::set<std::string> existing;
    std::string expected;
  };
  const Case cases[] = {
      {1, {"Meiryo", "MS Gothic"}, "Meiryo"},         // no "Yu Gothic UI": the next that exists
      {0, {"Yu Gothic UI", "Meiryo"}, "Yu Gothic UI"},
      {101, {}, "MS Gothic"},                          // none exists: the last, unchecked; modulo 100
      {2, {"Gulim"}, "Gulim"},
      {6, {"Arial"}, "Arial"},
  };
  for (const Case& c : cases) {
    // The scope stands inside the loop so that the faces listed for one row cannot satisfy the
    // next.
    TalkHostScope scope;
    scope.host.settings.language = c.language;
    scope.host.existingFaces = c.existing;
    // Names 1 and 3 are empty to force the fallback face. Name 0 stays "A" although no row lists
    // that face as existing: a name from the settings is taken unchecked.
    scope.host.settings.fontNames = {"A", "", "C", ""};
    engine::SetupGameFonts();
    const engine::CharacterGraphicCache& cache = engine::GetCharacterGraphicCache();
    EXPECT_EQ(cache.fallbackFontName, c.expected) << c.language;
    EXPECT_EQ(cache.fontNames[0], "A");
    EXPECT_EQ(cache.fontNames[1], c.expected);  // an empty Game.dat name uses the fallback face
    EXPECT_EQ(cache.fontNames[3], c.expected);
    // Slot 4 has no name among the four settings, so it starts with the fallback face.
    EXPECT_EQ(engine::TheScreenState().slot4Face, c.expected);
  }
}

TEST(GameFonts, SmoothingChoosesTypesAndScale) {
  struct Case {
    int smoothing, normal, edge, antiAlias, scale;
  };
  // Smoothing 0 selects the anti-aliased pair 34 and 35. Values 1 and 2 share the plain pair 0 and
  // 1 and differ only in scale, 100 against 200 percent.
  const Case cases[] = {{0, 34, 35, 1, 100}, {1, 0, 1, 0, 100}, {2, 0, 1, 0, 200}};
  for (const Case& c : cases) {
    TalkHostScope scope;
    scope.host.settings.fontSmoothing = c.smoothing;
    engine::SetupGameFonts();
    const engine::CharacterGraphicCache& cache = engine::GetCharacterGraphicCache();
    EXPECT_EQ(cache.normalFontType, c.normal);
    EXPECT_EQ(cache.edgeFontType, c.edge);
    EXPECT_EQ(cache.defaultAntiAlias, c.antiAlias);
    EXPECT_EQ(cache.fontScalePercent, c.scale);
  }
}

TEST(GameFonts, CacheKeepsOneHandlePerCombinationAndEmptiesAfterOneHundredCreations) {
  TalkHostScope scope;
  const int first = engine::GetCachedFont(0, 20, 5, 0, 0);
  // The same five arguments must give the same handle, and the single creation shows that the
  // second call was answered from the cache.
  EXPECT_EQ(engine::GetCachedFont(0, 20, 5, 0, 0), first);
  EXPECT_EQ(scope.host.created.size(), 1u);
  EXPECT_EQ(scope.host.created[0].type, 0);
  engine::GetCachedFont(0, 20, 5, 2, 1);  // outlined, anti-aliased: type 35
  EXPECT_EQ(scope.host.created.back().type, 35);
  EXPECT_EQ(scope.host.created.back().edge, 2);
  // Each new size misses the cache and adds one creation. After the two fonts above, sizes 30 to
  // 128 bring the count to 101, and passing 100 does not yet empty the cache: that waits for the
  // next request.
  for (int size = 30; engine::GetCharacterGraphicCache().createdCount <= 100; ++size) engine::GetCachedFont(1, size, 5, 0, 0);
  EXPECT_EQ(engine::GetCharacterGraphicCache().createdCount, 101);
  const int resets = scope.host.resets;
  const std::size_t made = scope.host.created.size();
  // The limit is tested before the lookup, so even a cached combination is made anew. A handle
  // kept from an earlier call may therefore be dead after any later one.
  engine::GetCachedFont(0, 20, 5, 0, 0);  // was cached: the cache is emptied and it is made again
  EXPECT_EQ(scope.host.resets, resets + 1);
  EXPECT_EQ(scope.host.created.size(), made + 1);
  EXPECT_EQ(engine::GetCharacterGraphicCache().createdCount, 1);
}

TEST(GameFonts, TwiceFailedFaceReportsAndFallsBack) {
  TalkHostScope scope;
  // Two failures use up both attempts at the requested face, and the third creation, with the
  // fallback face, succeeds.
  scope.host.failCreations = 2;
  const int handle = engine::GetCachedFont(2, 16, 5, 0, 0);
  EXPECT_GT(handle, 0);
  ASSERT_EQ(scope.host.errors.size(), 1u);
  EXPECT_EQ(scope.host.errors[0].message, "This font was not generable.");
  EXPECT_EQ(scope.host.errors[0].detail, "Face2");
  EXPECT_EQ(scope.host.created.back().face, engine::GetCharacterGraphicCache().fallbackFontName);
  // The substitute is stored under the combination that was asked for, so later calls neither
  // retry the failing face nor report it again.
  EXPECT_EQ(engine::GetCachedFont(2, 16, 5, 0, 0), handle);
}

TEST(GameFonts, FaceRequestsOfASavedGame) {
  TalkHostScope scope;
  scope.host.existingFaces = {"Real"};
  engine::SetGameFontName(1, "Real");
  EXPECT_EQ(engine::GetCharacterGraphicCache().fontNames[1], "Real");
  EXPECT_EQ(engine::TheScreenState().fontRequestStates[1], 1);
  // A missing face puts the slot back to its configured "Face1" instead of leaving "Real" in
  // place. The wanted name is still kept, with state -1.
  engine::SetGameFontName(1, "Missing");
  EXPECT_EQ(engine::GetCharacterGraphicCache().fontNames[1], "Face1");
  EXPECT_EQ(engine::TheScreenState().fontRequestStates[1], -1);
  EXPECT_EQ(engine::TheScreenState().fontRequests[1], "Missing");
  // An empty name means no request, hence state 0 and not -1.
  engine::SetGameFontName(4, "");
  EXPECT_EQ(engine::TheScreenState().fontRequestStates[4], 0);
  EXPECT_EQ(engine::TheScreenState().slot4Face, engine::GetCharacterGraphicCache().fallbackFontName);
}

TEST(GameFonts, IconsFromTheFolderOrTheEncodedList) {
  {
    TalkHostScope scope;
    scope.host.settings.basicDataFolder = "Data\\BasicData\\";
    // The folder is searched once per pattern, for three-digit and for four-digit names.
    scope.host.folderFiles["icon???.png"] = {"icon001.png", "icon002.png"};
    scope.host.folderFiles["icon????.png"] = {"icon0001.png"};
    scope.host.files["Data/BasicData/icon001.png"] = {24, 24};
    scope.host.files["Data/BasicData/icon002.png"] = {16, 8};
    scope.host.files["Data/BasicData/icon0001.png"] = {32, 32};
    engine::LoadIconImages();
    const engine::CharacterGraphicCache& cache = engine::GetCharacterGraphicCache();
    // The index is the icon number, so the size is the highest number plus one: icons 1 and 2 give
    // 3 entries, with entry 0 unused.
    ASSERT_EQ(cache.iconGraphs.size(), 3u);
    EXPECT_EQ(cache.iconWidths[1], 32);  // the four-digit file, found later, supplies icon 1
    EXPECT_EQ(cache.iconWidths[2], 16);
    EXPECT_EQ(cache.iconHeights[2], 8);
  }
  {
    TalkHostScope scope;
    // The list mixes both kinds of line ending and names with four digits and one digit; each must
    // yield its number, 7 and 5.
    scope.host.textFiles["EncodedIconList.xxxxx"] = "icon0007.png\r\nicon5.png\n";
    scope.host.files["icon0007.png"] = {10, 12};
    scope.host.files["icon5.png"] = {3, 3};
    engine::LoadIconImages();
    const engine::CharacterGraphicCache& cache = engine::GetCharacterGraphicCache();
    EXPECT_EQ(scope.host.listCalls, 0);  // the folder is not searched
    ASSERT_EQ(cache.iconGraphs.size(), 8u);
    EXPECT_GT(cache.iconGraphs[7], 0);
    EXPECT_EQ(cache.iconHeights[7], 12);
    EXPECT_GT(cache.iconGraphs[5], 0);
  }
}

}  // namespace
