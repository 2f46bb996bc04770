#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {
// Weights for a 16-bit multiply-add: entry 16 + k holds 31^k (k = 0..31) as lo + 65536 * hi
// (mod 2^32), both halves signed 16-bit (a low half of 0x8000 or more borrows one from the high
// half). The 16 zero entries in front let one load pick the weights of a block's last r bytes.
struct HashWeights {
  std::int16_t lo[48];
  std::int16_t hi[48];
  std::uint32_t pow16;  // 31^16
  std::uint32_t pow32;  // 31^32
};
constexpr HashWeights MakeHashWeights() {
  HashWeights w{};
  std::uint32_t power = 1;
  for (int k = 0; k < 32; ++k) {
    if (k == 16) w.pow16 = power;
    std::uint32_t lo = power & 0xFFFFu;
    std::uint32_t hi = power >> 16;
    if (lo >= 0x8000u) {
      lo -= 0x10000u;
      hi += 1;
    }
    w.lo[16 + k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo));
    w.hi[16 + k] = static_cast<std::int16_t>(static_cast<std::uint16_t>(hi));
    power *= 31u;
  }
  w.pow32 = power;
  return w;
}
constexpr HashWeights kHashWeights = MakeHashWeights();

#if defined(__SSE2__)
// Four partial sums of byte m (signed) times weight m over 16 bytes, modulo 2^32; the weights are
// the 16 entries of the table from `first` on.
inline __m128i WeightedBlock(const char* block, int first) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i low = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
  const __m128i high = _mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8);
  const auto weights = [](const std::int16_t* w) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)); };
  const std::int16_t* lo = kHashWeights.lo + first;
  const std::int16_t* hi = kHashWeights.hi + first;
  const __m128i loSum = _mm_add_epi32(_mm_madd_epi16(low, weights(lo)), _mm_madd_epi16(high, weights(lo + 8)));
  const __m128i hiSum = _mm_add_epi32(_mm_madd_epi16(low, weights(hi)), _mm_madd_epi16(high, weights(hi + 8)));
  return _mm_add_epi32(loSum, _mm_slli_epi32(hiSum, 16));
}
inline std::uint32_t LaneSum(__m128i sum) {
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}
#endif
}  // namespace

int D_csmString::ComputeHash(const char* text, int length) {
  // Walking from the terminator back, h = byte + 31 h adds up to the sum of byte i times 31^i.
  std::uint32_t h = 0;
#if defined(__SSE2__)
  if (length >= 16) {
    // The last length % 16 bytes first, from the 16 bytes that end the text (the weights of the
    // bytes before them are 0); then each block, last to first, as h = 31^16 h + its sum.
    const int tail = length % 16;
    h = LaneSum(WeightedBlock(text + length - 16, tail));
    int block = length - tail;
    for (; block >= 32; block -= 32) {
      const __m128i pair = _mm_add_epi32(WeightedBlock(text + block - 32, 16), WeightedBlock(text + block - 16, 32));
      h = kHashWeights.pow32 * h + LaneSum(pair);
    }
    if (block == 16) h = kHashWeights.pow16 * h + LaneSum(WeightedBlock(text, 16));
    const auto hash = static_cast<std::int32_t>(h);
    return hash == -1 ? -2 : hash;
  }
#endif
  // Four bytes a step (31^4 = 923521) keep the multiply chain short.
  auto at = [text](int i) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(text[i])));
  };
  int i = length - 1;
  for (; i >= 3; i -= 4) h = 923521u * h + 29791u * at(i) + 961u * at(i - 1) + 31u * at(i - 2) + at(i - 3);
  for (; i >= 0; --i) h = at(i) + 31u * h;
  const auto hash = static_cast<std::int32_t>(h);
  return hash == -1 ? -2 : hash;
}

long D_csmString::ByteCompareCount() { return gByteCompares.load(); }

// The lone terminator hashes to 0, the members' own start. The conversions' buffers are
// written by their first conversion only.
D_csmString::D_csmString() { inline_[0] = '\0'; }

// Built in place: one length scan, one copy, one hash.
D_csmString::D_csmString(const char* utf8) {
  const int length = utf8 == nullptr ? 0 : static_cast<int>(std::strlen(utf8));
  char* target = inline_;
  if (length > InlineLimit) target = static_cast<char*>(CsmAlloc(static_cast<std::size_t>(length) + 1));
  if (length <= 0 || target == nullptr) {
    inline_[0] = '\0';
    return;
  }
  if (target != inline_) heap_ = target;
  std::memcpy(target, utf8, static_cast<std::size_t>(length));
  target[length] = '\0';
  length_ = length;
  // Hashed from the caller's bytes: wide loads of the copy just stored would stall on the stores.
  hash_ = ComputeHash(utf8, length);
}

D_csmString::D_csmString(const D_csmString& other) { CopyFrom(other); }

D_csmString& D_csmString::operator=(const D_csmString& other) {
  if (this == &other) return *this;
  SetText(nullptr, 0);
  CopyFrom(other);
  return *this;
}

