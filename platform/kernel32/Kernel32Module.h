// Module loading over a registry of built-in modules. No module file is ever read: a
// "DLL" exists when a part of the platform has registered it under its load name, and
// LoadLibraryW answers null with ERROR_MOD_NOT_FOUND for every other name (and for any name
// with a folder in it, since nothing is loaded from the game folder or a configured path).
//
// A platform part registers its module once, before the first load, with
// ZdRegisterModule: the load name ("d3d11.dll"), the exported functions by name, and
// optional attach/detach functions run when the first reference is taken and the last one
// given back (an attach answering FALSE fails the load, as a DLL whose entry point refuses).
#pragma once

#include "platform/base/LastError.h"
#include "platform/base/WinTypes.h"

inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;

struct ZdModuleExport {
  const char* Name;
  FARPROC Proc;
};

struct ZdModuleDefinition {
  const char* LoadName;  // compared without case; ".dll" is implied when the name has no dot
  const ZdModuleExport* Exports;
  int ExportCount;
  BOOL (*Attach)();  // may be null
  void (*Detach)();  // may be null
};

// Registers (or replaces, by load name) a built-in module. The definition's texts and export
// table must outlive the registry (static data). 0, or -1 for a definition without a name.
int ZdRegisterModule(const ZdModuleDefinition& definition);
// Whether a module of that load name is registered (missing-marked ones count).
bool ZdModuleRegistered(const char* loadName);

// Test hook: treat a module as missing at its next load (by load name, like
// "d3d11.dll"; null clears the list). Modules already loaded stay loaded.
void ZdSetModuleMissingForTest(const char* loadName);

HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
// Exports are looked up by name only; an ordinal (a value below 0x10000) answers null.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
