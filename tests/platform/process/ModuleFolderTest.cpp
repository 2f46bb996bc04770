// The module folder and the name it was given by: the given name keeps its links, loses a
// trailing separator, and is forgotten when the module folder is set again.
#include <gtest/gtest.h>

#include <string>

#include "platform/process/Process.h"

namespace {

TEST(ModuleFolder, TheGivenNameStandsBesideTheResolvedFolder) {
  ZdSetModuleFolder("/games/real/sample");
  EXPECT_EQ(ZdGivenModuleFolder(), "/games/real/sample");  // none given: the folder itself
  ZdSetGivenModuleFolder("/home/me/link/");
  EXPECT_EQ(ZdGivenModuleFolder(), "/home/me/link");
  EXPECT_EQ(ZdModuleFolder(), "/games/real/sample");
  ZdSetModuleFolder("/games/other");
  EXPECT_EQ(ZdGivenModuleFolder(), "/games/other");
  ZdSetModuleFolder("");
}

}  // namespace
