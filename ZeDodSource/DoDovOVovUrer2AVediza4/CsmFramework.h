// The Live2D side's own small framework: a string with cached conversions, JSON values with
// shared constants, a vector and the string-ID table. Every byte comes from the library's
// tagged heap under the framework's own source tag, so a leak shows in the heap dump under
// its name. Only the start and end run in this build; the model side builds on the rest.
#pragma once

#include <cstdint>
#include <new>

#include "ZeDodSource/ZdSystem/SectionLock.h"

namespace ZeDod {

inline constexpr const char* CsmHeapTag = "DoDovOVovUrer2AVediza4";
void* CsmAlloc(std::size_t size);
void CsmFree(void* pointer);

// Objects of the framework live on the tagged heap too.
struct CsmHeapObject {
  static void* operator new(std::size_t size);
  static void operator delete(void* pointer);
};

// Final, so a destruction through an array of strings is a direct, inlined call.
class D_csmString final : public CsmHeapObject {
 public:
  static constexpr int InlineLimit = 62;  // longest text kept in the inline buffer

  D_csmString();
  explicit D_csmString(const char* utf8);
  D_csmString(const D_csmString& other);
  D_csmString& operator=(const D_csmString& other);
  // Only the storage goes: the object itself is gone after this, so nothing is reset. All
  // three pointers are read before the first free, so no load waits behind a call.
  virtual ~D_csmString() {
    char* const text = heap_;
    char* const narrow = narrowHeap_;
    char16_t* const wide = wideHeap_;
    if (text != nullptr) CsmFree(text);
    if (narrow != nullptr) CsmFree(narrow);
    if (wide != nullptr) CsmFree(wide);
  }

  // Replaces the text (frees the old storage and both cached conversions). 0, or -1 when the
  // heap copy cannot be had (the string is then empty).
  int Assign(const char* utf8);
  // Length and hash first: most unequal pairs never reach their bytes.
  bool operator==(const D_csmString& other) const {
    return length_ == other.length_ && hash_ == other.hash_ && SameBytes(other);
  }
  bool operator==(const char* utf8) const;

  const char* GetRawString() const { return heap_ != nullptr ? heap_ : inline_; }
  int GetLength() const { return length_; }
  int GetHash() const { return hash_; }
  bool IsOnHeap() const { return heap_ != nullptr; }
  // The text in the library's narrow char code and in UTF-16, converted on first use and kept.
  const char* GetNarrowString();
  const char16_t* GetWideString();
  bool NarrowOnHeap() const { return narrowHeap_ != nullptr; }

  // h = byte + 31 h over the bytes from the terminator back to the first, each byte signed;
  // -1 is kept free (it becomes -2).
  static int ComputeHash(const char* text, int length);
  // String equalities that went on to compare bytes (the length and hash spare most of them).
  static long ByteCompareCount();

 private:
  // Everything a string's build, comparison, copy and destruction reads or writes lies in
  // its first two cache lines: the three storage pointers, the lengths, the hash and both
  // converted flags, then the inline UTF-8 text. The inline buffers of the two conversions
  // follow, touched only by a conversion, so an unconverted string never brings their lines in.
  char* heap_ = nullptr;            // the UTF-8 text's heap copy (above InlineLimit bytes)
  char* narrowHeap_ = nullptr;      // the narrow form's heap copy, when it does not fit inline
  char16_t* wideHeap_ = nullptr;    // the UTF-16 form's heap copy, when it does not fit inline
  int length_ = 0;                  // UTF-8 bytes
  int hash_ = 0;
  int narrowLength_ = 0;
  // The UTF-16 length is written only by a conversion (and read only after one).
  int wideLength_;
  bool narrowConverted_ = false;
  bool wideConverted_ = false;
  char inline_[64];                 // only the used bytes and the terminator are written
  char narrowInline_[64];           // written only by a conversion
  char16_t wideInline_[128];        // written only by a conversion
  // Rounds the object up to seven whole cache lines: in an array every string's head then
  // lies at the same place of its line, one even stride the processor's prefetch follows,
  // where an uneven size leaves each new string's first store waiting on memory.
  char padding_[8];

  int SetText(const char* utf8, int length);
  // Fills a string whose storage is empty (a new one, or one just emptied) from another.
  void CopyFrom(const D_csmString& other);
  bool SameBytes(const D_csmString& other) const;
  void DropConversions();
};

static_assert(sizeof(D_csmString) == 7 * 64, "a string spans whole cache lines");

// A growable array on the tagged heap.
template <typename T>
class D_csmVector : public CsmHeapObject {
 public:
  D_csmVector() = default;
  D_csmVector(const D_csmVector&) = delete;
  D_csmVector& operator=(const D_csmVector&) = delete;
  virtual ~D_csmVector() { Clear(); }

