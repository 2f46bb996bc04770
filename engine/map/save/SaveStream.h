// Save files taken in pieces. A save file written while its body is still being written: the body comes in pieces, and
// the file's image - the header, the two sizes, the body packed as one LZ4 block, scrambled
// with the keys - goes to the file as it is made, byte for byte the image that packing the
// whole body at once gives (BuildSaveImage). No whole copy of the body or of the image is
// held: the packer keeps the 64 KiB its matches reach back, the bytes it looks ahead, and the
// literals of the run it has not closed yet, which go ahead into the file once they are many
// and move to their place when the run ends. Their room in the file goes back as they move,
// so the file never takes much more of the disk than the image plus one piece.
#pragma once

#include <coroutine>
#include <cstdint>
#include <vector>

#include "engine/data/SaveBuffer.h"
#include "engine/map/save/SaveFormat.h"

namespace engine::save {

// The file a streamed image goes to: bytes written and read back at offsets, the size set.
class SaveImageFile {
 public:
  virtual ~SaveImageFile() = default;
  virtual bool WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) = 0;
  virtual bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) = 0;
  virtual bool SetSize(std::uint64_t size) = 0;
  // Bytes that will not be read again: their room on the disk may go back (they read as zeros
  // then). A file that cannot give it back keeps them; the image is the same either way.
  virtual void Release(std::uint64_t offset, std::uint64_t count) {}
};

// The smallest body the streamed packer takes: LZ4 packs shorter blocks with another table.
inline constexpr std::int64_t kSmallestStreamedBody = 65536 + 12 - 1;

class StreamedSaveImage {
 public:
  // literalHold: how many literals of an open run are held before they go ahead into the
  // file (tests make it small to move runs often).
  StreamedSaveImage(SaveImageFile& file, std::int64_t plainSize, const SaveImageRandom& random,
                    std::int64_t literalHold = std::int64_t{1} << 20);
  ~StreamedSaveImage();
  StreamedSaveImage(const StreamedSaveImage&) = delete;
  StreamedSaveImage& operator=(const StreamedSaveImage&) = delete;

  // The next bytes of the body (its plain bytes from offset 28 on). False once the file
  // failed or more bytes came than the plain size.
  bool Feed(const std::uint8_t* bytes, std::size_t count);
  // After the last piece: the header written and the file cut at the image's end. False when
  // the body's bytes were not exactly the plain size or the file failed. fileSize: the image's.
  bool Finish(std::uint64_t& fileSize);

 private:
  struct Task {
    struct promise_type {
      Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
      std::suspend_always initial_suspend() noexcept { return {}; }
      std::suspend_always final_suspend() noexcept { return {}; }
      void return_void() {}
      void unhandled_exception() {}
    };
    std::coroutine_handle<promise_type> handle;
  };
  // The packer: runs while the bytes it looks at are there and waits for the next piece
  // otherwise.
  Task Pack();

  const std::uint8_t* At(std::int64_t offset) const { return window_.data() + (offset - windowStart_); }
  std::uint32_t Read32(std::int64_t offset);
  std::uint32_t Hash(std::int64_t offset);
  // A byte of the body at or after the open run's start less 64 KiB, wherever it is held.
  std::uint8_t ByteAt(std::int64_t offset);
  // Output: bytes appended, the checksum of the image's bytes taken as they are made final.
  void Put(const std::uint8_t* bytes, std::size_t count);
  void PutByte(std::uint8_t byte) { Put(&byte, 1); }
  void PutLength(std::int64_t rest);  // the 255s and the last byte of a length past 15
  void FlushOut();
  void WriteScrambled(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count);
  bool ReadUnscrambled(std::uint64_t offset, std::uint8_t* bytes, std::size_t count);
  // The literals from anchor_ up to end, their token (high half) first; the token's offset
  // kept for its match length.
  void EmitLiterals(std::int64_t end);
  // The literals of the open run before `upTo` into the file, ahead of their place.
  void SendLiteralsAhead(std::int64_t upTo);
  // The room of the literals that went ahead, before `upTo`, given back to the disk.
  void ReleaseSpilled(std::int64_t upTo);
  void SetToken(std::uint8_t low);

  SaveImageFile& file_;
  const std::int64_t plainSize_;
  const std::int64_t literalHold_;
  SaveImageRandom random_;
  std::uint8_t table128_[128] = {};
  bool scrambled_ = false;
  bool failed_ = false;

  Task task_;
  std::vector<std::uint32_t> hashTable_;
  // The body's bytes from windowStart_ on; keep_: the first one the packer may still read.
  std::vector<std::uint8_t> window_;
  std::int64_t windowStart_ = 0;
  std::int64_t keep_ = 0;
  std::int64_t fed_ = 0;
  std::uint32_t bodyXor_ = 0;

