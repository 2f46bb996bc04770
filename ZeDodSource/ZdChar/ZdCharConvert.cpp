// ConvertStringCharCode: a direct loop for each frequent pair of codes (UTF-8, UTF-16,
// UTF-32, Shift_JIS and the one-byte raw code) and one table-driven path for all others.
// No heap memory, no locks.
#include <cstring>

#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdChar/ZdCharInternal.h"

namespace ZeDod {

namespace {

// ---------------------------------------------------------------- direct readers
// Next() returns false at the end of the text (terminator, count, a byte that cannot start
// a character, or a character cut short by the terminator); value 0 means "drop it".

struct ReaderBase {
  const std::uint8_t* p;
  // Tested before a character starts, not inside it, so a character begun within the limit is
  // taken whole: with count 1, a two-byte Shift_JIS character still converts and leaves consumed
  // at 2.
  int count;     // < 0: no limit; else units left to start a character in
  int consumed = 0;
  // Each Next() asks this before touching p, so a source passed with a count needs no terminator
  // when its last character ends exactly at that count.
  bool Allowed() const { return count < 0 || consumed < count; }
  // Not virtual: ConvertDirect calls it on the concrete reader type, so a reader that needs a
  // table hides this empty version with its own Init().
  void Init() {}
};

struct ShiftJisReader : ReaderBase {
  // Stays null until Init(), so Next() must not run before it. ConvertStringCharCode calls
  // BuildCharCodeTables ahead of this lookup.
  const std::uint16_t* toUnicode = nullptr;
  void Init() { toUnicode = TableToUnicodeArray(CHARCODE_SHIFTJIS); }
  bool Next(std::uint32_t& value) {
    if (!Allowed() || p[0] == 0) return false;
    if (IsShiftJisLeadByte(p[0])) {
      if (p[1] == 0) return false;
      // Both widths share one array: a pair is indexed as lead * 256 + trail, so bytes 82 A0 read
      // entry 0x82A0, while a single byte reads an entry below 256. An entry of 0 has no
      // character; ConvertDirect drops it and carries on, because p has already moved.
      value = toUnicode[p[0] * 256u + p[1]];
      p += 2;
      consumed += 2;
    } else {
      value = toUnicode[p[0]];
      p += 1;
      consumed += 1;
    }
    return true;
  }
};

template <bool BigEndian>
struct Utf16Reader : ReaderBase {
  static std::uint32_t Unit(const std::uint8_t* q) {
    return BigEndian ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0]);
  }
  bool Next(std::uint32_t& value) {
    if (!Allowed()) return false;
    const std::uint32_t first = Unit(p);
    if (first == 0) return false;
    if (first >= 0xD800 && first <= 0xDBFF) {
      const std::uint32_t second = Unit(p + 2);
      if (second == 0) return false;
      // Ten bits come from each half and the 0x10000 offset is added back. D83D DE00 gives 0x3D <<
      // 10 | 0x200 = 0xF600, plus 0x10000 = 0x1F600. Such a pair counts as two units against the
      // limit.
      value = ((first & 0x3FF) << 10 | (second & 0x3FF)) + 0x10000;
      p += 4;
      consumed += 2;
    } else {
      value = first;
      p += 2;
      consumed += 1;
    }
    return true;
  }
};

