// Replay driver for fuzz targets when libFuzzer is not available: runs every file of the
// given corpus folders (or files), then a fixed number of seeded mutations of each, so a run
// is bounded and repeatable. Usage: target [--runs=N] corpus...
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The fuzz target linked with this driver defines this function, under libFuzzer's usual entry
// point name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// A file that cannot be opened yields an empty vector, which then runs as an empty input.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Applies one of six edits in place. Empty data can only grow, which also keeps the modulo below
// from dividing by zero.
void Mutate(std::vector<std::uint8_t>& data, std::mt19937& rng) {
  const int kind = static_cast<int>(rng() % 6);
  if (data.empty() || kind == 5) {
    data.insert(data.begin() + (data.empty() ? 0 : rng() % data.size()),
                static_cast<std::uint8_t>(rng()));
    return;
  }
  const std::size_t at = rng() % data.size();
  switch (kind) {
    case 0: data[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
    case 1: data[at] = static_cast<std::uint8_t>(rng()); break;
    // Since at is below the size, at least one byte goes, and at = 0 leaves nothing; the next step
    // then inserts.
    case 2: data.resize(at); break;                             // truncate
    case 3: data[at] = (rng() & 1) ? 0xFF : 0x00; break;        // extreme byte
    case 4: {                                                   // extreme 32-bit value
      const std::uint32_t v = (rng() & 1) ? 0xFFFFFFFFu : 0x7FFFFFFFu;
      // Written low byte first and cut off at the end of the data: with two bytes left, 0x7FFFFFFF
      // writes only FF FF.
      for (int k = 0; k < 4 && at + k < data.size(); ++k) data[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::strtol(argv[i] + 7, nullptr, 10);
      continue;
    }
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else if (std::filesystem::exists(p)) {
      inputs.push_back(p);
    }
  }
  // Directory iteration has no fixed order, and the mutations pick inputs by index, so sorting is
  // needed for repeatable runs.
  std::sort(inputs.begin(), inputs.end());
  std::vector<std::vector<std::uint8_t>> corpus;
  for (const auto& p : inputs) corpus.push_back(ReadFile(p));
  // With no input files, one empty input keeps the modulo below valid and still calls the target
  // once.
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  std::mt19937 rng(12345);
  for (long r = 0; r < runs; ++r) {
    // Inputs are taken in turn and copied, so edits never build up in the corpus: with 3 inputs
    // and 7 runs, the first is used three times and the others twice.
    std::vector<std::uint8_t> data = corpus[r % corpus.size()];
    const int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) Mutate(data, rng);
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("fuzz replay: %zu corpus inputs, %ld mutations\n", corpus.size(), runs);
  return 0;
}