  // false when the heap refuses the growth (the vector is unchanged).
  bool PushBack(const T& value) {
    if (size_ == capacity_) {
      const int grown = capacity_ == 0 ? 8 : capacity_ * 2;
      T* bigger = static_cast<T*>(CsmAlloc(sizeof(T) * static_cast<std::size_t>(grown)));
      if (bigger == nullptr) return false;
      for (int i = 0; i < size_; ++i) {
        ::new (static_cast<void*>(&bigger[i])) T(data_[i]);
        data_[i].~T();
      }
      CsmFree(data_);
      data_ = bigger;
      capacity_ = grown;
    }
    ::new (static_cast<void*>(&data_[size_])) T(value);
    ++size_;
    return true;
  }
  // Every element's destructor, then the array; size and capacity back to 0.
  void Clear() {
    for (int i = 0; i < size_; ++i) data_[i].~T();
    CsmFree(data_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }
  int GetSize() const { return size_; }
  int GetCapacity() const { return capacity_; }
  T& operator[](int index) { return data_[index]; }

 private:
  T* data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
};

// The render state a Live2D draw saves and gives back.
struct D_CubismRenderState_ZeDod {
  struct Stored {
    int BlendState = 0;
    int DepthStencilState = 0;
    int RasterizerState = 0;
    int SamplerState[2] = {};
    float Viewport[4] = {};
    int ShaderPair[2] = {};
  };
};
// The stores of saved render states; emptied at the framework end.
D_csmVector<D_CubismRenderState_ZeDod::Stored>& CsmRenderStateStore();

// ---------------------------------------------------------------- JSON values

class D_JsonValue : public CsmHeapObject {
 public:
  D_JsonValue() = default;
  explicit D_JsonValue(const char* text) : text_(text) {}
  virtual ~D_JsonValue() = default;                                                      // 0
  virtual D_csmString& GetString() { return empty_; }                                    // 1
  const char* GetRawString() { return GetString().GetRawString(); }                      // 2
  const char* GetNarrowString() { return GetString().GetNarrowString(); }                // 3
  const char16_t* GetWideString() { return GetString().GetWideString(); }                // 4
  virtual D_JsonValue* GetValueOr(D_JsonValue* fallback) { return fallback; }            // 5
  virtual float ToFloat(float fallback) { return fallback; }                             // 6
  virtual bool ToBoolean(bool fallback) { return fallback; }                             // 7
  virtual int ToInt() { return 0; }                                                      // 8
  virtual int ToInt(int fallback) { return fallback; }                                   // 9
  virtual double ToDouble(double fallback) { return fallback; }                          // 10
  virtual D_csmVector<D_csmString>* GetKeys();                                           // 11
  virtual D_JsonValue* GetAt(int index);                                                 // 12
  virtual D_JsonValue* GetByKey(const D_csmString& key);                                 // 13
  virtual D_JsonValue* GetMap();                                                         // 14
  virtual bool IsError() { return false; }                                               // 15
  virtual bool IsNull() { return false; }                                                // 16
  virtual bool IsBoolean() { return false; }                                             // 17
  virtual bool IsNumber() { return false; }                                              // 18
  virtual bool IsString() { return false; }                                              // 19
  virtual bool IsArray() { return false; }                                               // 20
  virtual bool IsMap() { return false; }                                                 // 21
  virtual bool Equals(bool) { return false; }                                            // 22
  virtual bool Equals(int) { return false; }                                             // 23
  virtual bool Equals(float) { return false; }                                           // 24
  virtual bool Equals(const char*) { return false; }                                     // 25
  virtual bool Equals(const D_csmString&) { return false; }                              // 26
  virtual bool IsStatic() { return false; }                                              // 27
  virtual D_JsonValue* SetErrorMessage(const char* message);                             // 28

  // The shared constants, made by the framework start (null before it and after its end).
  static D_JsonValue* TrueValue();
  static D_JsonValue* FalseValue();
  static D_JsonValue* ErrorValue();
  static D_JsonValue* NullValue();
  static D_csmVector<D_csmString>* EmptyKeys();

 protected:
  D_csmString text_;

 private:
  D_csmString empty_;
};

class D_JsonNullValue : public D_JsonValue {
 public:
  D_JsonNullValue() : D_JsonValue("D_JsonNullValue") {}
  D_csmString& GetString() override { return text_; }
  bool IsNull() override { return true; }
  bool IsStatic() override { return true; }
};

class D_JsonBoolean : public D_JsonValue {
 public:
  explicit D_JsonBoolean(bool value) : D_JsonValue(value ? "true" : "false"), value_(value) {}
  D_csmString& GetString() override { return text_; }
  bool ToBoolean(bool) override { return value_; }
  bool IsBoolean() override { return true; }
  bool Equals(bool value) override { return value == value_; }
  using D_JsonValue::Equals;
  bool IsStatic() override { return true; }

 private:
  bool value_;
};

class D_JsonString : public D_JsonValue {
 public:
  explicit D_JsonString(const char* text) : D_JsonValue(text) {}
  D_csmString& GetString() override { return text_; }
  bool IsString() override { return true; }
  bool Equals(const char* text) override { return text != nullptr && text_ == text; }
  bool Equals(const D_csmString& text) override { return text_ == text; }
  using D_JsonValue::Equals;
};

class D_JsonError : public D_JsonString {
 public:
  D_JsonError(const char* message, bool isStatic) : D_JsonString(message), static_(isStatic) {}
  bool IsError() override { return true; }
  bool IsStatic() override { return static_; }
  D_JsonValue* SetErrorMessage(const char* message) override {
    text_.Assign(message);
    return this;
  }

 private:
  bool static_;
};

// ---------------------------------------------------------------- string IDs

struct CsmIdTable {
  static constexpr int Capacity = 65536;
  D_csmString* Ids[Capacity];
  int Count;
  SectionLock Lock;
};
// The ID of a text: the table's string of that text, added when new (null when full).
const D_csmString* CsmGetId(const char* utf8);
CsmIdTable* CsmGetIdTable();

// Start: the shared values and an empty ID table (0, or -1 when the heap refuses). End:
// deletes them and empties the render-state store; safe to run again.
int CsmStartFramework();
void CsmEndFramework();

}  // namespace ZeDod
