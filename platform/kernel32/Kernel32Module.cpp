/*
 * Maps names to registered built-in definitions and hands out reference-counted handles to them.
 * Registration and loading both pass names through KeyOf, so they meet on the same key, and a
 * handle is a registry index turned into a number. One mutex guards the records and the missing
 * list, and it is released while attach and detach functions run. A module must be registered
 * before it is loaded, and its handle is accepted only while the reference count is above zero.
 */
#include "platform/kernel32/Kernel32Module.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Utf16.h"

namespace {

struct ModuleRecord {
  std::string key;  // lower-case load name with its extension
  ZdModuleDefinition definition;
  // Zero means registered but not loaded: GetProcAddress and FreeLibrary refuse the handle in that
  // state.
  int references = 0;
};

struct Registry {
  std::mutex mutex;
  std::vector<ModuleRecord> modules;  // never shrinks, so a handle stays an index
  // Holds names in KeyOf form; a listed name is refused only while its module has no references.
  std::set<std::string> missing;
};

// The registry is built on the first call, so modules can register from static initialisers in
// whatever order those run.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

// Handles are distinct, non-null and never pointers, so a stale one is caught by lookup.
constexpr std::uintptr_t kHandleBase = 0x7A000000;
constexpr std::uintptr_t kHandleStep = 0x10000;

// Index 0 gives 0x7A000000 and index 2 gives 0x7A020000.
HMODULE HandleOf(std::size_t index) {
  return reinterpret_cast<HMODULE>(kHandleBase + index * kHandleStep);
}

// The registry index of a handle, or -1.
long IndexOf(const Registry& registry, HMODULE module) {
  const auto value = reinterpret_cast<std::uintptr_t>(module);
  // The remainder test refuses values between two handles: 0x7A020000 gives index 2, while
  // 0x7A020001 gives -1.
  if (value < kHandleBase || (value - kHandleBase) % kHandleStep != 0) return -1;
  const std::uintptr_t index = (value - kHandleBase) / kHandleStep;
  return index < registry.modules.size() ? static_cast<long>(index) : -1;
}

// Lower-case, ".dll" added when the name has no extension; empty when the name holds a
// folder (only built-in modules load, never a file).
std::string KeyOf(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return {};
  std::string key;
  key.reserve(name.size() + 4);
  for (char c : name) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  // Windows drops trailing dots and spaces; a name ending in a dot means "no extension".
  const bool endsWithDot = key.back() == '.';
  while (!key.empty() && (key.back() == '.' || key.back() == ' ')) key.pop_back();
  if (key.empty()) return {};
  // "D3D11" becomes "d3d11.dll", "d3d11." becomes "d3d11", and "sound.drv" keeps its own
  // extension.
  if (!endsWithDot && key.find('.') == std::string::npos) key += ".dll";
  return key;
}

ModuleRecord* Find(Registry& registry, const std::string& key) {
  for (auto& record : registry.modules)
    if (record.key == key) return &record;
  return nullptr;
}

HMODULE Load(const std::string& key) {
  Registry& registry = GetRegistry();
  BOOL (*attach)() = nullptr;
  std::size_t index = 0;
  {
    std::lock_guard lock(registry.mutex);
    ModuleRecord* record = key.empty() ? nullptr : Find(registry, key);
    if (record == nullptr || (record->references == 0 && registry.missing.count(key) != 0)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    // The index is kept rather than the record pointer, because a registration made while the lock
    // is released can move the vector's storage.
    index = static_cast<std::size_t>(record - registry.modules.data());
    if (record->references > 0) {
      ++record->references;
      return HandleOf(index);
    }
    attach = record->definition.Attach;
  }
  // The attach function may itself load modules, so it runs outside the lock.
  if (attach != nullptr && !attach()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(registry.mutex);
  ++registry.modules[index].references;
  return HandleOf(index);
}

}  // namespace

int ZdRegisterModule(const ZdModuleDefinition& definition) {
  if (definition.LoadName == nullptr) return -1;
  const std::string key = KeyOf(definition.LoadName);
  if (key.empty()) return -1;
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  // Replacing a definition keeps the record's index and reference count, so handles already given
  // out still work and see the new exports. The new attach function is not run for a module that
  // is already loaded.
  if (ModuleRecord* record = Find(registry, key)) {
    record->definition = definition;
  } else {
    registry.modules.push_back(ModuleRecord{key, definition, 0});
  }
  return 0;
}

bool ZdModuleRegistered(const char* loadName) {
  if (loadName == nullptr) return false;
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  // An unusable name gives an empty key, which matches nothing because registration refuses empty
  // keys.
  return Find(registry, KeyOf(loadName)) != nullptr;
}

void ZdSetModuleMissingForTest(const char* loadName) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  if (loadName == nullptr) {
    registry.missing.clear();
  } else {
    const std::string key = KeyOf(loadName);
    if (!key.empty()) registry.missing.insert(key);
  }
}

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(KeyOf(ZdUtf16ToUtf8(std::u16string_view(name, ZdUtf16Length(name)))));
}

HMODULE LoadLibraryA(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(KeyOf(name));
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  const long index = IndexOf(registry, module);
  if (index < 0 || registry.modules[static_cast<std::size_t>(index)].references == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // This test comes before the name search, since an ordinal is a small number in a pointer's
  // place and strcmp would read from it as an address.
  if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const ZdModuleDefinition& definition = registry.modules[static_cast<std::size_t>(index)].definition;
  for (int i = 0; i < definition.ExportCount; ++i) {
    const ZdModuleExport& entry = definition.Exports[i];
    // Names match with case, and an entry with a null procedure is passed over as if it were
    // absent.
    if (entry.Name != nullptr && std::strcmp(entry.Name, procName) == 0 && entry.Proc != nullptr) return entry.Proc;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  Registry& registry = GetRegistry();
  void (*detach)() = nullptr;
  {
    std::lock_guard lock(registry.mutex);
    const long index = IndexOf(registry, module);
    if (index < 0 || registry.modules[static_cast<std::size_t>(index)].references == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    ModuleRecord& record = registry.modules[static_cast<std::size_t>(index)];
    // The detach pointer is copied out under the lock and called after it, so a detach function
    // can call back into this registry; the mutex is not recursive.
    if (--record.references == 0) detach = record.definition.Detach;
  }
  if (detach != nullptr) detach();
  return TRUE;
}
