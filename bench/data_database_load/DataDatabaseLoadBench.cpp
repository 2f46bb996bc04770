// Loading a database of about 1 MB (scrambled, with its checksum), with the ratio to a zlib
// CRC-32 pass over the same bytes measured in the same process.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>

#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "tools/gamedata/GameDataWriter.h"

namespace {

// The two images LoadDatabaseFromBytes takes together, dat as the data and project by pointer; the
// throughput figure and the CRC pass count the bytes of both.
struct Files {
  gamedata::Bytes dat;
  gamedata::Bytes project;
};

// Built on the first call and kept for the life of the process, so no timed load pays for writing
// the images. 8 types of 2000 records give 16,000 records.
const Files& MegabyteDatabase() {
  static const Files files = [] {
    gamedata::DatabaseContents db;
    for (int t = 0; t < 8; ++t) {
      gamedata::DatabaseTypeContents type =
          gamedata::SimpleType("type" + std::to_string(t), {1000, 1001, 1002, 2000, 2001}, 2000);
      for (auto& record : type.records) {
        // Three numbers and two strings, to match the five field codes above: 1000 to 1002 and
        // then 2000 and 2001.
        record.numbers = {1, 2, 3};
        record.strings = {"名前のテキスト", "説明のテキストはもう少し長い"};
      }
      db.types.push_back(type);
    }
    db.container = {true, {11, 22, 33}, true};
    return Files{gamedata::WriteDatabaseDat(db), gamedata::WriteDatabaseProject(db)};
  }();
  return files;
}

void BM_LoadDatabase(benchmark::State& state) {
  const Files& files = MegabyteDatabase();
  // A fresh Database on every call, so its construction and destruction are part of the measured
  // time.
  auto load = [&files] {
    Database database;
    LoadDatabaseFromBytes(database, files.dat, &files.project, "B.dat", "B");
    benchmark::DoNotOptimize(database.types.data());
  };
  for (auto _ : state) load();
  const std::size_t bytes = files.dat.size() + files.project.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));

  // The counters need a time of their own, the mean of 5 runs, taken the same way for both sides
  // after the loop has already warmed the load.
  const int rounds = 5;
  auto time = [rounds](auto fn) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           rounds;
  };
  const double ours = time(load);
  const double reference = time([&files] {
    uLong crc = crc32(0, files.dat.data(), static_cast<uInt>(files.dat.size()));
    // Starts from the first buffer's CRC, so the two calls make one pass over both images.
    crc = crc32(crc, files.project.data(), static_cast<uInt>(files.project.size()));
    benchmark::DoNotOptimize(crc);
  });
  state.counters["megabytes"] = static_cast<double>(bytes) / 1e6;
  state.counters["ms_per_load"] = ours;
  state.counters["ratio_to_crc32"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
