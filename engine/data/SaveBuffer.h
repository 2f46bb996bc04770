// The save buffer that every saved object writes its section into, in two passes (a
// measuring pass that only advances the position, then the writing pass), and reads back
// with every item bounded by the buffer's size. The save frame around the sections (header,
// compression, checksum, section order) belongs to the game-state layer; this record is the
// part the data sections need.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Takes a body written in pieces (see SaveBuffer::sink). False: the rest of the body is not
// wanted (the writers then only count it).
struct SaveBufferSink {
  virtual bool Take(const std::uint8_t* bytes, std::size_t count) = 0;

 protected:
  ~SaveBufferSink() = default;
};

struct SaveBuffer;

// Gives the bytes of a body read in pieces (see SaveBuffer::source).
struct SaveBufferSource {
  // Makes the buffer hold the body's bytes up to `end` (a position), dropping what lies more
  // than kSaveRewindRoom before the position; false when the body ends first (its size is
  // then where it ended).
  virtual bool Supply(SaveBuffer& save, std::int64_t end) = 0;

 protected:
  ~SaveBufferSource() = default;
};

// The bytes before the position that a body read in pieces still holds: a reader may step
// back this far to read a value again.
inline constexpr std::int32_t kSaveRewindRoom = 16;

// Decides, text by text, which texts of a body a read keeps (see SaveBuffer::texts).
struct SaveTextFilter {
  // Whether the stored text of `length` bytes about to be read into `into` is kept; one not
  // kept is passed over and `into` left empty.
  virtual bool Keep(const std::string& into, std::int64_t length) = 0;

 protected:
  ~SaveTextFilter() = default;
};

struct SaveBuffer {
  std::vector<std::uint8_t> buffer;
  std::int32_t position = 0;
  std::int32_t size = 0;
  std::int32_t measuring = 0;  // nonzero: writers only advance the position
  // Nonzero: the writers report no problem they meet (a body written in more than one pass
  // reports its problems in one of them only).
  std::int32_t quiet = 0;
  std::int32_t lastWidth = 0;
  std::int32_t overflow = 0;  // set by a reader when an item would end beyond the size
  std::int32_t version = 0;   // 111 and 125 change the string forms
  std::int32_t textIsUtf8 = 1;
  // When set, the body is written in pieces: a write that does not fit the room hands the
  // bytes before position to the sink and goes on at the front of the room, so a body of any
  // size passes through room of `size` bytes. The position is then the place in the room.
  SaveBufferSink* sink = nullptr;
  // When set, the body is read in pieces: the buffer holds its bytes from position `base` on
  // (the rest of the body is the source's), so a body of any size is read through a window
  // of the sizes its items take. Positions stay those of the whole body.
  SaveBufferSource* source = nullptr;
  std::int32_t base = 0;
  // When set, asked before every stored text is read whether it is kept.
  SaveTextFilter* texts = nullptr;

  // Measuring pass, then a writing pass into a buffer of the measured size + 1000 zeros.
  void BeginMeasuring();
  void BeginWriting();
  // Reading of saved bytes.
  void BeginReading(std::vector<std::uint8_t> bytes);

