#pragma once
// The path of a file in the calling test folder's data/ folder (ZD_TEST_DATA_DIR is that folder,
// set per test program by the build).

#include <string>

namespace zd_test {

inline std::string Data(const char* name) { return std::string(ZD_TEST_DATA_DIR) + "/data/" + name; }

}  // namespace zd_test
