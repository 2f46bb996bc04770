// A save file's body unpacked while it is read: the packed block taken from the file a piece
// at a time and unpacked into the reading window as far as the readers ask.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "engine/data/DataFileCursor.h"
#include "engine/map/save/SaveStream.h"

namespace engine::save {

namespace {

// LZ4's block rules: the last five bytes of a block are literals, a sequence that is not the
// last leaves room for its match and the last literals, a match reaches back 64 KiB.
constexpr std::int64_t kBlockLastLiterals = 5;
constexpr std::int64_t kBlockMatchFindLimit = 12;
constexpr std::int64_t kBlockMinMatch = 4;
constexpr std::int64_t kBlockRunMask = 15;
constexpr std::int64_t kBlockMatchReach = 65535;
// Packed bytes read from the file at a time, and body bytes unpacked at a time.
constexpr std::size_t kReadFilePiece = std::size_t{1} << 20;
constexpr std::int64_t kReadUnpackPiece = std::int64_t{1} << 20;
// The window drops what lies behind once that is at least this much and half of it.
constexpr std::int64_t kReadDropAtLeast = std::int64_t{1} << 20;

constexpr std::int32_t kHeaderKeyOffsets[3] = {0, 1, 5};
constexpr std::int32_t kHeaderChecksumHigh = 4;
constexpr std::int32_t kHeaderUtf8Offset = 6;
constexpr std::int32_t kHeaderChecksumLow = 7;
constexpr std::int32_t kHeaderLayoutOffset = 8;
constexpr std::int32_t kHeaderSeedOffset = 9;
constexpr std::int64_t kBlockMostBytesPerPackedByte = 255;

std::int64_t HeaderLe32(const std::uint8_t* b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) |
                                   (static_cast<std::uint32_t>(b[3]) << 24));
}

}  // namespace

std::uint8_t StreamedSaveBody::Layout() {
  if (!headerRead_) {
    headerRead_ = true;
    fileSize_ = file_.Size();
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kPackedBodyStart));
    if (count > 0 && !file_.ReadAt(0, header_, count)) fileSize_ = 0;
    const std::uint8_t keys[3] = {header_[kHeaderKeyOffsets[0]], header_[kHeaderKeyOffsets[1]], header_[kHeaderKeyOffsets[2]]};
    scrambled_ = keys[0] != 0 || keys[1] != 0 || keys[2] != 0;
    if (scrambled_) {
      const std::array<std::uint8_t, 128> table = MersenneScrambleTable(keys);
      std::memcpy(table_, table.data(), sizeof table_);
      for (std::int32_t i = kHeaderSize; i < kPackedBodyStart; ++i) header_[i] ^= table_[i % 128];
    }
  }
  return fileSize_ > static_cast<std::uint64_t>(kHeaderLayoutOffset) ? header_[kHeaderLayoutOffset] : 0;
}

std::int64_t StreamedSaveBody::DeclaredBodySize() {
  Layout();
  if (fileSize_ < static_cast<std::uint64_t>(kPackedBodyStart)) return -1;
  return HeaderLe32(header_ + kHeaderSize);
}

SaveUnpack StreamedSaveBody::Begin(SaveBuffer& save) {
  if (Layout() > kNewestLayout) return SaveUnpack::kNewerLayout;
  plainSize_ = DeclaredBodySize();
  if (plainSize_ == -1 && fileSize_ < static_cast<std::uint64_t>(kPackedBodyStart)) return SaveUnpack::kOverrun;
  packedSize_ = HeaderLe32(header_ + kHeaderSize + 4);
  const std::int64_t available = static_cast<std::int64_t>(fileSize_) - kPackedBodyStart;
  // Sizes that the bytes cannot back; a body the buffer's positions cannot number.
  if (plainSize_ < 0 || packedSize_ < 0 || packedSize_ > available ||
      plainSize_ > packedSize_ * kBlockMostBytesPerPackedByte ||
      kPackedBodyStart + plainSize_ > std::numeric_limits<std::int32_t>::max()) {
    return SaveUnpack::kBroken;
  }
  save.buffer.clear();
  save.base = kPackedBodyStart;
  save.position = kPackedBodyStart;
  save.size = static_cast<std::int32_t>(kPackedBodyStart + plainSize_);
  save.measuring = 0;
  save.overflow = 0;
  save.source = this;
  save.textIsUtf8 = header_[kHeaderUtf8Offset] == 'U' ? 1 : 0;
  step_ = plainSize_ == 0 ? Step::kEnd : Step::kToken;
  return SaveUnpack::kReady;
}

