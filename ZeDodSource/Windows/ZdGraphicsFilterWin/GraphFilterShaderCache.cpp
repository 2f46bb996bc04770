/*
 * Keeps shader handles in a fixed table keyed by member name, so a shader is loaded on first use
 * and reused while its record exists. GetFilterShader finds or claims an entry, loads into it,
 * then registers that entry's own Handle field as the deleted-flag pointer. That ties the handle
 * system to addresses inside the table, so entries must not move or be compacted.
 */
#include "ZeDodSource/Windows/ZdGraphicsFilterWin/GraphFilterShaderCache.h"

#include <cstring>

#include "ZeDodSource/ZdGraphics/Draw3D.h"
#include "ZeDodSource/ZdLog/ZdLog.h"

namespace ZeDod {

namespace {

// Room for every member of both packs; the handles' addresses stay put for the deleted-flag
// pointers.
constexpr int kCacheEntries = 64;
constexpr std::size_t kNameBytes = 48;

struct CacheEntry {
  char Name[kNameBytes];
  int Handle;
};

struct ShaderCache {
  CacheEntry Entries[kCacheEntries];
  int Count;
};

ShaderCache& Cache() {
  static ShaderCache cache{};
  return cache;
}

CacheEntry* Find(const char* member) {
  ShaderCache& c = Cache();
  for (int i = 0; i < c.Count; ++i)
    if (std::strcmp(c.Entries[i].Name, member) == 0) return &c.Entries[i];
  return nullptr;
}

void LogFailure(const char* member) {
  char16_t wide[128] = {};
  for (std::size_t i = 0; i + 1 < 128 && member[i] != '\0'; ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(member[i]));
  WriteLogFormat(u"フィルター用シェーダーの作成に失敗しました %s", wide);
}

}  // namespace

HandleValue GetFilterShader(const char* member, HandleValue (*load)(const char* member)) {
  // At most 47 characters pass, leaving the 48th byte for the terminator; the strcpy below relies
  // on this.
  if (member == nullptr || std::strlen(member) >= kNameBytes) return -1;
  CacheEntry* entry = Find(member);
  if (entry != nullptr && entry->Handle > 0 && GetShaderRecord(entry->Handle) != nullptr) return entry->Handle;
  if (entry == nullptr) {
    ShaderCache& c = Cache();
    if (c.Count >= kCacheEntries) return -1;
    // The slot is claimed before loading, so a failed member keeps its name with -1 and the next
    // request retries in the same slot.
    entry = &c.Entries[c.Count++];
    std::strcpy(entry->Name, member);
  }
  entry->Handle = load != nullptr ? load(member) : -1;
  if (entry->Handle < 0) {
    entry->Handle = -1;
    LogFailure(member);
    return -1;
  }
  SetHandleDeletedFlagPointer(entry->Handle, &entry->Handle);
  return entry->Handle;
}

HandleValue PeekFilterShader(const char* member) {
  const CacheEntry* entry = member != nullptr ? Find(member) : nullptr;
  return entry != nullptr ? entry->Handle : -1;
}

void ResetFilterShaderCacheForTest() {
  ShaderCache& c = Cache();
  // Handles still alive must not write into entries that are reused for other names.
  for (int i = 0; i < c.Count; ++i)
    if (c.Entries[i].Handle > 0 && GetShaderRecord(c.Entries[i].Handle) != nullptr)
      SetHandleDeletedFlagPointer(c.Entries[i].Handle, nullptr);
  // Clears Count too, so names are claimed again from slot 0.
  c = ShaderCache{};
}

}  // namespace ZeDod
