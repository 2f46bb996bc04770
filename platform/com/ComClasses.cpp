/*
 * Keeps one process-wide table from class ids to creation functions, with a fallback and a test
 * switch beside it, all guarded by one mutex. Creating an instance copies the needed entries under
 * the lock and releases it. Only then does it call the class's own function or, for an id without
 * one, the fallback.
 */
#include "platform/com/ComClasses.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct ComClass {
  CLSID id;
  ZdComCreateFunction create;
};

struct ComRegistry {
  std::mutex lock;
  std::vector<ComClass> classes;
  ZdComFallbackFunction fallback = nullptr;
  bool failing = false;
};

// Built on first use, so a registration made from another file's static initializer finds it
// ready.
ComRegistry& Registry() {
  static ComRegistry registry;
  return registry;
}

}  // namespace

bool ZdGuidEqual(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

void ZdComRegisterClass(REFCLSID classId, ZdComCreateFunction create) {
  ComRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (ComClass& c : r.classes) {
    if (ZdGuidEqual(c.id, classId)) {
      // Registering an id again replaces its function, so the table holds at most one entry per
      // id.
      c.create = create;
      return;
    }
  }
  r.classes.push_back({classId, create});
}

void ZdComSetFallback(ZdComFallbackFunction fallback) {
  ComRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.fallback = fallback;
}

void ZdComSetCreationFailingForTest(bool failing) {
  ComRegistry& r = Registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.failing = failing;
}

HRESULT ZdComCreateInstance(REFCLSID classId, void* outer, DWORD context, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  ZdComCreateFunction create = nullptr;
  ZdComFallbackFunction fallback = nullptr;
  bool failing = false;
  {
    ComRegistry& r = Registry();
    // The lock ends before a creation function runs: std::mutex is not recursive, so a function
    // that came back to this registry would otherwise block itself.
    std::lock_guard<std::mutex> hold(r.lock);
    for (const ComClass& c : r.classes) {
      if (ZdGuidEqual(c.id, classId)) create = c.create;
    }
    fallback = r.fallback;
    failing = r.failing;
  }
  // A class registered with a null function lands here as well.
  if (create == nullptr) {
    return fallback != nullptr ? fallback(classId, outer, context, interfaceId, object) : REGDB_E_CLASSNOTREG;
  }
  // Our classes are in-process only and cannot be aggregated.
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // CLASS_E_NOAGGREGATION
  if (failing) return E_FAIL;
  return create(interfaceId, object);
}
