#include <atomic>
#include <cstring>

#include "ZeDodSource/DoDovOVovUrer2AVediza4/CsmFramework.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"

namespace ZeDod {

namespace {
std::atomic<long> gByteCompares{0};

// The library's narrow code, UTF-8 until the character system says otherwise.
CharCode NarrowCode() {
  return CharCodeState.textCharCode != 0 ? static_cast<CharCode>(CharCodeState.textCharCode) : CHARCODE_UTF8;
}
}  // namespace

void* CsmAlloc(std::size_t size) { return TaggedAlloc(size, 0, CsmHeapTag, 0); }
void CsmFree(void* pointer) { TaggedFree(pointer); }

void* CsmHeapObject::operator new(std::size_t size) {
  void* pointer = CsmAlloc(size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}
void CsmHeapObject::operator delete(void* pointer) { CsmFree(pointer); }

int D_csmString::ComputeHash(const char* text, int length) {
  // The terminator adds 0 to a 0 start, so the walk starts at the last byte; four bytes a
  // step (31^4 = 923521) keep the multiply chain short.
  auto at = [text](int i) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
  };
  std::uint32_t h = 0;
  int i = length - 1;
  for (; i >= 3; i -= 4) h = 923521u * h + 29791u * at(i) + 961u * at(i - 1) + 31u * at(i - 2) + at(i - 3);
  for (; i >= 0; --i) h = at(i) + 31u * h;
  const auto hash = static_cast<std::int32_t>(h);
  return hash == -1 ? -2 : hash;
}

long D_csmString::ByteCompareCount() { return gByteCompares.load(); }

D_csmString::D_csmString() {
  utf8_.inlineText[0] = '\0';
  narrow_.inlineText[0] = '\0';
  wide_.inlineText[0] = u'\0';
  utf8_.hash = ComputeHash("", 0);
}

D_csmString::D_csmString(const char* utf8) : D_csmString() { Assign(utf8); }

D_csmString::D_csmString(const D_csmString& other) : D_csmString() { *this = other; }

D_csmString& D_csmString::operator=(const D_csmString& other) {
  if (this == &other) return *this;
  SetText(other.GetRawString(), other.utf8_.length);
  utf8_.hash = other.utf8_.hash;
  // The cached conversions are copied too, so the copy never converts again.
  if (other.narrow_.converted) {
    const char* source = other.narrow_.heap != nullptr ? other.narrow_.heap : other.narrow_.inlineText;
    const std::size_t bytes = std::strlen(source) + 1;
    char* target = narrow_.inlineText;
    if (other.narrow_.heap != nullptr) target = narrow_.heap = static_cast<char*>(CsmAlloc(bytes));
    if (target != nullptr) {
      std::memcpy(target, source, bytes);
      narrow_.length = other.narrow_.length;
      narrow_.converted = true;
    }
  }
  if (other.wide_.converted) {
    const char16_t* source = other.wide_.heap != nullptr ? other.wide_.heap : other.wide_.inlineText;
    const std::size_t bytes = (static_cast<std::size_t>(other.wide_.length) + 1) * sizeof(char16_t);
    char16_t* target = wide_.inlineText;
    if (other.wide_.heap != nullptr) target = wide_.heap = static_cast<char16_t*>(CsmAlloc(bytes));
    if (target != nullptr) {
      std::memcpy(target, source, bytes);
      wide_.length = other.wide_.length;
      wide_.converted = true;
    }
  }
  return *this;
}

// Only the storage goes: the object itself is gone after this, so nothing is reset (writing
// the emptied fields back would only dirty lines of an object nobody reads again).
D_csmString::~D_csmString() {
  if (utf8_.heap != nullptr) CsmFree(utf8_.heap);
  if (narrow_.heap != nullptr) CsmFree(narrow_.heap);
  if (wide_.heap != nullptr) CsmFree(wide_.heap);
}

void D_csmString::DropStorage() {
  if (utf8_.heap != nullptr) CsmFree(utf8_.heap);
  utf8_.heap = nullptr;
  utf8_.length = 0;
  utf8_.inlineText[0] = '\0';
}

void D_csmString::DropConversions() {
  if (!narrow_.converted && !wide_.converted) return;
  if (narrow_.heap != nullptr) CsmFree(narrow_.heap);
  narrow_.heap = nullptr;
  narrow_.converted = false;
  narrow_.length = 0;
  narrow_.inlineText[0] = '\0';
  if (wide_.heap != nullptr) CsmFree(wide_.heap);
  wide_.heap = nullptr;
  wide_.converted = false;
  wide_.length = 0;
  wide_.inlineText[0] = u'\0';
}

int D_csmString::SetText(const char* utf8, int length) {
  DropStorage();
  DropConversions();
  if (length <= 0) return 0;
  char* target = utf8_.inlineText;
  if (length > InlineLimit) {
    target = static_cast<char*>(CsmAlloc(static_cast<std::size_t>(length) + 1));
    if (target == nullptr) return -1;
    utf8_.heap = target;
  }
  std::memcpy(target, utf8, static_cast<std::size_t>(length));
  target[length] = '\0';
  utf8_.length = length;
  return 0;
}

int D_csmString::Assign(const char* utf8) {
  const int length = utf8 == nullptr ? 0 : static_cast<int>(std::strlen(utf8));
  const int result = SetText(utf8, length);
  utf8_.hash = ComputeHash(GetRawString(), utf8_.length);
  return result;
}

bool D_csmString::operator==(const D_csmString& other) const {
  if (utf8_.length != other.utf8_.length || utf8_.hash != other.utf8_.hash) return false;
  // A diagnostic count: a plain load and store, not a locked add on every equal pair (two
  // threads comparing at once may lose a count, never a comparison).
  gByteCompares.store(gByteCompares.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  const char* a = GetRawString();
  const char* b = other.GetRawString();
  return std::memcmp(a, b, static_cast<std::size_t>(utf8_.length)) == 0;
}

bool D_csmString::operator==(const char* utf8) const {
  if (utf8 == nullptr) return false;
  const std::size_t length = std::strlen(utf8);
  if (length != static_cast<std::size_t>(utf8_.length)) return false;
  return std::memcmp(GetRawString(), utf8, length) == 0;
}

const char* D_csmString::GetNarrowString() {
  if (!narrow_.converted) {
    const int bytes = ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, nullptr, 0, NarrowCode());
    if (bytes <= 0) return "";
    char* target = narrow_.inlineText;
    if (bytes > static_cast<int>(sizeof(narrow_.inlineText))) {
      target = static_cast<char*>(CsmAlloc(static_cast<std::size_t>(bytes)));
      if (target == nullptr) return "";
      narrow_.heap = target;
    }
    ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, target, static_cast<std::uint32_t>(bytes), NarrowCode());
    narrow_.length = static_cast<int>(std::strlen(target));
    narrow_.converted = true;
  }
  return narrow_.heap != nullptr ? narrow_.heap : narrow_.inlineText;
}

const char16_t* D_csmString::GetWideString() {
  if (!wide_.converted) {
    const int bytes = ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, nullptr, 0, CHARCODE_UTF16LE);
    if (bytes <= 0) return u"";
    char16_t* target = wide_.inlineText;
    if (bytes > static_cast<int>(sizeof(wide_.inlineText))) {
      target = static_cast<char16_t*>(CsmAlloc(static_cast<std::size_t>(bytes)));
      if (target == nullptr) return u"";
      wide_.heap = target;
    }
    ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, target, static_cast<std::uint32_t>(bytes),
                          CHARCODE_UTF16LE);
    wide_.length = bytes / 2 - 1;
    wide_.converted = true;
  }
  return wide_.heap != nullptr ? wide_.heap : wide_.inlineText;
}

}  // namespace ZeDod
