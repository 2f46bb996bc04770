/*
 * Keeps the framework's shared state: the constant JSON values, the empty key list and the table
 * that gives equal ID texts one pointer. CsmStartFramework builds them and CsmEndFramework frees
 * them. In between, the base JSON getters answer requests a type does not support with the shared
 * error or the empty list, and CsmGetId searches and extends the table under its lock. Value and
 * ID pointers obtained here end with CsmEndFramework.
 */
#include <cstring>

#include "ZeDodSource/DoDovOVovUrer2AVediza4/CsmFramework.h"

namespace ZeDod {

namespace {

struct SharedValues {
  D_JsonValue* trueValue = nullptr;
  D_JsonValue* falseValue = nullptr;
  D_JsonValue* errorValue = nullptr;
  D_JsonValue* nullValue = nullptr;
  D_csmVector<D_csmString>* emptyKeys = nullptr;
};
SharedValues gShared;
CsmIdTable* gIdTable = nullptr;

constexpr const char* kTypeMismatch = "D_JsonError:type mismatch";

// Each mismatch hands back the same object with its text overwritten, so the result must not be
// deleted or kept for its message. Before the start it is null.
D_JsonValue* TypeMismatch() {
  return gShared.errorValue != nullptr ? gShared.errorValue->SetErrorMessage(kTypeMismatch) : nullptr;
}

// Takes the pointer by reference so that the global or table slot itself becomes null; a repeated
// call then deletes null, which does nothing.
template <typename T>
void DeleteAndClear(T*& pointer) {
  delete pointer;
  pointer = nullptr;
}

}  // namespace

D_csmVector<D_CubismRenderState_ZeDod::Stored>& CsmRenderStateStore() {
  static D_csmVector<D_CubismRenderState_ZeDod::Stored> store;
  return store;
}

D_csmVector<D_csmString>* D_JsonValue::GetKeys() { return gShared.emptyKeys; }
D_JsonValue* D_JsonValue::GetAt(int) { return TypeMismatch(); }
D_JsonValue* D_JsonValue::GetByKey(const D_csmString&) { return TypeMismatch(); }
D_JsonValue* D_JsonValue::GetMap() { return TypeMismatch(); }
D_JsonValue* D_JsonValue::SetErrorMessage(const char*) { return gShared.errorValue; }

D_JsonValue* D_JsonValue::TrueValue() { return gShared.trueValue; }
D_JsonValue* D_JsonValue::FalseValue() { return gShared.falseValue; }
D_JsonValue* D_JsonValue::ErrorValue() { return gShared.errorValue; }
D_JsonValue* D_JsonValue::NullValue() { return gShared.nullValue; }
D_csmVector<D_csmString>* D_JsonValue::EmptyKeys() { return gShared.emptyKeys; }

CsmIdTable* CsmGetIdTable() { return gIdTable; }

const D_csmString* CsmGetId(const char* utf8) {
  if (gIdTable == nullptr || utf8 == nullptr) return nullptr;
  ZD_ACQUIRE_SECTION_LOCK(&gIdTable->Lock);
  const D_csmString* found = nullptr;
  // Search and insertion share one lock hold, so two threads asking for the same new text get one
  // entry.
  for (int i = 0; i < gIdTable->Count && found == nullptr; ++i) {
    if (*gIdTable->Ids[i] == utf8) found = gIdTable->Ids[i];
  }
  if (found == nullptr && gIdTable->Count < CsmIdTable::Capacity) {
    try {
      D_csmString* id = new D_csmString(utf8);
      // Count grows only after the allocation succeeded, so a throw leaves the table as it was.
      gIdTable->Ids[gIdTable->Count++] = id;
      found = id;
    } catch (const std::bad_alloc&) {
      found = nullptr;
    }
  }
  ReleaseSectionLock(&gIdTable->Lock);
  return found;
}

int CsmStartFramework() {
  try {
    // The null checks let a start after a failed one create just what is missing.
    if (gShared.trueValue == nullptr) gShared.trueValue = new D_JsonBoolean(true);
    if (gShared.falseValue == nullptr) gShared.falseValue = new D_JsonBoolean(false);
    if (gShared.errorValue == nullptr) gShared.errorValue = new D_JsonError("ERROR", true);
    if (gShared.nullValue == nullptr) gShared.nullValue = new D_JsonNullValue();
    if (gShared.emptyKeys == nullptr) gShared.emptyKeys = new D_csmVector<D_csmString>();
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (gIdTable == nullptr) {
    auto* table = static_cast<CsmIdTable*>(CsmAlloc(sizeof(CsmIdTable)));
    if (table == nullptr) return -1;
    // No constructor runs on this raw block; zeroing supplies the null slots and Count 0, and the
    // lock is created before the table is published.
    std::memset(static_cast<void*>(table), 0, sizeof(CsmIdTable));
    CreateSectionLock(&table->Lock);
    gIdTable = table;
  }
  return 0;
}

// Each step checks and clears what it frees, so an end after a failed start, and a second
// end, free nothing twice.
void CsmEndFramework() {
  DeleteAndClear(gShared.trueValue);
  DeleteAndClear(gShared.falseValue);
  DeleteAndClear(gShared.errorValue);
  DeleteAndClear(gShared.nullValue);
  DeleteAndClear(gShared.emptyKeys);
  if (gIdTable != nullptr) {
    for (int i = 0; i < gIdTable->Count; ++i) DeleteAndClear(gIdTable->Ids[i]);
    DestroySectionLock(&gIdTable->Lock);
    CsmFree(gIdTable);
    gIdTable = nullptr;
  }
  CsmRenderStateStore().Clear();
}

}  // namespace ZeDod