void D_csmString::CopyFrom(const D_csmString& other) {
  const bool narrowConverted = other.narrowConverted_;
  const bool wideConverted = other.wideConverted_;
  // The text with its terminator in one copy, and its hash as it stands.
  inline_[0] = '\0';
  const int length = other.length_;
  char* target = inline_;
  if (length > InlineLimit) {
    target = static_cast<char*>(CsmAlloc(static_cast<std::size_t>(length) + 1));
    if (target == nullptr) return;  // stays empty, with the empty hash
    heap_ = target;
  }
  std::memcpy(target, other.GetRawString(), static_cast<std::size_t>(length) + 1);
  length_ = length;
  hash_ = other.hash_;
  // The cached conversions are copied too, so the copy never converts again.
  if (narrowConverted) {
    const char* source = other.narrowHeap_ != nullptr ? other.narrowHeap_ : other.narrowInline_;
    const std::size_t bytes = std::strlen(source) + 1;
    char* narrow = narrowInline_;
    if (other.narrowHeap_ != nullptr) narrow = narrowHeap_ = static_cast<char*>(CsmAlloc(bytes));
    if (narrow != nullptr) {
      std::memcpy(narrow, source, bytes);
      narrowLength_ = other.narrowLength_;
      narrowConverted_ = true;
    }
  }
  if (wideConverted) {
    const char16_t* source = other.wideHeap_ != nullptr ? other.wideHeap_ : other.wideInline_;
    const std::size_t bytes = (static_cast<std::size_t>(other.wideLength_) + 1) * sizeof(char16_t);
    char16_t* wide = wideInline_;
    if (other.wideHeap_ != nullptr) wide = wideHeap_ = static_cast<char16_t*>(CsmAlloc(bytes));
    if (wide != nullptr) {
      std::memcpy(wide, source, bytes);
      wideLength_ = other.wideLength_;
      wideConverted_ = true;
    }
  }
}

void D_csmString::DropConversions() {
  if (!narrowConverted_ && !wideConverted_) return;
  if (narrowHeap_ != nullptr) CsmFree(narrowHeap_);
  narrowHeap_ = nullptr;
  narrowConverted_ = false;
  narrowLength_ = 0;
  narrowInline_[0] = '\0';
  if (wideHeap_ != nullptr) CsmFree(wideHeap_);
  wideHeap_ = nullptr;
  wideConverted_ = false;
  wideLength_ = 0;
  wideInline_[0] = u'\0';
}

// The new text is copied before anything old is freed or cleared: it may be this string's own
// text or one of its cached conversions.
int D_csmString::SetText(const char* utf8, int length) {
  char* const old = heap_;
  int result = 0;
  char* target = nullptr;
  if (length > InlineLimit) {
    target = static_cast<char*>(CsmAlloc(static_cast<std::size_t>(length) + 1));
    if (target == nullptr) result = -1;
  } else if (length > 0) {
    target = inline_;
  }
  if (target == nullptr) {
    inline_[0] = '\0';
    length = 0;
  } else {
    std::memmove(target, utf8, static_cast<std::size_t>(length));
    target[length] = '\0';
  }
  heap_ = target != inline_ ? target : nullptr;
  length_ = length;
  DropConversions();
  if (old != nullptr) CsmFree(old);
  return result;
}

int D_csmString::Assign(const char* utf8) {
  const int length = utf8 == nullptr ? 0 : static_cast<int>(std::strlen(utf8));
  const int result = SetText(utf8, length);
  hash_ = ComputeHash(GetRawString(), length_);
  return result;
}

bool D_csmString::SameBytes(const D_csmString& other) const {
  // A diagnostic count: a plain load and store, not a locked add on every equal pair (two
  // threads comparing at once may lose a count, never a comparison).
  gByteCompares.store(gByteCompares.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return std::memcmp(GetRawString(), other.GetRawString(), static_cast<std::size_t>(length_)) == 0;
}

bool D_csmString::operator==(const char* utf8) const {
  if (utf8 == nullptr) return false;
  const std::size_t length = std::strlen(utf8);
  if (length != static_cast<std::size_t>(length_)) return false;
  return std::memcmp(GetRawString(), utf8, length) == 0;
}

const char* D_csmString::GetNarrowString() {
  if (!narrowConverted_) {
    const int bytes = ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, nullptr, 0, NarrowCode());
    if (bytes <= 0) return "";
    char* target = narrowInline_;
    if (bytes > static_cast<int>(sizeof(narrowInline_))) {
      target = static_cast<char*>(CsmAlloc(static_cast<std::size_t>(bytes)));
      if (target == nullptr) return "";
      narrowHeap_ = target;
    }
    ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, target, static_cast<std::uint32_t>(bytes), NarrowCode());
    narrowLength_ = static_cast<int>(std::strlen(target));
    narrowConverted_ = true;
  }
  return narrowHeap_ != nullptr ? narrowHeap_ : narrowInline_;
}

const char16_t* D_csmString::GetWideString() {
  if (!wideConverted_) {
    const int bytes = ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, nullptr, 0, CHARCODE_UTF16LE);
    if (bytes <= 0) return u"";
    char16_t* target = wideInline_;
    if (bytes > static_cast<int>(sizeof(wideInline_))) {
      target = static_cast<char16_t*>(CsmAlloc(static_cast<std::size_t>(bytes)));
      if (target == nullptr) return u"";
      wideHeap_ = target;
    }
    ConvertStringCharCode(GetRawString(), -1, CHARCODE_UTF8, target, static_cast<std::uint32_t>(bytes),
                          CHARCODE_UTF16LE);
    wideLength_ = bytes / 2 - 1;
    wideConverted_ = true;
  }
  return wideHeap_ != nullptr ? wideHeap_ : wideInline_;
}

}  // namespace ZeDod