template <bool BigEndian>
struct Utf32Reader : ReaderBase {
  bool Next(std::uint32_t& value) {
    if (!Allowed()) return false;
    // The byte that lands in the top eight bits is widened to unsigned first; as a promoted int, a
    // value of 0x80 or more would be shifted into the sign bit.
    value = BigEndian ? (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                      : (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    if (value == 0) return false;
    p += 4;
    consumed += 1;
    return true;
  }
};

struct Utf8Reader : ReaderBase {
  bool Next(std::uint32_t& value) {
    if (!Allowed()) return false;
    const std::uint8_t lead = p[0];
    if (lead < 0x80) {
      if (lead == 0) return false;
      value = lead;
      ++p;
      ++consumed;
      return true;
    }
    const int length = Utf8SequenceLength(lead);
    if (length < 0) return false;
    // Looks for a terminator among the continuation bytes before Utf8SequenceValue reads them, so
    // a cut sequence such as E3 81 00 ends the text instead of swallowing the zero and running on
    // behind it.
    for (int i = 1; i < length; ++i) {
      if (p[i] == 0) return false;
    }
    value = Utf8SequenceValue(p, length);
    p += length;
    consumed += length;
    return true;
  }
};

// ---------------------------------------------------------------- direct writers
// Put() writes value when it fits (room includes the terminator); a value that does not fit
// or has no form in the code is skipped.

struct WriterBase {
  // When null, the Put() methods advance written without storing and without asking Room(), so
  // size has no influence on a measured length.
  std::uint8_t* dst;  // null: measure
  std::uint32_t size;
  std::uint32_t written = 0;
  // Unsigned, so it relies on written never passing size. That holds when storing, because
  // ConvertStringCharCode first checks that the terminator fits and each Put() demands its own
  // bytes plus the terminator.
  std::uint32_t Room() const { return size - written; }
  void Init() {}
};

struct ShiftJisWriter : WriterBase {
  static constexpr int kTerminator = 1;
  const std::uint16_t* fromUnicode = nullptr;
  void Init() { fromUnicode = TableFromUnicodeArray(CHARCODE_SHIFTJIS); }
  void Put(std::uint32_t value) {
    // The table is indexed by a 16-bit value, so code points above 0xFFFF have no entry and must
    // be turned away before the lookup.
    if (value > 0xFFFF) return;
    const std::uint32_t code = fromUnicode[value];
    if (code == 0) return;
    // A table code of 256 or more carries the lead byte in its high half and the trail byte in its
    // low half: 0x82A0 is stored as 82 A0. Room 3 is those two bytes plus the terminator.
    if (code >= 256) {
      if (dst != nullptr) {
        if (Room() < 3) return;
        dst[written] = static_cast<std::uint8_t>(code >> 8);
        dst[written + 1] = static_cast<std::uint8_t>(code);
      }
      written += 2;
    } else {
      if (dst != nullptr) {
        if (Room() < 2) return;
        dst[written] = static_cast<std::uint8_t>(code);
      }
      written += 1;
    }
  }
};

template <bool BigEndian>
struct Utf16Writer : WriterBase {
  static constexpr int kTerminator = 2;
  // Stores one unit in the chosen byte order and advances written. It checks neither dst nor room,
  // so Put() must do both first, and for the whole pair at once so that no lone half is stored.
  void Unit(std::uint32_t u) {
    dst[written + (BigEndian ? 0 : 1)] = static_cast<std::uint8_t>(u >> 8);
    dst[written + (BigEndian ? 1 : 0)] = static_cast<std::uint8_t>(u);
    written += 2;
  }
  void Put(std::uint32_t value) {
    if (value > 0x10FFFF) return;
    if (value < 0x10000) {
      if (dst == nullptr) {
        written += 2;
      } else if (Room() >= 4) {
        Unit(value);
      }
    } else {
      if (dst == nullptr) {
        written += 4;
      } else if (Room() >= 6) {
        // Subtracting 64 after the shift equals subtracting 0x10000 before it. For 0x1F600, value
        // >> 10 is 125, less 64 is 61, giving D83D; the low ten bits are 0x200, giving DE00.
        Unit(0xD800 | (((value >> 10) - 64) & 0x3FF));
        Unit(0xDC00 | (value & 0x3FF));
      }
    }
  }
};

template <bool BigEndian>
struct Utf32Writer : WriterBase {
  static constexpr int kTerminator = 4;
  void Put(std::uint32_t value) {
    if (dst != nullptr) {
      // Four bytes for the character and four for the terminator.
      if (Room() < 8) return;
      for (int i = 0; i < 4; ++i) {
        const int shift = BigEndian ? 8 * (3 - i) : 8 * i;
        dst[written + i] = static_cast<std::uint8_t>(value >> shift);
      }
    }
    written += 4;
  }
};

struct ByteWriter : WriterBase {
  static constexpr int kTerminator = 1;
  void Put(std::uint32_t value) {
    if (value > 255) return;
    if (dst != nullptr) {
      if (Room() < 2) return;
      dst[written] = static_cast<std::uint8_t>(value);
    }
    written += 1;
  }
};

struct Utf8Writer : WriterBase {
  static constexpr int kTerminator = 1;
  void Put(std::uint32_t value) {
    std::uint32_t length;
    // Picks the shortest form. Lengths 5 and 6 go beyond Unicode's range but can be reached, since
    // the UTF-32 reader passes on any nonzero value; from 0x80000000 up there is no form and the
    // value is dropped.
    if (value < 0x80) length = 1;
    else if (value < 0x800) length = 2;
    else if (value < 0x10000) length = 3;
    else if (value < 0x200000) length = 4;
    else if (value < 0x4000000) length = 5;
    else if (value < 0x80000000u) length = 6;
    else return;
    if (dst == nullptr) {
      written += length;
      return;
    }
    if (Room() < length + 1) return;
    std::uint8_t* o = dst + written;
    switch (length) {
      case 1:
        o[0] = static_cast<std::uint8_t>(value);
        break;
      case 2:
        o[0] = static_cast<std::uint8_t>(0xC0 | (value >> 6));
        o[1] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
        break;
      case 3:
        // Worked example: 0x3042 gives E0 | 3 = E3, then 80 | 1 = 81, then 80 | 2 = 82.
        o[0] = static_cast<std::uint8_t>(0xE0 | (value >> 12));
        o[1] = static_cast<std::uint8_t>(0x80 | ((value >> 6) & 0x3F));
        o[2] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
        break;
      // Lengths 4 to 6 land here; the room check above has already covered the length chosen.
      default:
        EncodeUtf8(value, o);
        break;
    }
    written += length;
  }
};

// Pumps values from reader to writer, with both types fixed at compile time so the calls need no
// dispatch. A character that does not fit is skipped and the loop goes on, so a later, shorter one
// may still be stored: "a", U+3042, "b" into 4 bytes of UTF-8 gives "ab", because U+3042 needs 4
// with its terminator and 3 are left. The result is the bytes written plus the terminator.
template <typename Reader, typename Writer>
int ConvertDirect(const void* source, int count, void* destination, std::uint32_t size) {
  // The inner braces fill the base struct's leading members; consumed, written and the table
  // pointers keep their default values.
  Reader reader{{static_cast<const std::uint8_t*>(source), count}};
  Writer writer{{static_cast<std::uint8_t*>(destination), size}};
  reader.Init();
  writer.Init();
  std::uint32_t value = 0;
  while (reader.Next(value)) {
    if (value != 0) writer.Put(value);
  }
  if (destination != nullptr) {
    std::memset(writer.dst + writer.written, 0, Writer::kTerminator);
  }
  return static_cast<int>(writer.written) + Writer::kTerminator;
}

template <typename Reader>
int ConvertFrom(const void* source, int count, void* destination, std::uint32_t size,
                CharCode destinationCode) {
  switch (destinationCode) {
    case CHARCODE_SHIFTJIS: return ConvertDirect<Reader, ShiftJisWriter>(source, count, destination, size);
    case CHARCODE_UTF16LE: return ConvertDirect<Reader, Utf16Writer<false>>(source, count, destination, size);
    case CHARCODE_UTF16BE: return ConvertDirect<Reader, Utf16Writer<true>>(source, count, destination, size);
    case CHARCODE_UTF32LE: return ConvertDirect<Reader, Utf32Writer<false>>(source, count, destination, size);
    case CHARCODE_UTF32BE: return ConvertDirect<Reader, Utf32Writer<true>>(source, count, destination, size);
    case CHARCODE_ASCII: return ConvertDirect<Reader, ByteWriter>(source, count, destination, size);
    // Stands for UTF-8. The caller must have filtered the code first, or an unlisted one would be
    // written as UTF-8 as well.
    default: return ConvertDirect<Reader, Utf8Writer>(source, count, destination, size);
  }
}

// Also used for destinations, where the caller adds CHARCODE_ASCII: that code has a direct writer
// but no direct reader, so text coming from it takes the table path.
bool IsDirectSource(CharCode code) {
  return code == CHARCODE_SHIFTJIS || code == CHARCODE_UTF16LE || code == CHARCODE_UTF16BE ||
         code == CHARCODE_UTF32LE || code == CHARCODE_UTF32BE || code == CHARCODE_UTF8;
}

int CopySameCode(const void* source, int count, int unitSize, void* destination,
                 std::uint32_t destinationSize) {
  const auto* src = static_cast<const std::uint8_t*>(source);
  auto* dst = static_cast<std::uint8_t*>(destination);
  std::uint32_t maxUnits = 0xFFFFFFFFu;
  if (dst != nullptr) {
    if (destinationSize < static_cast<std::uint32_t>(unitSize)) return 0;
    // Whole units that fit beside the terminator, rounded down: 7 bytes of two-byte units give (7
    // - 2) / 2 = 2, so 4 bytes of text and 2 of terminator.
    maxUnits = (destinationSize - static_cast<std::uint32_t>(unitSize)) / unitSize;
  }
  std::uint32_t units = 0;
  // The limits are tested before the unit is read, so the scan stays within count units even when
  // the source has no terminator.
  while ((count < 0 || units < static_cast<std::uint32_t>(count)) && units < maxUnits &&
         !IsZeroUnit(src + units * unitSize, unitSize)) {
    ++units;
  }
  if (dst != nullptr) {
    // The length is known before anything is stored, and memmove allows source and destination to
    // overlap.
    std::memmove(dst, src, static_cast<std::size_t>(units) * unitSize);
    std::memset(dst + units * unitSize, 0, static_cast<std::size_t>(unitSize));
  }
  return static_cast<int>((units + 1) * static_cast<std::uint32_t>(unitSize));
}

// Turns the negative unit size of an unlisted code into 0, which ConvertByTables answers by
// returning 0.
int TerminatorSize(CharCode code) {
  const int unitSize = CharCodeUnitSize(code);
  return unitSize < 0 ? 0 : unitSize;
}

int ConvertByTables(const void* source, int count, CharCode sourceCode, void* destination,
                    std::uint32_t destinationSize, CharCode destinationCode) {
  const int terminator = TerminatorSize(destinationCode);
  if (terminator == 0 || destinationSize < static_cast<std::uint32_t>(terminator)) return 0;
  auto* dst = static_cast<std::uint8_t*>(destination);
  if (dst != nullptr) std::memset(dst, 0, static_cast<std::size_t>(terminator));
  const auto* src = static_cast<const std::uint8_t*>(source);
  std::uint32_t written = 0;
  int units = 0;
  while (count < 0 || units < count) {
    int bytes = 0;
    const std::uint32_t value = ReadCharCodePoint(src, sourceCode, &bytes, &units);
    if (value == 0) break;
    // Must come before the continue below: a character without a counterpart is dropped, and the
    // loop would otherwise read it again.
    src += bytes;
    const std::uint32_t mapped = MapCodePointBetweenCharCodes(value, sourceCode, destinationCode);
    if (mapped == 0) continue;
    const std::uint32_t room = destinationSize - written;
    const int size = WriteCharCodePoint(mapped, destinationCode,
                                        dst != nullptr ? dst + written : nullptr, room);
    if (size == 0) break;
    // The character may already be stored here, but without space for a terminator after it.
    // Leaving before written advances lets the final memset put the terminator over its first
    // bytes. Unlike the direct path, this one stops at the first character that does not fit.
    if (dst != nullptr && room < static_cast<std::uint32_t>(size + terminator)) break;
    written += static_cast<std::uint32_t>(size);
    if (dst != nullptr && destinationSize - written <= static_cast<std::uint32_t>(terminator)) break;
  }
  if (destinationSize - written >= static_cast<std::uint32_t>(terminator)) {
    if (dst != nullptr) std::memset(dst + written, 0, static_cast<std::size_t>(terminator));
    return static_cast<int>(written) + terminator;
  }
  return static_cast<int>(written);
}

}  // namespace

// Handles equal codes first as a bounded copy, then tries the direct loops, then falls back to the
// tables. For example, UTF-8 to 932 is direct, while 1252 to UTF-8 goes through ConvertByTables.
int ConvertStringCharCode(const void* source, int count, CharCode sourceCode, void* destination,
                          std::uint32_t destinationSize, CharCode destinationCode) {
  InitializeCharCodeSystemIfNeeded();
  // Both tables are prepared before any path is chosen, since the Shift_JIS reader and writer
  // fetch their arrays in Init() and MapCodePointBetweenCharCodes expects built tables.
  BuildCharCodeTables(sourceCode);
  BuildCharCodeTables(destinationCode);

  if (sourceCode == destinationCode) {
    const int unitSize = CharCodeUnitSize(sourceCode);
    if (unitSize < 0) return -1;
    return CopySameCode(source, count, unitSize, destination, destinationSize);
  }
  const bool directDestination = IsDirectSource(destinationCode) || destinationCode == CHARCODE_ASCII;
  if (IsDirectSource(sourceCode) && directDestination) {
    // ConvertDirect stores the terminator without a check of its own, so a buffer too small for it
    // has to be refused here. A null destination passes whatever its size.
    if (destination != nullptr &&
        destinationSize < static_cast<std::uint32_t>(TerminatorSize(destinationCode))) {
      return 0;
    }
    switch (sourceCode) {
      case CHARCODE_SHIFTJIS: return ConvertFrom<ShiftJisReader>(source, count, destination, destinationSize, destinationCode);
      case CHARCODE_UTF16LE: return ConvertFrom<Utf16Reader<false>>(source, count, destination, destinationSize, destinationCode);
      case CHARCODE_UTF16BE: return ConvertFrom<Utf16Reader<true>>(source, count, destination, destinationSize, destinationCode);
      case CHARCODE_UTF32LE: return ConvertFrom<Utf32Reader<false>>(source, count, destination, destinationSize, destinationCode);
      case CHARCODE_UTF32BE: return ConvertFrom<Utf32Reader<true>>(source, count, destination, destinationSize, destinationCode);
      default: return ConvertFrom<Utf8Reader>(source, count, destination, destinationSize, destinationCode);
    }
  }
  return ConvertByTables(source, count, sourceCode, destination, destinationSize, destinationCode);
}

}  // namespace ZeDod