int StreamedSaveBody::NextPacked() {
  if (packedTaken_ >= packedSize_) return -1;
  if (inAt_ >= in_.size()) {
    const std::uint64_t offset = static_cast<std::uint64_t>(kPackedBodyStart + packedTaken_);
    in_.resize(static_cast<std::size_t>(std::min<std::int64_t>(kReadFilePiece, PackedLeft())));
    if (!file_.ReadAt(offset, in_.data(), in_.size())) {
      in_.clear();
      return -1;
    }
    if (scrambled_) {
      for (std::size_t i = 0; i < in_.size(); ++i) in_[i] ^= table_[(offset + i) % 128];
    }
    inStart_ = offset;
    inAt_ = 0;
  }
  ++packedTaken_;
  return in_[inAt_++];
}

bool StreamedSaveBody::ExtraLength(std::int64_t& length, std::int64_t leftAtLeast, bool checkFirst) {
  if (checkFirst && PackedLeft() <= leftAtLeast) return false;
  for (;;) {
    const int s = NextPacked();
    if (s < 0) return false;
    length += s;
    if (PackedLeft() < leftAtLeast) return false;
    if (s != 255) return true;
  }
}

void StreamedSaveBody::DropBehind(SaveBuffer& save) {
  const std::int64_t end = save.base + static_cast<std::int64_t>(save.buffer.size());
  // The readers may step back a little; a match reaches 64 KiB behind the unpacked end.
  const std::int64_t keep = std::min<std::int64_t>(save.position - kSaveRewindRoom, end - kBlockMatchReach);
  const std::int64_t drop = keep - save.base;
  if (drop < kReadDropAtLeast || drop < static_cast<std::int64_t>(save.buffer.size()) / 2) return;
  save.buffer.erase(save.buffer.begin(), save.buffer.begin() + drop);
  save.base = static_cast<std::int32_t>(keep);
}

