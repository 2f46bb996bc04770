/*
 * Tests the module table behind LoadLibrary, GetProcAddress and FreeLibrary with a made-up module
 * instead of a real library file. The fixture registers it with two exports and with attach and
 * detach functions that count their calls, and the tests then load, look up and free it by name.
 * References are counted, so each successful load needs its own FreeLibrary before the module is
 * detached.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel32/Kernel32.h"

namespace {

int attachCalls = 0;
int detachCalls = 0;
bool attachAnswer = true;

int Seven() { return 7; }
int Eight() { return 8; }
BOOL CountedAttach() {
  ++attachCalls;
  return attachAnswer ? TRUE : FALSE;
}
void CountedDetach() { ++detachCalls; }

const ZdModuleExport kExports[] = {
    {"Seven", reinterpret_cast<FARPROC>(&Seven)},
    {"Eight", reinterpret_cast<FARPROC>(&Eight)},
};

class Kernel32Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    attachCalls = detachCalls = 0;
    attachAnswer = true;
    // When the tests share a process this registers the same name again, which must also answer 0.
    ASSERT_EQ(ZdRegisterModule({"zdtestmod.dll", kExports, 2, &CountedAttach, &CountedDetach}), 0);
  }
  void TearDown() override { ZdSetModuleMissingForTest(nullptr); }
};

TEST_F(Kernel32Modules, NamesResolveLikeWindowsModuleNames) {
  // A name without an extension is taken as if it ended in .dll, but a trailing dot stops that.
  // Case does not matter, and a name with a path is not found.
  struct Case {
    const char16_t* name;
    bool found;
  } const cases[] = {
      {u"zdtestmod.dll", true},   {u"ZDTESTMOD.DLL", true},  {u"zdtestmod", true},
      {u"zdtestmod.", false},     {u"zdtestmod.dl", false},  {u"other.dll", false},
      {u"C:\\x\\zdtestmod.dll", false}, {u"./zdtestmod.dll", false}, {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    SetLastError(0);
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(c.name));
    EXPECT_EQ(module != nullptr, c.found);
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST_F(Kernel32Modules, ExportsAreFoundByExactNameWhileLoaded) {
  HMODULE module = LoadLibraryA("zdtestmod.dll");
  ASSERT_NE(module, nullptr);
  auto seven = reinterpret_cast<int (*)()>(GetProcAddress(module, "Seven"));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven(), 7);
  EXPECT_EQ(GetProcAddress(module, "Eight"), reinterpret_cast<FARPROC>(&Eight));
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "seven"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A small number in place of the name asks for an export by ordinal, which finds nothing here.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(1))), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
  // A freed module's handle no longer serves.
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "Seven"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x1234))));
}

TEST_F(Kernel32Modules, AttachAndDetachRunAtFirstAndLastReference) {
  HMODULE a = LoadLibraryA("zdtestmod.dll");
  HMODULE b = LoadLibraryA("ZdTestMod");
  ASSERT_NE(a, nullptr);
  // Both spellings give one handle with two references, so attach runs once and detach waits for
  // the second free.
  EXPECT_EQ(a, b);
  EXPECT_EQ(attachCalls, 1);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(detachCalls, 0);
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(detachCalls, 1);

  // An attach that answers FALSE makes the load fail as if the module were absent, and detach does
  // not run for it.
  attachAnswer = false;
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("zdtestmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(detachCalls, 1);
}

TEST_F(Kernel32Modules, MissingMarkFailsTheNextLoadUntilCleared) {
  HMODULE held = LoadLibraryA("zdtestmod.dll");
  ASSERT_NE(held, nullptr);
  // The mark ignores case and matters only when the module is not loaded yet. It leaves the
  // registration in place, so clearing it is enough to make loading work again.
  ZdSetModuleMissingForTest("ZDTESTMOD.dll");
  // A module already loaded stays loaded, as a file removed under a running process.
  HMODULE again = LoadLibraryA("zdtestmod.dll");
  EXPECT_EQ(again, held);
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(held));
  EXPECT_EQ(LoadLibraryA("zdtestmod.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_TRUE(ZdModuleRegistered("zdtestmod.dll"));
  ZdSetModuleMissingForTest(nullptr);
  HMODULE back = LoadLibraryA("zdtestmod.dll");
  EXPECT_NE(back, nullptr);
  EXPECT_TRUE(FreeLibrary(back));
}

}  // namespace