  // The small writers and readers are inline: a save is millions of them.
  void WriteBytes(const void* data, std::int32_t count) {
    lastWidth = count;
    if (!measuring) {
      if (position < 0 || static_cast<std::int64_t>(position) + count > size) {
        if (sink != nullptr && count >= 0) {
          PassOn(static_cast<const std::uint8_t*>(data), count);
          return;
        }
        overflow = 1;
        return;
      }
      if (count > 0) std::memcpy(buffer.data() + position, data, static_cast<std::size_t>(count));
    }
    position += count;
  }
  void WriteByte(std::uint8_t value) { WriteBytes(&value, 1); }
  void WriteInt16(std::int16_t value) {
    const std::uint8_t bytes[2] = {
        static_cast<std::uint8_t>(value),
        static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8)};
    WriteBytes(bytes, 2);
  }
  void WriteInt32(std::int32_t value) {
    std::uint8_t bytes[4];
    StoreInt32(bytes, value);
    WriteBytes(bytes, 4);
  }
  // count int32 values in a row, as count WriteInt32 calls would write them. Inline: most runs
  // are a few values of a known count, which then take a few moves instead of a library copy.
  void WriteInt32Run(const std::int32_t* values, std::int32_t count) {
    if (count <= 0) return;
    const std::int64_t bytes = static_cast<std::int64_t>(count) * 4;
    lastWidth = 4;
    if (!measuring) {
      if (position < 0 || position + bytes > size) {
        if (sink != nullptr) {
          PassOnRun(values, count);
          return;
        }
        overflow = 1;
        return;
      }
      std::uint8_t* out = buffer.data() + position;
      if constexpr (std::endian::native == std::endian::little) {
        // The values' own bytes are already in the file's order: one copy of the run.
        std::memcpy(out, values, static_cast<std::size_t>(bytes));
      } else {
        for (std::int32_t i = 0; i < count; ++i) StoreInt32(out + 4 * i, values[i]);
      }
    }
    position += static_cast<std::int32_t>(bytes);
  }
  // int32 length + 1, then the text and its zero byte.
  void WriteString(const std::string& text);
  // The bytes before position to the sink (a body written in pieces), the position back to
  // the front of the room.
  void HandToSink();

  // The byte at the position (reading; the count's bytes there after Fits or Holds).
  std::uint8_t* Here() { return buffer.data() + (position - base); }
  // True when count more bytes lie within the size, and are held; otherwise sets the
  // overflow flag.
  bool Fits(std::int64_t count) {
    lastWidth = static_cast<std::int32_t>(count);
    if (count < 0 || position < base || position + count > size ||
        (position + count > base + static_cast<std::int64_t>(buffer.size()) && !Supply(position + count))) {
      overflow = 1;
      return false;
    }
    return true;
  }
  // True when count more bytes lie within the size, as Fits tells, without needing them held
  // yet: the bound of a count before its items are read one by one.
  bool Bounds(std::int64_t count) {
    if (source == nullptr) return Fits(count);
    lastWidth = static_cast<std::int32_t>(count);
    if (count < 0 || position < base || position + count > size) {
      overflow = 1;
      return false;
    }
    return true;
  }
  // The bytes from the position to the body's end, as far as it is known.
  std::int64_t BytesLeft() const {
    const std::int64_t end =
        source != nullptr ? size : std::min<std::int64_t>(size, base + static_cast<std::int64_t>(buffer.size()));
    return end - position;
  }
  bool ReadBytes(void* out, std::int32_t count) {
    if (!Fits(count)) return false;
    if (count > 0) std::memcpy(out, Here(), static_cast<std::size_t>(count));
    position += count;
    return true;
  }
  bool ReadByte(std::uint8_t& out) {
    if (!Fits(1)) return false;
    out = *Here();
    position += 1;
    return true;
  }
  bool ReadInt16(std::int16_t& out) {
    if (!Fits(2)) return false;
    const std::uint8_t* b = Here();
    out = static_cast<std::int16_t>(b[0] | (b[1] << 8));
    position += 2;
    return true;
  }
  bool ReadInt32(std::int32_t& out) {
    if (!Fits(4)) return false;
    out = LoadInt32(Here());
    position += 4;
    return true;
  }
  // count int32 values in a row into out; false (and nothing read) when they do not all fit.
  // A save is little-endian as the machines it runs on are, so the run is one copy there.
  bool ReadInt32Run(std::int32_t* out, std::int32_t count) {
    if (count <= 0) return true;
    if (!Fits(static_cast<std::int64_t>(count) * 4)) return false;
    const std::uint8_t* in = Here();
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
    } else {
      for (std::int32_t i = 0; i < count; ++i) out[i] = LoadInt32(in + 4 * i);
    }
    position += count * 4;
    lastWidth = 4;
    return true;
  }
  // True when count more bytes lie within the size and are held, as Fits tells, without
  // marking an overrun or touching the last width.
  bool Holds(std::int64_t count) {
    return count >= 0 && position >= base && position + count <= size &&
           (position + count <= base + static_cast<std::int64_t>(buffer.size()) || Supply(position + count));
  }
  // A text as stored: int32 length + 1 and its bytes (version 111 and above) or int16 length
  // and its bytes (older); converted to UTF-8 when the save is not UTF-8, old escape codes
  // renewed below version 125.
  bool ReadString(std::string& out);
  // The `length` stored bytes of a text into out, up to its first zero byte (every reader of
  // a saved text takes it here, so the text filter sees them all): a text the filter does
  // not keep is passed over and out left empty. False when the bytes are not there.
  bool TakeText(std::int64_t length, std::string& out);

 private:
  friend struct SaveKnownFields;
  // The source's bytes up to end (reading in pieces); false without a source.
  bool Supply(std::int64_t end);
  // A write that did not fit the room of a body written in pieces.
  void PassOn(const std::uint8_t* data, std::int32_t count);
  void PassOnRun(const std::int32_t* values, std::int32_t count);
  static void StoreInt32(std::uint8_t* bytes, std::int32_t value) {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    bytes[0] = static_cast<std::uint8_t>(v);
    bytes[1] = static_cast<std::uint8_t>(v >> 8);
    bytes[2] = static_cast<std::uint8_t>(v >> 16);
    bytes[3] = static_cast<std::uint8_t>(v >> 24);
  }
  static std::int32_t LoadInt32(const std::uint8_t* b) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
        (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  }
};

