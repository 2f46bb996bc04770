// Load time of a 500 x 500 map with 200 events (LZ4 body and plain body) and of a
// CommonEvent.dat with 2000 events, each beside a reference run in the same process on the
// same bytes: LZ4 decoding of the map body alone ("vs_lz4": reference time / load time, so 1
// means the load costs no more than decompressing) and zlib inflate of the whole file
// ("vs_inflate": above 1 is faster than inflating the file). Both sides are timed in processor
// time of this thread.
#include <lz4.h>
#include <zlib.h>

#include <ctime>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/data/DataServices.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/data/maps/MapData.h"
#include "tools/eventdata/EventDataWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Processor time of this thread: on a shared machine a side that loses the processor for a
// moment is not charged for it, and both sides are measured alike.
struct Clock {
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double Seconds(double from) { return Clock::now() - from; }

// A page of a typical event: a message, a branch, a variable write and a move route.
EventPage TypicalPage(std::int32_t seed) {
  EventPage page;
  page.graphicFile = "CharaChip/村人" + std::to_string(seed % 7) + ".png";
  page.conditionFlags[0] = 0x11;
  page.conditionVariables[0] = 2000000 + seed % 50;
  page.moveRoute.commands = {{1, {}, ""}, {2, {}, ""}, {20, {seed}, ""}};
  page.commandList.clear();
  for (int line = 0; line < 12; ++line) {
    page.commandList.push_back(MakeCommand(101, 0, {}, {"こんにちは、旅の人。今日は" + std::to_string(line)}));
    page.commandList.push_back(MakeCommand(111, 1, {1, 2000000 + line, seed, 0x20}));
    page.commandList.push_back(MakeCommand(121, 1, {2000010, line, 1, 0}));
  }
  page.commandList.push_back(MakeCommand(0));
  page.commandCount = static_cast<std::int32_t>(page.commandList.size());
  return page;
}

MapData LargeMap() {
  MapData map;
  map.header.name = "大きなマップ";
  map.header.width = 500;
  map.header.height = 500;
  map.layers.assign(3, std::vector<std::vector<std::int32_t>>(500, std::vector<std::int32_t>(500)));
  for (std::size_t l = 0; l < 3; ++l)
    for (std::size_t x = 0; x < 500; ++x)
      for (std::size_t y = 0; y < 500; ++y)
        map.layers[l][x][y] = l == 0 ? static_cast<std::int32_t>(32 + (x * 7 + y * 3) % 64) : (x + y) % 17 == 0 ? 40 : 0;
  for (std::int32_t e = 0; e < 200; ++e) {
    MapEvent event;
    event.eventId = e;
    event.name = "EV" + std::to_string(e);
    event.x = e % 500;
    event.y = e * 2 % 500;
    event.pages = {TypicalPage(e), TypicalPage(e + 1)};
    event.pageCount = 2;
    map.events.push_back(event);
  }
  map.header.eventCount = 200;
  return map;
}

std::vector<CommonEvent> ManyCommonEvents() {
  std::vector<CommonEvent> events(2000);
  for (std::size_t i = 0; i < events.size(); ++i) {
    events[i].name = "コモン" + std::to_string(i);
    events[i].commands = TypicalPage(static_cast<std::int32_t>(i)).commandList;
  }
  return events;
}

Bytes Deflate(const Bytes& data) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  Bytes out(bound);
  compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(bound);
  return out;
}

double InflateSeconds(const Bytes& deflated, Bytes& out) {
  const auto t0 = Clock::now();
  uLongf n = static_cast<uLongf>(out.size());
  uncompress(out.data(), &n, deflated.data(), static_cast<uLong>(deflated.size()));
  return Seconds(t0);
}

void Quiet() {
  GetDataServices().messageBox = [](const std::string&, const std::string&) {};
}

void BM_MapLoad(benchmark::State& state) {
  Quiet();
  MapFileOptions options;
  options.lz4 = state.range(0) != 0;
  static const MapData map = LargeMap();
  const Bytes image = WriteMapFileImage(map, options);
  const Bytes deflated = Deflate(image);
  // The reference: LZ4 decoding of the same body (a plain body has none; inflate stands in).
  std::int32_t plainSize = 0;
  std::int32_t packedSize = 0;
  if (options.lz4) {
    std::memcpy(&plainSize, image.data() + 25, 4);
    std::memcpy(&packedSize, image.data() + 29, 4);
  }
  Bytes out(options.lz4 ? static_cast<std::size_t>(plainSize) : image.size());
  double loadSeconds = 0;
  double lz4Seconds = 0;
  double inflateSeconds = 0;
  for (auto _ : state) {
    Bytes copy = image;
    const auto t0 = Clock::now();
    MapData read;
    const bool ok = ReadMapImage(read, std::move(copy), "bench.mps", "bench.mps");
    loadSeconds += Seconds(t0);
    if (!ok) state.SkipWithError("map not read");
    benchmark::DoNotOptimize(read.events.data());
    if (options.lz4) {
      const auto t1 = Clock::now();
      LZ4_decompress_safe(reinterpret_cast<const char*>(image.data() + 33),
                          reinterpret_cast<char*>(out.data()), packedSize, plainSize);
      lz4Seconds += Seconds(t1);
    }
    Bytes inflated(image.size());
    inflateSeconds += InflateSeconds(deflated, inflated);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
  if (options.lz4) state.counters["vs_lz4"] = lz4Seconds / loadSeconds;
  state.counters["vs_inflate"] = inflateSeconds / loadSeconds;
  state.counters["file_bytes"] = static_cast<double>(image.size());
}

void BM_CommonEventLoad(benchmark::State& state) {
  Quiet();
  const Bytes image = WriteCommonEventFileImage(ManyCommonEvents());
  const Bytes deflated = Deflate(image);
  double loadSeconds = 0;
  double inflateSeconds = 0;
  CommonEventList list;
  for (auto _ : state) {
    Bytes copy = image;
    const auto t0 = Clock::now();
    const std::int32_t ok = ReadCommonEventImage(std::move(copy), "bench.dat", list);
    loadSeconds += Seconds(t0);
    if (ok != 1) state.SkipWithError("common events not read");
    Bytes inflated(image.size());
    inflateSeconds += InflateSeconds(deflated, inflated);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
  state.counters["vs_inflate"] = inflateSeconds / loadSeconds;
  state.counters["file_bytes"] = static_cast<double>(image.size());
}

}  // namespace

BENCHMARK(BM_MapLoad)->Arg(1)->Arg(0)->ArgNames({"lz4"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonEventLoad)->Unit(benchmark::kMillisecond);
