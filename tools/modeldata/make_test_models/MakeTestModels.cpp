// Writes the model files of ours (tools/modeldata/README.md) into a folder.
// Usage: make_test_models FOLDER
#include <cstdio>

#include "tools/modeldata/ModelDataWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_models FOLDER\n");
    return 2;
  }
  if (!modeldata::WriteTestModels(argv[1])) {
    std::fprintf(stderr, "make_test_models: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