void StreamedSaveBody::Unpack(SaveBuffer& save, std::int64_t want) {
  std::vector<std::uint8_t>& out = save.buffer;
  const auto broken = [&] { step_ = Step::kBroken; };
  std::int64_t given = 0;
  while (given < want) {
    switch (step_) {
      case Step::kEnd:
      case Step::kBroken:
        return;
      case Step::kToken: {
        const int token = NextPacked();
        if (token < 0) return broken();
        token_ = static_cast<std::uint8_t>(token);
        std::int64_t literals = token_ >> 4;
        if (literals == kBlockRunMask && !ExtraLength(literals, kBlockRunMask, true)) return broken();
        // A run that leaves no room for a match and the last literals is the last one: it
        // ends the block exactly and fits the body.
        const bool last = made_ + literals > plainSize_ - kBlockMatchFindLimit ||
                          literals > PackedLeft() - (2 + 1 + kBlockLastLiterals);
        if (last && (literals != PackedLeft() || made_ + literals > plainSize_)) return broken();
        runLeft_ = literals;
        step_ = last ? Step::kLastLiterals : Step::kLiterals;
        break;
      }
      case Step::kLiterals:
      case Step::kLastLiterals: {
        // From the piece of the file read ahead, as much as it holds at once.
        if (runLeft_ > 0) {
          if (inAt_ >= in_.size()) {
            const int first = NextPacked();  // reads the next piece
            if (first < 0) return broken();
            --inAt_;
            --packedTaken_;
          }
          const std::int64_t n =
              std::min({runLeft_, want - given, static_cast<std::int64_t>(in_.size() - inAt_)});
          const std::size_t at = out.size();
          out.resize(at + static_cast<std::size_t>(n));
          std::memcpy(out.data() + at, in_.data() + inAt_, static_cast<std::size_t>(n));
          bodyXor_ ^= SaveBytesXor(out.data() + at, n);
          inAt_ += static_cast<std::size_t>(n);
          packedTaken_ += n;
          made_ += n;
          given += n;
          runLeft_ -= n;
        }
        if (runLeft_ == 0) step_ = step_ == Step::kLastLiterals ? Step::kEnd : Step::kOffset;
        break;
      }
      case Step::kOffset: {
        const int low = NextPacked();
        const int high = NextPacked();
        if (low < 0 || high < 0) return broken();
        offset_ = low | (high << 8);
        std::int64_t length = token_ & kBlockRunMask;
        if (length == kBlockRunMask && !ExtraLength(length, kBlockLastLiterals - 1, false)) return broken();
        length += kBlockMinMatch;
        // A match starts inside the body made so far and leaves the last literals.
        if (offset_ == 0 || offset_ > made_ || made_ + length > plainSize_ - kBlockLastLiterals) return broken();
        runLeft_ = length;
        step_ = Step::kMatch;
        break;
      }
      case Step::kMatch: {
        const std::int64_t n = std::min(runLeft_, want - given);
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(n));
        std::uint8_t* to = out.data() + at;
        const std::uint8_t* from = to - offset_;
        if (offset_ >= n) {
          std::memcpy(to, from, static_cast<std::size_t>(n));
        } else {
          // Overlapping: each byte may be one just made.
          for (std::int64_t i = 0; i < n; ++i) to[i] = from[i];
        }
        bodyXor_ ^= SaveBytesXor(to, n);
        made_ += n;
        given += n;
        runLeft_ -= n;
        if (runLeft_ == 0) step_ = Step::kToken;
        break;
      }
    }
  }
}

bool StreamedSaveBody::Supply(SaveBuffer& save, std::int64_t end) {
  while (save.base + static_cast<std::int64_t>(save.buffer.size()) < end) {
    if (step_ == Step::kEnd || step_ == Step::kBroken) {
      // The body ends here, short of what was asked: its size is where it ended.
      save.size = static_cast<std::int32_t>(save.base + static_cast<std::int64_t>(save.buffer.size()));
      return false;
    }
    DropBehind(save);
    Unpack(save, std::max(end - save.base - static_cast<std::int64_t>(save.buffer.size()), kReadUnpackPiece));
  }
  return true;
}

bool StreamedSaveBody::Finish(SaveBuffer& save) {
  while (step_ != Step::kEnd) {
    // A body that does not unpack, or that leaves more unread than a writer does, is broken
    // whatever its end holds.
    if (step_ == Step::kBroken ||
        save.base + static_cast<std::int64_t>(save.buffer.size()) - save.position > kUnreadBodyLimit) {
      return false;
    }
    DropBehind(save);
    Unpack(save, kReadUnpackPiece);
  }
  save.size = static_cast<std::int32_t>(save.base + static_cast<std::int64_t>(save.buffer.size()));
  return save.position >= save.base && save.position <= save.size;
}

bool StreamedSaveBody::Intact(SaveBuffer& save) {
  if (step_ != Step::kEnd || save.position < save.base || save.position > save.size) return false;
  const std::uint32_t tail = SaveBytesXor(save.Here(), save.size - save.position);
  const std::uint16_t stored = static_cast<std::uint16_t>(header_[kHeaderChecksumHigh] * 256 + header_[kHeaderChecksumLow]);
  return SaveChecksumOfXor(bodyXor_ ^ tail, header_[kHeaderSeedOffset]) == stored;
}

}  // namespace engine::save
