// A model for a benchmark, as the model tests make theirs: its description (a ModelFileSpec)
// written as a model file by tools/modeldata, read back by the tests' reader, and made a model
// base in the library.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "testkit/ModelFile.h"
#include "tools/modeldata/ModelDataWriter.h"
#include "ZeDodSource/ZdModel/ZdModel.h"

namespace zd_bench {

struct BenchModel {
  zd_test::ModelFileData data;
  ZeDod::HandleValue base = -1;
};

// False, with the benchmark marked skipped by the reader's error, when the file does not read.
inline bool MakeBenchModel(benchmark::State& state, const modeldata::ModelFileSpec& spec, BenchModel& model) {
  const std::vector<unsigned char> bytes = modeldata::EncodeModelFile(spec);
  std::string error;
  if (!zd_test::ParseModelFile(bytes.data(), bytes.size(), &model.data, &error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  model.base = zd_test::MakeModelBase(model.data);
  return true;
}

}  // namespace zd_bench
