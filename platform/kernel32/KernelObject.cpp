#include "platform/kernel32/KernelObject.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/base/LastError.h"

namespace {

// Handle numbers count up in steps of 4 from 0x1000, like the small multiples of 4 that
// Windows hands out; they are never reused while the process runs, so a stale handle can
// never reach a newer object.
struct ObjectTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<ZdKernelObject>> objects;
  std::uintptr_t next = 0x1000;
};

ObjectTable& Table() {
  static ObjectTable* table = new ObjectTable;  // outlives every static destructor
  return *table;
}

}  // namespace

HANDLE ZdAddKernelObject(std::shared_ptr<ZdKernelObject> object) {
  ObjectTable& table = Table();
  std::lock_guard lock(table.mutex);
  std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<ZdKernelObject> ZdFindKernelObject(HANDLE handle) {
  ObjectTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.objects.end()) return nullptr;
  return it->second;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<ZdKernelObject> object;
  {
    ObjectTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    table.objects.erase(it);
  }
  // The close step and the object's destructor (closing a file, for example) run outside
  // the table lock.
  const BOOL closed = object->Close();
  object.reset();
  return closed;
}

std::size_t ZdOpenKernelObjectCount() {
  ObjectTable& table = Table();
  std::lock_guard lock(table.mutex);
  return table.objects.size();
}