// A section's fixed run of fields (a record's dozens of numbers between its texts and lists),
// read by one reader over either field access below: without a test per field when the run's
// bytes are all there (SaveKnownFields), field by field otherwise (SaveCheckedFields), so a
// save cut short inside the run ends exactly where the field-by-field reading would, with
// the same position, last width and overflow flag. Each field reader returns false when the
// field does not fit (only the checked ones can).
struct SaveKnownFields {
  SaveBuffer& save;
  const std::uint8_t* at = save.Here();
  std::int32_t width = 0;
  ~SaveKnownFields() {
    save.position = save.base + static_cast<std::int32_t>(at - save.buffer.data());
    if (width != 0) save.lastWidth = width;
  }
  bool U8(std::uint8_t& v) {
    v = *at++;
    width = 1;
    return true;
  }
  bool Bool(bool& v) {
    v = *at++ != 0;
    width = 1;
    return true;
  }
  bool I16(std::int16_t& v) {
    v = static_cast<std::int16_t>(at[0] | (at[1] << 8));
    at += 2;
    width = 2;
    return true;
  }
  bool U16(std::uint16_t& v) {
    std::memcpy(&v, at, 2);
    at += 2;
    width = 2;
    return true;
  }
  bool I32(std::int32_t& v) {
    v = SaveBuffer::LoadInt32(at);
    at += 4;
    width = 4;
    return true;
  }
  // count int32 values in a row; the last width is the run's byte count.
  bool Run(std::int32_t* out, std::int32_t count) {
    if (count <= 0) return true;
    CopyRun(at, out, count);
    at += static_cast<std::size_t>(count) * 4;
    width = count * 4;
    return true;
  }
  // A save is little-endian as the machines it runs on are, so a run is one copy there.
  static void CopyRun(const std::uint8_t* in, std::int32_t* out, std::int32_t count) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
    } else {
      for (std::int32_t i = 0; i < count; ++i) out[i] = SaveBuffer::LoadInt32(in + 4 * i);
    }
  }
};

struct SaveCheckedFields {
  SaveBuffer& save;
  bool U8(std::uint8_t& v) { return save.ReadByte(v); }
  bool Bool(bool& v) {
    std::uint8_t byte = 0;
    if (!save.ReadByte(byte)) return false;
    v = byte != 0;
    return true;
  }
  bool I16(std::int16_t& v) { return save.ReadInt16(v); }
  bool U16(std::uint16_t& v) { return save.ReadBytes(&v, 2); }
  bool I32(std::int32_t& v) { return save.ReadInt32(v); }
  // count int32 values in a row, as SaveKnownFields::Run (the last width is the byte count).
  bool Run(std::int32_t* out, std::int32_t count) {
    if (count <= 0) return true;
    if (!save.Fits(static_cast<std::int64_t>(count) * 4)) return false;
    SaveKnownFields::CopyRun(save.Here(), out, count);
    save.position += count * 4;
    return true;
  }
};

// Runs read(fields) over the next `bytes` bytes of the save: unchecked when they are all there.
template <typename Read>
bool ReadSaveFields(SaveBuffer& save, std::int32_t bytes, Read&& read) {
  if (save.Holds(bytes)) {
    SaveKnownFields fields{save};
    return read(fields);
  }
  SaveCheckedFields fields{save};
  return read(fields);
}