  // The open run's first literal. A run of many literals sends them ahead into the file,
  // each body byte to its own place past the end the image can reach (scratchBase_ + its
  // offset), where they wait until the run ends: runSpilled_ while the open run has; the
  // bytes there are spilledFrom_ to spilledEnd_ (an earlier run's may lie before), with the
  // 64 KiB before the run that a match found later may still reach kept in beforeRun_.
  std::int64_t anchor_ = 0;
  bool runSpilled_ = false;
  std::uint64_t scratchBase_ = 0;
  std::int64_t spilledFrom_ = 0;
  std::int64_t spilledEnd_ = 0;
  std::vector<std::uint8_t> beforeRun_;
  std::int64_t beforeRunStart_ = 0;
  // The literals that went ahead before this were read back for good and their room given back.
  std::int64_t releasedTo_ = 0;
  // Literals on their way back from the file (kept: a buffer per run would churn the heap).
  std::vector<std::uint8_t> returned_;
  // One block of literals read back from the file for a match reaching into them.
  std::vector<std::uint8_t> readBack_;
  std::int64_t readBackStart_ = -1;

  // Image bytes not yet in the file, to go at outAt_; tokenValue_: the open sequence's token,
  // at tokenAt_.
  std::vector<std::uint8_t> out_;
  std::uint64_t outAt_ = kPackedBodyStart;
  std::uint64_t tokenAt_ = 0;
  std::uint8_t tokenValue_ = 0;
  std::uint32_t byteSum_ = 0;
};

// A save file read in pieces.
class SaveImageSource {
 public:
  virtual ~SaveImageSource() = default;
  virtual std::uint64_t Size() = 0;
  // count bytes at offset; false when they are not all there.
  virtual bool ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) = 0;
};

// The body of a file image read while it is unpacked: the file is read a piece at a time,
// unscrambled and unpacked into the reading buffer's window as the readers ask for bytes, so
// neither the file nor the body is ever held whole. The body's bytes, the sizes' checks and the
// integrity test are those of UnpackSaveImage and SaveImageIntact on the whole image.
class StreamedSaveBody final : public SaveBufferSource {
 public:
  explicit StreamedSaveBody(SaveImageSource& file) : file_(file) {}
  StreamedSaveBody(const StreamedSaveBody&) = delete;
  StreamedSaveBody& operator=(const StreamedSaveBody&) = delete;

  // Reads the header: the file's layout byte (0 for a file shorter than the header).
  std::uint8_t Layout();
  // The size the body declares (layout 2; after Layout), -1 when the sizes cannot be read.
  std::int64_t DeclaredBodySize();
  // Starts reading the body into save (layout 2): save's source is this, its position the
  // body's first byte and its size the declared end. kReady, or what UnpackSaveImage says of
  // the same image.
  SaveUnpack Begin(SaveBuffer& save);
  bool Supply(SaveBuffer& save, std::int64_t end) override;
  // The body read to its end (the buffer then holds the bytes from the position on), for the
  // tests after the last section: false when it did not unpack (the save is broken).
  bool Finish(SaveBuffer& save);
  // SaveImageIntact after the body was read up to the position (after Finish).
  bool Intact(SaveBuffer& save);

 private:
  enum class Step { kToken, kLiterals, kLastLiterals, kOffset, kMatch, kEnd, kBroken };
  // The next packed byte (-1 past the packed block or when the file fails).
  int NextPacked();
  // The packed bytes not taken yet.
  std::int64_t PackedLeft() const { return packedSize_ - packedTaken_; }
  // Unpacks up to `want` more bytes of the body onto the buffer's end.
  void Unpack(SaveBuffer& save, std::int64_t want);
  // Drops the bytes the readers and the unpacker no longer reach.
  void DropBehind(SaveBuffer& save);
  // A length's extra bytes (LZ4's run of 255s); false when they pass the limit on the bytes left.
  bool ExtraLength(std::int64_t& length, std::int64_t leftAtLeast, bool checkFirst);

  SaveImageSource& file_;
  std::uint8_t header_[kPackedBodyStart] = {};
  std::uint64_t fileSize_ = 0;
  bool headerRead_ = false;
  std::uint8_t table_[128] = {};
  bool scrambled_ = false;
  std::int64_t plainSize_ = -1;
  std::int64_t packedSize_ = 0;
  std::int64_t packedTaken_ = 0;
  // Packed bytes read ahead from the file (unscrambled), from file offset inStart_.
  std::vector<std::uint8_t> in_;
  std::uint64_t inStart_ = 0;
  std::size_t inAt_ = 0;

  Step step_ = Step::kToken;
  std::uint8_t token_ = 0;
  std::int64_t runLeft_ = 0;  // literals or match bytes still to give
  std::int64_t offset_ = 0;
  std::int64_t made_ = 0;  // body bytes unpacked (after the 28-byte head)
  std::uint32_t bodyXor_ = 0;
};

}  // namespace engine::save
