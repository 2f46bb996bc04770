// Writing and reading one save of a large game (1000 map events, 5000 variables, 1000
// pictures) beside liblz4 alone packing and unpacking the same body. The goal: a write and a
// read each within three times the LZ4 round trip of its body ("x_lz4" below 3).
#include <benchmark/benchmark.h>

#include <lz4.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "engine/data/DataServices.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/map/MapWorld.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/map/save/SaveStateStore.h"
#include "tools/mapbuilder/MapBuilder.h"

namespace {

using engine::save::GetSaveStateStore;
using engine::save::SaveHooks;

// The hooks below write saves into this map and read them back, so no disk time enters the
// figures. Keys go through SaveKey in each place, and looking up an unknown key adds an empty file
// under it.
std::map<std::string, std::vector<std::uint8_t>> files;
const std::string kPath = "Game/Save/SaveData01.sav";

// Installs the hooks, then fills the snapshot held under the key of kPath, which both benchmarks
// save. The library may call a benchmark function several times while it settles the iteration
// count, so the tables are assigned or resized to fixed sizes rather than appended to.
void SetUpGame() {
  static PlainScreenStateValues screen;
  GetDataServices().reportError = [](bool, const std::string&, const std::string&, const std::string&) {};
  GetDataServices().loadFile = [](const std::string&, std::vector<std::uint8_t>& out) {
    out.clear();
    return true;
  };
  engine::Outside().reportError = [](const std::string&, const std::string&, const std::string&) {};
  auto& h = SaveHooks();
  h.gameFolder = [] { return std::string("Game/"); };
  h.pathStaysInGameFolder = [](const std::string&) { return true; };
  // Reports success even for a path that was not written, handing back zero bytes; a wrong path
  // therefore shows up as an empty file, not as a failed read.
  h.readFile = [](const std::string& path, std::vector<std::uint8_t>& out) {
    out = files[engine::save::SaveKey(path)];
    return true;
  };
  h.writeFile = [](const std::string& path, std::span<const std::uint8_t> bytes) {
    files[engine::save::SaveKey(path)].assign(bytes.begin(), bytes.end());
    return engine::save::SaveWriteResult::kWritten;
  };
  h.fileSize = [](const std::string& path) {
    return static_cast<std::int64_t>(files[engine::save::SaveKey(path)].size());
  };
  h.createFolders = [](const std::string&) {};
  h.fileWriteTime = [](const std::string&) { return std::uint64_t{1}; };
  h.freeBytes = [](const std::string&) { return std::uint64_t{1} << 40; };
  h.gameTitle = [] { return std::string("Bench Game"); };

  MapBuilder b(100, 100);
  // Both coordinates stay within 0 to 99 and no two ids share a pair: id 357 gives 57 and 35.
  for (int id = 0; id < 1000; ++id) b.Event(MapBuilder::MakeEvent(id, id % 100, id / 10));
  engine::save::GameStateSnapshot& snapshot = GetSaveStateStore().Snapshot(engine::save::SaveKey(kPath));
  b.Install(snapshot.map);
  snapshot.variables.variableSets.assign(10, std::vector<std::int32_t>(500, 0));
  for (std::size_t s = 0; s < 10; ++s) {
    // Varied values keep the tables from being one long run of zeros, which LZ4 would shrink to
    // almost nothing. Set 3, index 10 holds 2931 + 310 = 3241.
    for (std::size_t i = 0; i < 500; ++i) snapshot.variables.variableSets[s][i] = static_cast<std::int32_t>(s * 977 + i * 31);
  }
  snapshot.pictures.pictures.resize(1000);
  for (std::size_t i = 0; i < snapshot.pictures.pictures.size(); ++i) {
    engine::Picture& picture = snapshot.pictures.pictures[i];
    picture.id = static_cast<std::int32_t>(i);
    picture.source = "Picture/" + std::to_string(i % 40) + ".png";
    picture.xTarget = static_cast<double>(i);
    picture.yTarget = 2;
    picture.opacityTarget = 255;
  }
  SetDatabaseTypeCount(snapshot.variableDb, 1);
  (void)screen;
}

// The plain body of the save, as the reader sees it after unpacking.
std::vector<std::uint8_t> PlainBody() {
  // Needs a save already written under kPath: the unpacked buffer must hold at least 28 bytes, or
  // the start of the copied range would lie past its end.
  SaveBuffer unpacked;
  engine::save::UnpackSaveImage(files[engine::save::SaveKey(kPath)], unpacked);
  return std::vector<std::uint8_t>(unpacked.buffer.begin() + 28, unpacked.buffer.end());
}

// The calling thread's processor time: the benchmark's iteration times below are processor
// times too, so the reference must not count the time it waits for a processor on a busy
// machine (which would flatter the ratio).
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Mean time of 20 round trips. Both buffers are allocated before the clock starts, and the
// compressBound size means packing cannot run out of room.
double Lz4RoundTripSeconds(const std::vector<std::uint8_t>& body) {
  std::vector<char> packed(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(body.size()))));
  std::vector<char> plain(body.size());
  const double start = CpuNow();
  for (int i = 0; i < 20; ++i) {
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), packed.data(),
                                       static_cast<int>(body.size()), static_cast<int>(packed.size()));
    LZ4_decompress_safe(packed.data(), plain.data(), n, static_cast<int>(plain.size()));
    benchmark::DoNotOptimize(plain.data());
  }
  return (CpuNow() - start) / 20;
}

void BM_WriteSave(benchmark::State& state) {
  SetUpGame();
  // This untimed write gives PlainBody something to unpack, so the reference runs on the very body
  // being saved.
  GetSaveStateStore().WriteSaveFile(1, kPath);
  const double lz4 = Lz4RoundTripSeconds(PlainBody());
  for (auto _ : state) GetSaveStateStore().WriteSaveFile(1, kPath);
  state.counters["body_bytes"] = static_cast<double>(PlainBody().size());
  // The rate flag gives lz4 * iterations / processor time, and the invert flag turns that over,
  // leaving time per write over lz4. With lz4 at 2 ms and 100 writes in 0.5 s, 0.4 inverts to 2.5.
  state.counters["x_lz4"] = benchmark::Counter(lz4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteSave)->Unit(benchmark::kMillisecond);

void BM_ReadSave(benchmark::State& state) {
  SetUpGame();
  GetSaveStateStore().WriteSaveFile(1, kPath);
  const double lz4 = Lz4RoundTripSeconds(PlainBody());
  for (auto _ : state) {
    // Clearing sits inside the timed loop, so its cost counts towards the read.
    GetSaveStateStore().ClearSaveStateCache();
    // The number and prefix must lead to the same key as kPath, or readFile would hand back an
    // empty file.
    GetSaveStateStore().ReadSaveFile(1, false, false, "Save/SaveData");
  }
  state.counters["x_lz4"] = benchmark::Counter(lz4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
