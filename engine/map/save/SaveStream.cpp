#include "engine/map/save/SaveStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/data/DataFileCursor.h"

namespace engine::save {

namespace {

// The rules of LZ4's block packer (its default speed, a block of 64 KiB and more), which the
// streamed packer follows step for step so that its block is the library's.
constexpr std::int64_t kMinMatch = 4;
constexpr std::int64_t kLastLiterals = 5;
constexpr std::int64_t kMatchFindLimit = 12;
constexpr std::int64_t kMaxDistance = 65535;
constexpr int kSkipTrigger = 6;
constexpr int kHashLog = 12;
// Behind the place it looks at, the packer reads at most the farthest a match reaches.
constexpr std::int64_t kReach = 65536 + 16;
// Literals go ahead into the file only this far behind the place the search looks at, so the
// search's matches never reach them.
constexpr std::int64_t kAheadMargin = 2 * 65536;
constexpr std::size_t kOutPiece = std::size_t{1} << 20;
constexpr std::size_t kReadBackBlock = 4096;
// Literals that went ahead are read back one block at a time while a later match may still
// reach them: their room goes back only this far behind a run's end.
constexpr std::int64_t kKeptAfterRun = kReach + static_cast<std::int64_t>(kReadBackBlock);

std::uint32_t ByteSum(const std::uint8_t* bytes, std::size_t count) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

void StoreLe32(std::uint8_t* out, std::int64_t value) {
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

StreamedSaveImage::StreamedSaveImage(SaveImageFile& file, std::int64_t plainSize, const SaveImageRandom& random,
                                     std::int64_t literalHold)
    : file_(file),
      plainSize_(plainSize),
      literalHold_(std::max<std::int64_t>(literalHold, 1)),
      random_(random),
      hashTable_(std::size_t{1} << kHashLog, 0) {
  scrambled_ = random.keys[0] != 0 || random.keys[1] != 0 || random.keys[2] != 0;
  if (scrambled_) {
    const std::array<std::uint8_t, 128> table = MersenneScrambleTable(random.keys.data());
    std::memcpy(table128_, table.data(), sizeof table128_);
  }
  // Literals that go ahead wait past the farthest end the packed block can have.
  const std::int64_t bound = plainSize_ + plainSize_ / 255 + 16;
  scratchBase_ = (static_cast<std::uint64_t>(kPackedBodyStart + bound) + 4095) & ~std::uint64_t{4095};
  if (plainSize_ < kSmallestStreamedBody || plainSize_ > 0x7E000000) failed_ = true;
  task_ = Pack();
}

StreamedSaveImage::~StreamedSaveImage() {
  if (task_.handle) task_.handle.destroy();
}

bool StreamedSaveImage::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (failed_) return false;
  if (count == 0) return true;
  if (fed_ + static_cast<std::int64_t>(count) > plainSize_) {
    failed_ = true;
    return false;
  }
  // A long text comes as one piece: the packer takes it a piece at a time, so what it holds
  // stays the same whatever the writers hand over.
  if (count > kOutPiece) {
    for (std::size_t done = 0; done < count; done += kOutPiece) {
      if (!Feed(bytes + done, std::min(kOutPiece, count - done))) return false;
    }
    return true;
  }
  bodyXor_ ^= SaveBytesXor(bytes, static_cast<std::int64_t>(count));
  // What the packer no longer reads goes once it is half the window: each byte moves at most
  // a few times.
  const std::int64_t dead = keep_ - windowStart_;
  if (dead > 0 && dead >= static_cast<std::int64_t>(window_.size() / 2)) {
    window_.erase(window_.begin(), window_.begin() + dead);
    windowStart_ = keep_;
  }
  window_.insert(window_.end(), bytes, bytes + count);
  fed_ += static_cast<std::int64_t>(count);
  if (!task_.handle.done()) task_.handle.resume();
  return !failed_;
}

bool StreamedSaveImage::Finish(std::uint64_t& fileSize) {
  fileSize = 0;
  if (failed_ || fed_ != plainSize_ || !task_.handle.done()) return false;
  FlushOut();
  const std::uint64_t end = outAt_;
  std::uint8_t sizes[8];
  StoreLe32(sizes, plainSize_);
  StoreLe32(sizes + 4, static_cast<std::int64_t>(end) - kPackedBodyStart);
  byteSum_ += ByteSum(sizes, sizeof sizes);
  WriteScrambled(kHeaderSize, sizes, sizeof sizes);

  std::uint8_t header[kHeaderSize];
  std::memcpy(header, random_.header.data(), kHeaderSize);
  const std::uint16_t checksum = SaveChecksumOfXor(bodyXor_, header[9]);
  header[0] = random_.keys[0];
  header[1] = random_.keys[1];
  header[5] = random_.keys[2];
  // Keys of three zeros leave the bytes plain and the check byte zero.
  header[3] = scrambled_ ? static_cast<std::uint8_t>(byteSum_ & 0xFF) : 0;
  header[4] = static_cast<std::uint8_t>(checksum >> 8);
  header[7] = static_cast<std::uint8_t>(checksum & 0xFF);
  header[8] = kNewestLayout;
  header[6] = 'U';
  if (!file_.WriteAt(0, header, sizeof header)) failed_ = true;
  // Literals that went ahead lie past the end.
  if (!failed_ && !file_.SetSize(end)) failed_ = true;
  if (failed_) return false;
  fileSize = end;
  return true;
}

std::uint8_t StreamedSaveImage::ByteAt(std::int64_t offset) {
  if (offset >= windowStart_) return *At(offset);
  if (!beforeRun_.empty() && offset >= beforeRunStart_ && offset < spilledFrom_) {
    return beforeRun_[static_cast<std::size_t>(offset - beforeRunStart_)];
  }
  if (offset < spilledFrom_ || offset >= spilledEnd_ || offset < releasedTo_) {
    // Never reached by the packer's rules; a file that would hold a wrong byte is no save.
    failed_ = true;
    return 0;
  }
  if (offset < readBackStart_ || offset >= readBackStart_ + static_cast<std::int64_t>(readBack_.size())) {
    const std::int64_t block = offset & ~static_cast<std::int64_t>(kReadBackBlock - 1);
    const std::int64_t from = std::max(block, spilledFrom_);
    const std::int64_t to = std::min(block + static_cast<std::int64_t>(kReadBackBlock), spilledEnd_);
    readBack_.resize(static_cast<std::size_t>(to - from));
    readBackStart_ = from;
    if (!file_.ReadAt(scratchBase_ + static_cast<std::uint64_t>(from), readBack_.data(), readBack_.size())) {
      failed_ = true;
      readBack_.clear();
      return 0;
    }
  }
  return readBack_[static_cast<std::size_t>(offset - readBackStart_)];
}

std::uint32_t StreamedSaveImage::Read32(std::int64_t offset) {
  std::uint8_t b[4];
  if (offset >= windowStart_) {
    std::memcpy(b, At(offset), 4);
  } else {
    for (int i = 0; i < 4; ++i) b[i] = ByteAt(offset + i);
  }
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint32_t StreamedSaveImage::Hash(std::int64_t offset) {
  // The library's hash of five bytes for its 32-bit position table on a 64-bit machine.
  std::uint8_t b[8];
  if (offset >= windowStart_) {
    std::memcpy(b, At(offset), 5);
  } else {
    for (int i = 0; i < 5; ++i) b[i] = ByteAt(offset + i);
  }
  std::uint64_t five = 0;
  for (int i = 4; i >= 0; --i) five = (five << 8) | b[i];
  constexpr std::uint64_t kPrime5Bytes = 889523592379ULL;
  return static_cast<std::uint32_t>(((five << 24) * kPrime5Bytes) >> (64 - kHashLog));
}

void StreamedSaveImage::Put(const std::uint8_t* bytes, std::size_t count) {
  byteSum_ += ByteSum(bytes, count);
  if (count >= kOutPiece) {
    FlushOut();
    WriteScrambled(outAt_, bytes, count);
    outAt_ += count;
    return;
  }
  out_.insert(out_.end(), bytes, bytes + count);
  if (out_.size() >= kOutPiece) FlushOut();
}

void StreamedSaveImage::PutLength(std::int64_t rest) {
  std::int64_t full = rest / 255;
  std::uint8_t ones[256];
  std::memset(ones, 255, sizeof ones);
  while (full > 0) {
    const std::int64_t n = std::min<std::int64_t>(full, sizeof ones);
    Put(ones, static_cast<std::size_t>(n));
    full -= n;
  }
  PutByte(static_cast<std::uint8_t>(rest % 255));
}

void StreamedSaveImage::FlushOut() {
  if (out_.empty()) return;
  WriteScrambled(outAt_, out_.data(), out_.size());
  outAt_ += out_.size();
  out_.clear();
}

void StreamedSaveImage::WriteScrambled(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count) {
  if (failed_) return;
  if (!scrambled_) {
    if (!file_.WriteAt(offset, bytes, count)) failed_ = true;
    return;
  }
  std::uint8_t piece[8192];
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, sizeof piece);
    for (std::size_t i = 0; i < n; ++i) piece[i] = bytes[done + i] ^ table128_[(offset + done + i) % 128];
    if (!file_.WriteAt(offset + done, piece, n)) {
      failed_ = true;
      return;
    }
    done += n;
  }
}

void StreamedSaveImage::SetToken(std::uint8_t low) {
  tokenValue_ = static_cast<std::uint8_t>(tokenValue_ + low);
  byteSum_ += low;
  if (tokenAt_ >= outAt_) {
    out_[static_cast<std::size_t>(tokenAt_ - outAt_)] = tokenValue_;
  } else {
    WriteScrambled(tokenAt_, &tokenValue_, 1);
  }
}

void StreamedSaveImage::EmitLiterals(std::int64_t end) {
  const std::int64_t length = end - anchor_;
  tokenAt_ = outAt_ + out_.size();
  tokenValue_ = static_cast<std::uint8_t>(std::min<std::int64_t>(length, 15) << 4);
  PutByte(tokenValue_);
  if (length >= 15) PutLength(length - 15);
  std::vector<std::uint8_t>& back = returned_;
  for (std::int64_t at = anchor_; at < end && !failed_;) {
    if (at >= windowStart_) {
      Put(At(at), static_cast<std::size_t>(end - at));
      break;
    }
    // Literals that went ahead come back from the file.
    const std::int64_t n = std::min<std::int64_t>({end, windowStart_, at + static_cast<std::int64_t>(kOutPiece)}) - at;
    back.resize(static_cast<std::size_t>(n));
    if (at < spilledFrom_ || at + n > spilledEnd_ || at < releasedTo_ ||
        !file_.ReadAt(scratchBase_ + static_cast<std::uint64_t>(at), back.data(), back.size())) {
      failed_ = true;
      break;
    }
    Put(back.data(), back.size());
    at += n;
    // Moved to their place: their room ahead goes back at once, so the file grows by no more
    // than a piece while a long run moves.
    ReleaseSpilled(std::min(at, end - kKeptAfterRun));
  }
  runSpilled_ = false;
}

void StreamedSaveImage::ReleaseSpilled(std::int64_t upTo) {
  // Whole blocks of the read-back size, which the scratch place is aligned to.
  const std::int64_t to = std::min(upTo, spilledEnd_) & ~static_cast<std::int64_t>(kReadBackBlock - 1);
  if (to <= releasedTo_) return;
  file_.Release(scratchBase_ + static_cast<std::uint64_t>(releasedTo_), static_cast<std::uint64_t>(to - releasedTo_));
  releasedTo_ = to;
}

void StreamedSaveImage::SendLiteralsAhead(std::int64_t upTo) {
  if (!runSpilled_) {
    // The 64 KiB before the run, which a match found later may reach back into.
    const std::int64_t start = std::max<std::int64_t>(0, anchor_ - 65536);
    // Taken while the old ones still serve ByteAt, then put in their place.
    std::vector<std::uint8_t>& before = returned_;
    before.resize(static_cast<std::size_t>(anchor_ - start));
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = ByteAt(start + static_cast<std::int64_t>(i));
    beforeRun_.swap(before);
    beforeRunStart_ = start;
    // Literals of the run before windowStart_ went ahead with an earlier run: each body byte
    // has its own place past the image, so they are there already.
    if (!(anchor_ >= spilledFrom_ && anchor_ <= spilledEnd_)) spilledEnd_ = anchor_;
    spilledFrom_ = anchor_;
    readBackStart_ = -1;
    readBack_.clear();
    runSpilled_ = true;
    // What went ahead before the run is read from beforeRun_ now.
    ReleaseSpilled(anchor_);
  }
  const std::int64_t from = std::max(spilledEnd_, windowStart_);
  if (upTo > from &&
      !file_.WriteAt(scratchBase_ + static_cast<std::uint64_t>(from), At(from), static_cast<std::size_t>(upTo - from))) {
    failed_ = true;
  }
  spilledEnd_ = std::max(spilledEnd_, upTo);
}

StreamedSaveImage::Task StreamedSaveImage::Pack() {
  const std::int64_t iend = plainSize_;
  const std::int64_t mflimitPlusOne = iend - kMatchFindLimit + 1;
  const std::int64_t matchLimit = iend - kLastLiterals;
  std::int64_t ip = 0;
  std::int64_t match = 0;
  std::uint32_t forwardH = 0;
  std::int64_t countFrom = 0;
  std::int64_t p = 0;
  std::int64_t m = 0;

  while (fed_ < 9) {
    keep_ = 0;
    co_await std::suspend_always{};
  }
  hashTable_[Hash(0)] = 0;
  ip = 1;
  forwardH = Hash(ip);
  for (;;) {
    {
      // Find a match, stepping further the longer none is found.
      std::int64_t forwardIp = ip;
      std::int64_t step = 1;
      std::int64_t searchMatchNb = std::int64_t{1} << kSkipTrigger;
      for (;;) {
        const std::uint32_t h = forwardH;
        const std::int64_t current = forwardIp;
        const std::int64_t matchIndex = hashTable_[h];
        ip = forwardIp;
        forwardIp += step;
        step = searchMatchNb++ >> kSkipTrigger;
        if (forwardIp > mflimitPlusOne) goto lastLiterals;
        match = matchIndex;
        while (fed_ < forwardIp + 8) {
          // A long run of literals waits in the file, not in memory.
          const std::int64_t held = ip - (runSpilled_ ? spilledEnd_ : anchor_);
          if (held > literalHold_ + kAheadMargin) SendLiteralsAhead(ip - kAheadMargin);
          keep_ = runSpilled_ ? spilledEnd_ : anchor_ - kReach;
          co_await std::suspend_always{};
          if (failed_) co_return;
        }
        forwardH = Hash(forwardIp);
        hashTable_[h] = static_cast<std::uint32_t>(current);
        if (matchIndex + kMaxDistance < current) continue;
        if (Read32(match) == Read32(ip)) break;
      }
    }
    // Catch up: the match starts as early as the bytes before it agree.
    while (ip > anchor_ && match > 0 && ByteAt(ip - 1) == ByteAt(match - 1)) {
      --ip;
      --match;
    }
    EmitLiterals(ip);
    if (failed_) co_return;

  nextMatch:
    PutByte(static_cast<std::uint8_t>((ip - match) & 0xFF));
    PutByte(static_cast<std::uint8_t>((ip - match) >> 8));
    // The match's length, up to the last literals' start.
    countFrom = ip + kMinMatch;
    p = countFrom;
    m = match + kMinMatch;
    for (;;) {
      const std::int64_t limit = std::min(fed_, matchLimit);
      while (p < limit && m < windowStart_) {
        if (ByteAt(p) != ByteAt(m)) goto counted;
        ++p;
        ++m;
      }
      if constexpr (std::endian::native == std::endian::little) {
        while (p + 8 <= limit) {
          std::uint64_t a = 0, b = 0;
          std::memcpy(&a, At(p), 8);
          std::memcpy(&b, At(m), 8);
          if (a != b) {
            const std::int64_t same = std::countr_zero(a ^ b) / 8;
            p += same;
            m += same;
            goto counted;
          }
          p += 8;
          m += 8;
        }
      }
      while (p < limit && *At(p) == *At(m)) {
        ++p;
        ++m;
      }
      if (p < limit || p >= matchLimit) break;
      while (fed_ <= p) {
        keep_ = p - kReach;
        co_await std::suspend_always{};
        if (failed_) co_return;
      }
    }
  counted:
    if (failed_) co_return;
    {
      const std::int64_t matchCode = p - countFrom;
      ip = p;
      if (matchCode >= 15) {
        SetToken(15);
        PutLength(matchCode - 15);
      } else {
        SetToken(static_cast<std::uint8_t>(matchCode));
      }
    }
    anchor_ = ip;
    if (ip >= mflimitPlusOne) break;
    while (fed_ < ip + 8) {
      keep_ = ip - kReach;
      co_await std::suspend_always{};
      if (failed_) co_return;
    }
    hashTable_[Hash(ip - 2)] = static_cast<std::uint32_t>(ip - 2);
    {
      // The next position may start a match at once.
      const std::uint32_t h = Hash(ip);
      const std::int64_t matchIndex = hashTable_[h];
      hashTable_[h] = static_cast<std::uint32_t>(ip);
      match = matchIndex;
      if (matchIndex + kMaxDistance >= ip && Read32(match) == Read32(ip)) {
        tokenAt_ = outAt_ + out_.size();
        tokenValue_ = 0;
        PutByte(0);
        goto nextMatch;
      }
    }
    ++ip;
    while (fed_ < ip + 8) {
      keep_ = ip - kReach;
      co_await std::suspend_always{};
      if (failed_) co_return;
    }
    forwardH = Hash(ip);
  }

lastLiterals:
  while (fed_ < iend) {
    keep_ = runSpilled_ ? spilledEnd_ : anchor_;
    co_await std::suspend_always{};
    if (failed_) co_return;
  }
  EmitLiterals(iend);
  co_return;
}

}  // namespace engine::save
