// The model files of ours for the model tests: written once a process by the writer that
// make_test_models uses (tools/modeldata), into a folder of the process's own, and read back
// through the test reader (testkit/ModelFile.h).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/ModelFile.h"
#include "tools/modeldata/ModelDataWriter.h"

namespace zd_test {

class TestModelFolder {
 public:
  static const std::string& Path() {
    static TestModelFolder folder;
    if (!folder.written_) ADD_FAILURE() << "cannot write the model files into " << folder.path_;
    return folder.path_;
  }
  ~TestModelFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  TestModelFolder() : path_("/tmp/zd-models-" + std::to_string(::getpid())) {
    written_ = modeldata::WriteTestModels(path_);
  }
  std::string path_;
  bool written_ = false;
};

// The file `name` (without ".zdmodel") of the folder, read; a test failure when it does not read.
inline ModelFileData ReadTestModel(const std::string& name) {
  ModelFileData data;
  std::string error;
  const std::string path = TestModelFolder::Path() + "/" + name + ".zdmodel";
  if (!ReadModelFile(path, &data, &error)) ADD_FAILURE() << path << ": " << error;
  return data;
}

// Writes `spec` as the file `name` of the folder and reads it back.
inline ModelFileData WriteAndReadModel(const modeldata::ModelFileSpec& spec, const std::string& name) {
  const std::string path = TestModelFolder::Path() + "/" + name + ".zdmodel";
  if (!modeldata::WriteModelFile(path, spec)) ADD_FAILURE() << "cannot write " << path;
  ModelFileData data;
  std::string error;
  if (!ReadModelFile(path, &data, &error)) ADD_FAILURE() << path << ": " << error;
  return data;
}

struct LoadedModel {
  ZeDod::HandleValue Base = -1;
  ZeDod::HandleValue Model = -1;
};

// A ModelBase and one Model of it from the data.
inline LoadedModel LoadModel(const ModelFileData& data) {
  LoadedModel m;
  m.Base = MakeModelBase(data);
  if (m.Base > 0) m.Model = MakeModel(m.Base, data);
  return m;
}

}  // namespace zd_test
