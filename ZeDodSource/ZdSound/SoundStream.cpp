// Stream sounds: up to three data sources decoded piece by piece into one looping ring
// buffer just ahead of its play cursor, with loop-back jumps, repeats, the wrap of loop
// play and the silent run-out after the last source.
#include <cstring>

#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"
#include "platform/base/FileReadRoom.h"
#include "platform/base/SoundLoadRoom.h"

namespace ZeDod {
namespace {

// The part of the ring one refill pass has locked, with what is written and free in it.
struct StreamWriteLock {
  // Done plus Left equals the region's Bytes in both regions, and decoding and silence filling
  // move them together. Region2 is null when the lock does not run past the ring's end; otherwise
  // it begins at ring offset 0.
  std::uint32_t LockOffset;
  std::uint8_t* Region1;
  std::uint8_t* Region2;
  std::uint32_t Region1Bytes, Region2Bytes;
  std::uint32_t Region1Done, Region2Done;
  std::uint32_t Region1Left, Region2Left;
};

// A block size of zero leaves x as it is. With 4-byte frames 22050 becomes 22048, so a sample
// frame is not split.
std::uint32_t RoundDown(std::uint64_t x, std::uint32_t ba) {
  return static_cast<std::uint32_t>(ba ? x - x % ba : x);
}
std::uint32_t RoundUp(std::uint64_t x, std::uint32_t ba) {
  return static_cast<std::uint32_t>(ba ? (x + ba - 1) / ba * ba : x);
}

// The sizes of the table: the first column for memory sources, the second for a file.
std::uint64_t RingBytes(std::uint32_t avg, std::uint32_t ba, bool file) {
  // Memory sources get one second of ring, a file thirteen. At 176400 bytes a second that is
  // 176400 or 2293200 bytes. The product is taken in 64 bits because it can pass 32 bits before
  // the division.
  std::uint64_t x = static_cast<std::uint64_t>(avg) * (file ? 3328 : 256) / 256;
  return ba ? (x + ba - 1) / ba * ba : x;
}
// Three quarters of a second for memory, 12.75 seconds for a file: 132300 or 2249100 bytes at
// 176400 bytes a second. Both are a quarter of a second less than the ring holds.
std::uint32_t FirstFillBytes(std::uint32_t avg, std::uint32_t ba, bool file) {
  return RoundDown(static_cast<std::uint64_t>(avg) * (file ? 3264 : 192) / 256, ba);
}
// The most unplayed data that may lie ahead of the cursor when a pass writes. The ring is a
// quarter of a second longer, so an added step of an eighth still ends short of the play cursor.
std::uint32_t RefillDistance(std::uint32_t avg, std::uint32_t ba, bool file) {
  return RoundUp(static_cast<std::uint64_t>(avg) * (file ? 3264 : 192) / 256, ba);
}
// Counted in 1/512 second, the unit RefillLocked converts its distance to: 192 is 0.375 seconds
// and 6144 is 12 seconds.
std::uint32_t TopUpThreshold(bool file) { return file ? 6144 : 192; }
std::uint32_t StepBytes(std::uint32_t avg, std::uint32_t ba) { return RoundDown(avg / 8, ba); }

// Gives the ring offset where the next byte will go. Once Region1 is full and a Region2 exists,
// that is a plain offset from the ring's start. The final modulo covers a Region1 that ends
// exactly at the ring's end: 154352 + 22048 in a ring of 176400 gives 0.
std::uint32_t LockWriteOffset(const StreamWriteLock& l, std::uint32_t ringBytes) {
  std::uint32_t offset;
  if (l.Region1Left > 0 || l.Region2 == nullptr) {
    offset = l.LockOffset + l.Region1Bytes - l.Region1Left;
  } else {
    offset = l.Region2Bytes - l.Region2Left;
  }
  return ringBytes ? offset % ringBytes : offset;
}

// Returns the bytes written, which may be fewer than n when the lock fills up or the decoder runs
// dry. Each read is capped to one region, so data that crosses the ring's end is decoded in two
// reads. A short read that is not empty carries on.
std::uint32_t DecodeIntoStreamLock(StreamWriteLock* l, SoundConverter* c, std::uint32_t n) {
  if (l->Region1 == nullptr || (l->Region1Left == 0 && l->Region2Left == 0) || n == 0) return 0;
  std::uint32_t done = 0;
  while (done < n) {
    std::uint32_t got;
    if (l->Region1Left > 0) {
      std::uint32_t want = n - done < l->Region1Left ? n - done : l->Region1Left;
      got = ReadSoundDecoder(c, l->Region1 + l->Region1Done, want);
      l->Region1Done += got;
      l->Region1Left -= got;
    } else if (l->Region2 != nullptr && l->Region2Left > 0) {
      std::uint32_t want = n - done < l->Region2Left ? n - done : l->Region2Left;
      got = ReadSoundDecoder(c, l->Region2 + l->Region2Done, want);
      l->Region2Done += got;
      l->Region2Left -= got;
    } else {
      break;
    }
    done += got;
    // A read that yields nothing ends the work of this pass, whether or not the decoder
    // reports its end, so a stalled decoder never makes the pass spin.
    if (got == 0) break;
  }
  return done;
}

void FillStreamSilence(const SoundRecord* r, StreamWriteLock* l, std::uint32_t n) {
  // Eight-bit WAVE samples are unsigned, so quiet lies mid-range and not at 0; Pcm8To16Table turns
  // 127 into -129. Wider samples are signed and use 0.
  int value = r->Format.wBitsPerSample == 8 ? 127 : 0;
  std::uint32_t a = n < l->Region1Left ? n : l->Region1Left;
  if (a) std::memset(l->Region1 + l->Region1Done, value, a);
  l->Region1Done += a;
  l->Region1Left -= a;
  // What Region1 could not take goes on into Region2; whatever exceeds both is dropped, so n may
  // be larger than the free room.
  n -= a;
  if (n && l->Region2) {
    std::uint32_t b = n < l->Region2Left ? n : l->Region2Left;
    if (b) std::memset(l->Region2 + l->Region2Done, value, b);
    l->Region2Done += b;
    l->Region2Left -= b;
  }
}

// Clearing StreamActive is what makes the reset take effect: the next SetupStreamSound then
// rewinds the ring and seeks the decoder to the zeroed position. The play type stays, and the
// end-of-data mark is left for SetupStreamSound to clear.
void ResetStreamToTop(SoundRecord* r) {
  r->StreamLoopJumpPending = 0;
  r->StreamPlayedThrough = 0;
  r->StreamDecodePosition = 0;
  r->StreamPlayPosition = 0;
  r->StreamSourceLoops = 0;
  r->StreamCurrentSource = 0;
  r->StreamActive = 0;
}

// Decides what follows a source that gave no more bytes: a jump back to its loop point, a repeat
// from its start, the next source, the wrap to the first source, or the end. Returns -1 only when
// a new jump is needed while the last one is still pending; the caller then ends its pass and a
// later one tries again. The argument p is the play cursor read in this pass.
int AdvanceStreamSource(SoundRecord* r, StreamWriteLock* l, std::uint32_t p) {
  const std::uint32_t ba = r->Format.nBlockAlign;
  const std::uint32_t S = static_cast<std::uint32_t>(r->StreamBufferBytes);
  StreamSoundSource* source = &r->StreamSources[r->StreamCurrentSource];
  ++r->StreamSourceLoops;
  if (r->StreamStopAtEnd == 0 && source->LoopCount == -1) {
    // There is room for one pending jump. Writing a second before the play cursor has passed the
    // first would lose the first one's ring offset, and UpdateStreamPlayPosition would miss that
    // jump.
    if (r->StreamLoopJumpPending) return -1;
    r->StreamDecodePosition = source->LoopBackSample * ba;
    r->StreamLoopJumpTarget = r->StreamDecodePosition;
    r->StreamLoopJumpPending = 1;
    // The next byte written is the first one from the loop point, so its ring offset marks where
    // the play position has to switch to the jump target.
    r->StreamLoopJumpCursor = LockWriteOffset(*l, S);
    SeekSoundDecoder(&source->Converter, source->LoopBackSample);
    return 0;
  }
  // LoopCount is the number of extra plays. With 2, the ends counted as 1 and 2 restart the source
  // and the third moves on. StreamStopAtEnd skips the repeats left, though later sources still
  // play. No jump is recorded, so the play position counts on through repeats.
  if (r->StreamStopAtEnd != 1 && r->StreamSourceLoops <= source->LoopCount) {
    r->StreamDecodePosition = 0;
    SeekSoundDecoder(&source->Converter, 0);
    return 0;
  }
  bool last = r->StreamCurrentSource + 1 >= r->StreamSourceCount;
  // The wrap also needs the single jump record, so it waits as above. The test comes before
  // StreamCurrentSource moves, so that the retry finds the same source.
  if (last && r->StreamPlayType == 3 && r->StreamLoopJumpPending) return -1;
  r->StreamSourceLoops = 0;
  ++r->StreamCurrentSource;
  if (!last) {
    r->StreamDecodePosition = 0;
    SeekSoundDecoder(&r->StreamSources[r->StreamCurrentSource].Converter, 0);
    return 0;
  }
  r->StreamPlayedThrough = 1;
  // Play type 3 wraps to the first source and records the jump with target 0, which brings the
  // play position back to the start when the cursor gets there.
  if (r->StreamPlayType == 3) {
    r->StreamCurrentSource = 0;
    r->StreamLoopJumpTarget = 0;
    r->StreamLoopJumpPending = 1;
    r->StreamLoopJumpCursor = LockWriteOffset(*l, S);
    r->StreamDecodePosition = 0;
    SeekSoundDecoder(&r->StreamSources[0].Converter, 0);
    return 0;
  }
  // The current source stays the last one: the position update and a later play read it.
  r->StreamCurrentSource = r->StreamSourceCount - 1;
  r->StreamEndReached = 1;
  r->StreamEndOffset = LockWriteOffset(*l, S);
  r->StreamEndCursor = p;
  // The bytes the cursor still has to travel to the end of the data. With a ring of 176400, an end
  // offset of 10000 and the cursor at 150000, it is 36400.
  r->StreamEndBytesLeft = (static_cast<std::int64_t>(r->StreamEndOffset) + S - p) % S;
  // Silence right after the data keeps the cursor from running into old ring contents. The caller
  // does not count these bytes, so the write cursor stays at the data's end and the run-out passes
  // write their silence from there.
  FillStreamSilence(r, l, StepBytes(r->Format.nAvgBytesPerSec, ba));
  return 0;
}

// The cursor test: writing is allowed while p lies in the ring range from v forward to w.
bool CursorAllowsWrite(std::uint32_t p, std::uint32_t v, std::uint32_t w) {
  if (v < w) return v <= p && p <= w;
  if (w < v) return p >= v || p <= w;
  return true;
}

void AdvanceWriteCursor(SoundRecord* r, std::uint32_t written, bool firstFill) {
  const bool file = r->StreamFromFile != 0;
  const std::uint32_t S = static_cast<std::uint32_t>(r->StreamBufferBytes);
  // The first fill starts at offset 0, so the amount written is the cursor itself. This also
  // replaces the -800 marker, and a limit of 0 admits the play cursor from the ring's start up to
  // the written end.
  if (firstFill) {
    r->StreamWriteCursor = written;
    r->StreamRefillLimit = 0;
    return;
  }
  std::uint64_t w = static_cast<std::uint64_t>(r->StreamWriteCursor) + written;
  if (S && w >= S) w -= S;
  r->StreamWriteCursor = static_cast<std::uint32_t>(w);
  // The limit trails the write cursor by the refill distance, around the ring. In a ring of 176400
  // with a distance of 132300, a cursor at 170000 advanced by 22048 wraps to 15648, and its limit
  // becomes -116652 + 176400 = 59748.
  std::int64_t v = static_cast<std::int64_t>(w) -
                   RefillDistance(r->Format.nAvgBytesPerSec, r->Format.nBlockAlign, file);
  if (v < 0) v += S;
  r->StreamRefillLimit = static_cast<std::uint32_t>(v);
}

// Fills l only on success, with both regions wholly free. A request of zero bytes counts as a
// failure and does not reach the platform call. Each successful lock must be paired with
// UnlockRing.
bool LockRing(PlatformSoundBuffer* ring, std::uint32_t offset, std::uint32_t bytes, StreamWriteLock* l) {
  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t firstBytes = 0, secondBytes = 0;
  if (bytes == 0 || LockPlatformSoundBuffer(ring, offset, bytes, &first, &firstBytes, &second, &secondBytes) != 0) {
    WriteLogText(u"BEEP音用のサウンドバッファのロックに失敗しました\n");
    return false;
  }
  *l = StreamWriteLock{offset, static_cast<std::uint8_t*>(first), static_cast<std::uint8_t*>(second),
                       firstBytes, second ? secondBytes : 0, 0, 0, firstBytes, second ? secondBytes : 0};
  return true;
}

void UnlockRing(PlatformSoundBuffer* ring, const StreamWriteLock& l) {
  UnlockPlatformSoundBuffer(ring, l.Region1, l.Region1Bytes, l.Region2, l.Region2Bytes);
}

// One refill pass, run by RefillStreamSound under the Sound type's lock. It either writes silence
// after the end of the data, does the first fill of a stopped ring, or tops up a playing one.
// Returns -1 when the format is unusable or the cursor leaves nothing to write yet, otherwise 0.
int RefillLocked(HandleValue handle, SoundRecord* r, PlatformSoundBuffer* ring) {
  const std::uint32_t ba = r->Format.nBlockAlign;
  const std::uint32_t avg = r->Format.nAvgBytesPerSec;
  const std::uint32_t S = static_cast<std::uint32_t>(r->StreamBufferBytes);
  const bool file = r->StreamFromFile != 0;
  if (ba == 0 || avg == 0 || S == 0) return -1;
  // This comes first because it clears a pending jump the cursor has passed, which frees the
  // record for AdvanceStreamSource later in the same pass.
  UpdateStreamPlayPosition(handle, 1);
  std::uint32_t p = 0;
  if (r->StreamEndReached) {
    GetPlatformSoundBufferPosition(ring, &p, nullptr);
    // The cursor has passed the end once it has travelled further than the data that was
    // still ahead of it, by any amount: a long gap between passes cannot bring it back into
    // the range before the end offset and leave the stream sounding silence for ever.
    r->StreamEndBytesLeft -= (static_cast<std::int64_t>(p) + S - r->StreamEndCursor) % S;
    r->StreamEndCursor = p;
    // Zero means the cursor stands exactly on the end offset, so only a value below zero stops the
    // ring. StreamPlayedThrough stays set here, unlike in ResetStreamToTop, because
    // PrepareStreamPlay tests it on the next play.
    if (r->StreamEndBytesLeft < 0) {
      StopPlatformSoundBuffer(ring, 0);
      r->StreamEndReached = 0;
      r->StreamLoopJumpPending = 0;
      r->StreamDecodePosition = 0;
      r->StreamPlayPosition = 0;
      r->StreamSourceLoops = 0;
      r->StreamCurrentSource = 0;
      r->StreamActive = 0;
      return 0;
    }
    if (!CursorAllowsWrite(p, r->StreamRefillLimit, r->StreamWriteCursor)) return -1;
    std::uint32_t step = StepBytes(avg, ba);
    StreamWriteLock l;
    // Until the cursor passes the end, further silence is written ahead of it, and the write
    // cursor moves on just as it does for decoded data.
    if (!LockRing(ring, r->StreamWriteCursor, step, &l)) return 0;
    FillStreamSilence(r, &l, step);
    UnlockRing(ring, l);
    AdvanceWriteCursor(r, step, false);
    return 0;
  }
  bool firstFill = false;
  std::uint32_t amount;
  std::uint32_t at;
  if (IsPlatformSoundBufferPlaying(ring) != 1) {
    // A ring that is not playing is filled only when SetupStreamSound has just marked it with
    // -800. A stopped stream with a real write cursor keeps its contents for a resume.
    if (r->StreamWriteCursor != static_cast<std::uint32_t>(-800)) return 0;
    firstFill = true;
    amount = FirstFillBytes(avg, ba, file);
    at = 0;
  } else {
    GetPlatformSoundBufferPosition(ring, &p, nullptr);
    const std::uint32_t w = r->StreamWriteCursor, v = r->StreamRefillLimit;
    if (!CursorAllowsWrite(p, v, w)) return -1;
    std::uint64_t d;
    // d is the unplayed data between the play cursor and the write cursor. When the span wraps and
    // p lies behind it at the ring's end, one ring length is added: w 15648, p 100000 and a ring
    // of 176400 give 92048.
    if (v <= w) {
      d = w - p;
    } else {
      d = p < w ? w - p : static_cast<std::uint64_t>(w) + S - p;
    }
    std::uint64_t t = d * 512 / avg;
    std::uint32_t T = TopUpThreshold(file);
    // Below the threshold the pass writes enough to reach it, otherwise a fixed eighth of a
    // second. At 176400 bytes a second, 22050 bytes ahead give t = 64, so (192 - 64) * 176400 /
    // 512 = 44100 bytes are asked for. The comparison also keeps the unsigned subtraction from
    // going below zero.
    amount = t < T ? RoundDown((T - t) * avg / 512, ba) : StepBytes(avg, ba);
    at = w;
  }
  StreamWriteLock l;
  if (!LockRing(ring, at, amount, &l)) return 0;
  std::uint32_t left = amount;
  // Going round again after a source change lets one pass join the end of one source to the start
  // of the next without a gap.
  while (left > 0 && !r->StreamEndReached) {
    // A lock shorter than asked leaves no room: that is no end of the source.
    if (l.Region1Left == 0 && l.Region2Left == 0) break;
    // Kept because AdvanceStreamSource may change the current source; the loop-end test at the
    // bottom applies only while it is the same one.
    int index = r->StreamCurrentSource;
    StreamSoundSource* source = &r->StreamSources[index];
    std::uint32_t request = left;
    // Clamped at the loop end: a request of nothing ends the source below.
    if (source->LoopEndSample != -1 && r->StreamDecodePosition + left > source->LoopEndSample * ba) {
      // LoopEndSample is exclusive. With an end of 10000 samples of 4 bytes and 30000 bytes
      // decoded, a request of 22048 is cut to 10000.
      std::int64_t upTo = source->LoopEndSample * ba - r->StreamDecodePosition;
      request = upTo > 0 ? static_cast<std::uint32_t>(upTo) : 0;
    }
    std::uint32_t got = DecodeIntoStreamLock(&l, &source->Converter, request);
    if (got == 0) {
      // The data's end, the loop end, or a converter that yields nothing without saying it
      // has ended: each ends the source, so a stalled decoder never leaves the ring silent
      // and the stream playing for ever.
      if (AdvanceStreamSource(r, &l, p) < 0) break;
    } else {
      left -= got;
      r->StreamDecodePosition += got;
    }
    // The pass stops at the loop end, and the next one finds nothing left to request and moves the
    // source on. This also ends the pass when a loop-back point lies at or beyond the loop end,
    // which would otherwise go round without writing.
    if (r->StreamCurrentSource == index && source->LoopEndSample != -1 &&
        r->StreamDecodePosition >= source->LoopEndSample * ba) {
      break;
    }
  }
  UnlockRing(ring, l);
  // Only decoded bytes move the write cursor. A pass cut short leaves it at the last byte written,
  // so the next pass continues there and the untouched rest of the lock is not taken for data.
  AdvanceWriteCursor(r, amount - left, firstFill);
  return 0;
}

// Opens the source's converter over a memory stream of its own image.
int OpenOverImage(StreamSoundSource* s, const SoundLoadParams* p) {
  s->MemStreamData = CreateMemoryStream(s->FileImage, static_cast<std::uint32_t>(s->FileImageSize));
  if (s->MemStreamData == nullptr) return -1;
  s->MemStreamFunctions = GetMemoryStreamFunctions();
  StreamSource over{s->MemStreamFunctions, s->MemStreamData};
  if (OpenSoundDecoder(&s->Converter, &over, p->DecoderSkipMask, p->DecoderBytesPerSample, p->DecoderMovieAudio) <
      0) {
    CloseMemoryStream(s->MemStreamData);
    s->MemStreamData = nullptr;
    return -1;
  }
  return 0;
}

// Takes things down in the reverse of their order of use: the decoder reads through the memory
// stream, which stands over the image. The final clearing leaves the slot empty, and the caller
// has not counted it yet.
void DropSource(StreamSoundSource* s) {
  if (s->Converter.Open) CloseSoundDecoder(&s->Converter);
  if (s->MemStreamData) CloseMemoryStream(s->MemStreamData);
  if (s->FileImage) TaggedFree(s->FileImage);
  std::memset(s, 0, sizeof *s);
}

}  // namespace

int UpdateStreamSounds() {
  if (!IsSoundOutputReady()) return -1;
  LockSoundType();
  // The refill is told not to wait for a load, since a wait here would hold both the type lock and
  // the stream list's lock. RefillStreamSound takes the type lock again on this thread, so that
  // lock must allow nesting.
  ForEachStreamSound([](SoundRecord* r) { RefillStreamSound(r->Header.Handle, 1); });
  UpdateBeepTone();
  UnlockSoundType();
  return 0;
}

// Gives out the ring if it has no owner or already belongs to handle, and records handle as the
// owner, so even a query claims a free ring. With another owner it returns -1, unless takeOver is
// set; then that owner is stopped first. Other kinds of sound get their first buffer without any
// claim.
int ClaimStreamBuffer(HandleValue handle, SoundRecord* r, PlatformSoundBuffer** buffer, int takeOver) {
  if (r->Kind != 1) {
    if (buffer) *buffer = &r->Buffers[0];
    return 0;
  }
  // No loader of this system makes a handle that plays on another's ring.
  if (r->StreamBaseHandle != -1) return -1;
  if (buffer) *buffer = &r->Buffers[0];
  const std::int32_t owner = r->StreamBufferOwner.load(std::memory_order_relaxed);
  if (owner == -1 || owner == handle) {
    r->StreamBufferOwner.store(handle, std::memory_order_relaxed);
    return 0;
  }
  if (!takeOver) return -1;
  StopStreamSoundHandle(owner, 0);
  r->StreamBufferOwner.store(handle, std::memory_order_relaxed);
  return 0;
}

// Finds the size by seeking to the end, then reads from the start. A size that is negative or
// above 0x7FFFFFFF is treated as zero and yields an empty image in a one-byte block, still with a
// result of 0. The caller owns the image and frees it with TaggedFree.
int ReadWholeStream(const StreamSource* stream, void** image, std::int64_t* size) {
  stream->functions.Seek(stream->data, 0, 2);
  std::int64_t bytes = stream->functions.Tell(stream->data);
  stream->functions.Seek(stream->data, 0, 0);
  if (bytes < 0 || bytes > 0x7FFFFFFF) bytes = 0;
  // The stream keeps the copy: it counts against the load's room, and its bytes are taken from
  // the read's room before they are allocated.
  if (!ZdSoundLoadFits(bytes) || !ZdFileReadTake(bytes)) {
    WriteLogText(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return -1;
  }
  void* block = ZD_MALLOC(static_cast<std::size_t>(bytes > 0 ? bytes : 1));
  if (block == nullptr) {
    WriteLogText(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
    return -1;
  }
  // Only the bytes really read count.
  std::size_t got = bytes ? stream->functions.Read(block, 1, static_cast<std::size_t>(bytes), stream->data) : 0;
  *image = block;
  *size = static_cast<std::int64_t>(got);
  return 0;
}

// Writes a 46-byte header before the samples: 12 bytes of RIFF and WAVE, 26 of format chunk, 8 of
// data chunk head. The RIFF size leaves out its own first 8 bytes, so 1000 bytes of samples give
// 1038 there and an image of 1046.
int BuildTempWaveImage(void** image, std::uint32_t* size, const WAVEFORMATEX* format, const void* pcm,
                       std::uint32_t pcmBytes) {
  auto* block = static_cast<std::uint8_t*>(ZD_MALLOC(static_cast<std::size_t>(pcmBytes) + 46));
  if (block == nullptr) {
    WriteLogText(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  auto put32 = [block](int at, std::uint32_t v) {
    // Stored byte by byte, low byte first as RIFF requires, whatever the machine's byte order or
    // the alignment of the field.
    for (int i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [block](int at, std::uint32_t v) {
    block[at] = static_cast<std::uint8_t>(v);
    block[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  std::memcpy(block, "RIFF", 4);
  put32(4, pcmBytes + 38);
  std::memcpy(block + 8, "WAVEfmt ", 8);
  put32(16, 18);
  put16(20, format->wFormatTag);
  put16(22, format->nChannels);
  put32(24, format->nSamplesPerSec);
  put32(28, format->nAvgBytesPerSec);
  put16(32, format->nBlockAlign);
  put16(34, format->wBitsPerSample);
  put16(36, format->cbSize);
  std::memcpy(block + 38, "data", 4);
  put32(42, pcmBytes);
  if (pcmBytes) std::memcpy(block + 46, pcm, pcmBytes);
  *image = block;
  *size = pcmBytes + 46;
  return 0;
}

// Adds one source in the next free slot; the first one also creates the ring. Type 3 decodes
// straight from the caller's stream, type 0 decodes everything now into a WAVE image, and other
// types keep a copy of the data as it came. On success closeStream tells the caller whether its
// stream is no longer needed. The source is counted only near the end, so a failure before that
// leaves the count alone.
int AddSreamSound(SoundLoadParams* params, const StreamSource* stream, int loopCount, HandleValue handle,
                  int createType, int* closeStream, HandleValue sharedStream, int asyncCall) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* r = GetSoundRecord(handle, asyncCall);
  if (r == nullptr) return -1;
  if (r->StreamSourceCount > 0) {
    PlatformSoundBuffer* ring = nullptr;
    if (r->Kind != 1) {
      WriteLogText(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    if (ClaimStreamBuffer(handle, r, &ring, 0) != 0 || IsPlatformSoundBufferPlaying(ring) == 1) {
      WriteLogText(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    if (r->StreamSourceCount >= 3) {
      WriteLogText(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  const int index = r->StreamSourceCount;
  StreamSoundSource* s = &r->StreamSources[index];
  std::memset(s, 0, sizeof *s);
  s->CreateType = createType;
  s->LoopEndSample = -1;
  stream->functions.Seek(stream->data, 0, 0);
  // Equal start and end, in both milliseconds and samples, mean the caller gave no loop range, so
  // the one in the data may be used.
  bool wantLoops = params->LoopStartMs == params->LoopEndMs && params->LoopStartSamples == params->LoopEndSamples &&
                   params->IgnoreLoopPoints == 0;
  if (createType == 3) {
    r->StreamFromFile = 1;
    if (OpenSoundDecoder(&s->Converter, stream, params->DecoderSkipMask, params->DecoderBytesPerSample,
                         params->DecoderMovieAudio) < 0) {
      WriteLogText(u"音声データのオープンに失敗しました");
      std::memset(s, 0, sizeof *s);
      return -1;
    }
    *closeStream = 0;
  } else {
    if (ReadWholeStream(stream, &s->FileImage, &s->FileImageSize) != 0) {
      WriteLogText(u"音声データの読み込みに失敗しました");
      std::memset(s, 0, sizeof *s);
      return -1;
    }
    if (createType == 0) {
      // Decoded once and held as a plain WAVE image of its own.
      MemoryStream* temp = CreateMemoryStream(s->FileImage, static_cast<std::uint32_t>(s->FileImageSize));
      SoundConverter decoder{};
      StreamSource over{GetMemoryStreamFunctions(), temp};
      WAVEFORMATEX format{};
      void* pcm = nullptr;
      std::uint32_t pcmBytes = 0;
      bool decoded = temp != nullptr &&
                     OpenSoundDecoder(&decoder, &over, params->DecoderSkipMask, params->DecoderBytesPerSample,
                                      params->DecoderMovieAudio) == 0;
      if (decoded) {
        decoded = DecodeWholeSound(&decoder, &format, &pcm, &pcmBytes) == 0;
        CloseSoundDecoder(&decoder);
      }
      if (temp) CloseMemoryStream(temp);
      // The memory stream over this image is closed just above, before its bytes go. From here on
      // only the decoded samples are needed.
      TaggedFree(s->FileImage);
      s->FileImage = nullptr;
      if (!decoded) {
        WriteLogText(u"音声データの変換に失敗しました");
        std::memset(s, 0, sizeof *s);
        return -1;
      }
      void* wave = nullptr;
      std::uint32_t waveBytes = 0;
      int built = BuildTempWaveImage(&wave, &waveBytes, &format, pcm, pcmBytes);
      // BuildTempWaveImage has copied the samples if it succeeded, so they are released in either
      // case.
      TaggedFree(pcm);
      if (built != 0) {
        std::memset(s, 0, sizeof *s);
        return -1;
      }
      s->FileImage = wave;
      s->FileImageSize = waveBytes;
    }
    if (OpenOverImage(s, params) != 0) {
      TaggedFree(s->FileImage);
      std::memset(s, 0, sizeof *s);
      WriteLogText(u"音声データのオープンに失敗しました");
      return -1;
    }
    *closeStream = 1;
  }
  if (createType != 0 && wantLoops) {
    std::int64_t start = -1, end = -1;
    GetSoundDecoderLoopPoints(&s->Converter, &start, &end);
    // Both points must be present to count. They go back to the caller through params; the
    // source's own LoopEndSample stays -1 here.
    if (start >= 0 && end >= 0) {
      params->LoopStartSamples = start;
      params->LoopEndSamples = end;
    }
  }
  WAVEFORMATEX format{};
  GetSoundDecoderFormat(&s->Converter, &format);
  if (index > 0) {
    // All sources of a handle are decoded into the same ring, so each later one must match the
    // first one's format byte for byte.
    if (std::memcmp(&format, &r->Format, sizeof format) != 0) {
      DropSource(s);
      WriteLogText(u"フォーマットの違う音声データは同時に使うことは出来ません");
      return -1;
    }
  } else {
    r->Format = format;
    // A format without a frame size or rate cannot be streamed, nor one whose ring would not
    // fit the ring's 32-bit size.
    std::uint64_t ring = RingBytes(format.nAvgBytesPerSec, format.nBlockAlign, createType == 3);
    (void)sharedStream;  // no loader of this system shares a ring
    bool made = false;
    if (format.nBlockAlign != 0 && ring != 0 && ring <= 0x7FFFFFFF) {
      made = CreateSoundHandleBuffers(&format, static_cast<std::uint32_t>(ring), 1, 1, handle, -1, asyncCall) == 0;
    } else {
      WriteLogText(u"ストリーム風サウンドバッファの作成に失敗しました\n");
    }
    if (!made) {
      // Without its ring the handle is no stream sound: the add fails and the source goes.
      DropSource(s);
      if (createType == 3) r->StreamFromFile = 0;
      return -1;
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>(ring);
    r = GetSoundRecord(handle, 1);
    r->StreamBaseHandle = -1;
    r->StreamBufferBytes = static_cast<std::int32_t>(bytes);
    r->Frequency = static_cast<std::int32_t>(format.nSamplesPerSec);
    r->StreamUserCount = 0;
    r->StreamBufferOwner.store(-1, std::memory_order_relaxed);
    r->StreamDeletePending = 0;
  }
  // A count of -1 survives the narrowing and selects the endless loop-back in AdvanceStreamSource.
  s->LoopCount = static_cast<std::int8_t>(loopCount);
  ++r->StreamSourceCount;
  std::int64_t total = 0;
  for (int i = 0; i < r->StreamSourceCount; ++i) {
    // The block size cannot be zero here: the first source was refused without one, and later
    // sources have the same format. Each source counts once, without its repeats.
    total += GetSoundDecoderTotalBytes(&r->StreamSources[i].Converter) / r->Format.nBlockAlign;
  }
  r->StreamTotalSamples = total;
  return 0;
}

int AddStreamSoundFile(SoundLoadParams* params, const WCHAR* path, int loopCount, HandleValue handle, int createType,
                       HandleValue sharedStream, int asyncCall) {
  LowLevelFile file = LowLevelFileOpen(path, 0);
  if (file == 0) {
    WriteLogFormat(u"Sound File Open Error : %s", path);
    return -1;
  }
  StreamSource source{GetFileStreamFunctions(), reinterpret_cast<void*>(file)};
  int closeStream = 0;
  if (AddSreamSound(params, &source, loopCount, handle, createType, &closeStream, sharedStream, asyncCall) != 0) {
    LowLevelFileClose(file);
    WriteLogFormat(u"Sound File Setup Error : %s", path);
    return -1;
  }
  if (closeStream) LowLevelFileClose(file);
  SoundRecord* r = GetSoundRecord(handle, 1);
  // Marks the source just added as owned. For type 3 the file stays open behind the decoder, and
  // this flag lets ReleaseStreamSources close it.
  if (r) r->StreamSourceOwned[r->StreamSourceCount - 1] = 1;
  return 0;
}

int AddStreamSoundMemory(SoundLoadParams* params, const void* image, std::int64_t size, int loopCount,
                         HandleValue handle, int createType, HandleValue sharedStream, int asyncCall) {
  // The stream keeps a copy of the image.
  if (!ZdSoundLoadFits(size)) {
    WriteLogText(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  MemoryStream* stream = CreateMemoryStream(image, static_cast<std::uint32_t>(size));
  if (stream == nullptr) {
    WriteLogText(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  StreamSource source{GetMemoryStreamFunctions(), stream};
  int closeStream = 0;
  // Type 3 would go on reading from this stream, which is closed below, so it is turned into type
  // 2, which works from its own copy.
  if (AddSreamSound(params, &source, loopCount, handle, createType == 3 ? 2 : createType, &closeStream, sharedStream,
                    asyncCall) != 0) {
    CloseMemoryStream(stream);
    WriteLogText(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  // Every memory kind copies the image, so the stream over the caller's image goes now.
  CloseMemoryStream(stream);
  SoundRecord* r = GetSoundRecord(handle, 1);
  if (r) r->StreamSourceOwned[r->StreamSourceCount - 1] = 1;
  return 0;
}

int ReleaseStreamSources(SoundRecord* r) {
  for (int i = 0; i < r->StreamSourceCount && i < 3; ++i) {
    StreamSoundSource* s = &r->StreamSources[i];
    // The stream's data and functions are saved before the decoder closes, because the file behind
    // a type 3 source is closed only afterwards.
    void* fileData = s->Converter.Stream.data;
    StreamFunctions fileFunctions = s->Converter.Stream.functions;
    if (s->Converter.Open) CloseSoundDecoder(&s->Converter);
    if (s->FileImage) TaggedFree(s->FileImage);
    s->FileImage = nullptr;
    if (r->StreamSourceOwned[i] == 1 && s->CreateType == 3 && fileData) {
      fileFunctions.Close(fileData);
    }
    if (s->MemStreamData) CloseMemoryStream(s->MemStreamData);
    s->MemStreamData = nullptr;
  }
  r->StreamSourceCount = 0;
  return 0;
}

int SetupStreamSound(HandleValue handle, int asyncCall) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* r = GetSoundRecord(handle, asyncCall);
  if (r == nullptr) return 0;
  if (r->Kind != 1) return 0;
  if (!asyncCall && IsStreamSoundPlaying(handle) == 1) return 0;
  PlatformSoundBuffer* ring = nullptr;
  // An active stream is left as it is. StopStreamSoundHandle halts the ring without clearing
  // StreamActive, so a later play resumes with the data already in the ring.
  if (ClaimStreamBuffer(handle, r, &ring, 0) != 0 || r->StreamActive) return 0;
  SetPlatformSoundBufferPosition(ring, 0);
  // Marks a ring in which nothing is written yet; RefillLocked does its first fill only on this
  // value.
  r->StreamWriteCursor = static_cast<std::uint32_t>(-800);
  r->StreamRefillLimit = static_cast<std::uint32_t>(-1);
  // Matches the ring position set above, so the next position update measures its movement from
  // the ring's start.
  r->StreamLastCursor = 0;
  r->StreamEndReached = 0;
  if (r->Format.nBlockAlign) {
    // The decode position is in bytes while the decoder seeks in samples: 176400 bytes of 4-byte
    // frames are sample 44100.
    SeekSoundDecoder(&r->StreamSources[r->StreamCurrentSource].Converter,
                     r->StreamDecodePosition / r->Format.nBlockAlign);
  }
  LockSoundType();
  // Must be set before the refill below, which does nothing for an inactive stream.
  r->StreamActive = 1;
  UnlockSoundType();
  RefillStreamSound(handle, asyncCall);
  return 0;
}

int RefillStreamSound(HandleValue handle, int asyncCall) {
  if (!IsSoundOutputReady()) return -1;
  SoundRecord* r = GetSoundRecord(handle, asyncCall);
  if (r == nullptr) return -1;
  if (r->Kind != 1) return 0;
  PlatformSoundBuffer* ring = nullptr;
  if (ClaimStreamBuffer(handle, r, &ring, 0) != 0 || !r->StreamActive) return 0;
  LockSoundType();
  // Looked up again under the lock, because the handle may have been released since the first
  // lookup.
  r = GetSoundRecord(handle, 1);
  int result = r ? RefillLocked(handle, r, ring) : -1;
  UnlockSoundType();
  return result;
}

int PrepareStreamPlay(HandleValue handle, SoundRecord* r, int playType, int fromTop, PlatformSoundBuffer** buffer) {
  PlatformSoundBuffer* ring = nullptr;
  ClaimStreamBuffer(handle, r, &ring, 1);
  if (buffer) *buffer = ring;
  // Reports 1 for a stream that plays already and is not to restart, with its ring untouched.
  if (!fromTop && IsStreamSoundPlaying(handle) == 1) return 1;
  StopStreamSoundHandle(handle, 0);
  // Types 1 and 3 differ in this bit. A switch between wrapping and not wrapping starts over only
  // if the stream has already played through once.
  if (((playType ^ r->StreamPlayType) & 2) != 0 && r->StreamPlayedThrough) ResetStreamToTop(r);
  if (fromTop == 1) {
    r->StreamPlayedThrough = 0;
    // StopStreamSoundHandle has just brought the play position up to date, so zero really means
    // the stream has not advanced and its prepared ring can be kept.
    if (r->StreamPlayPosition != 0) ResetStreamToTop(r);
  }
  // Set before the setup, whose first fill may already reach the end of a short sound, where
  // AdvanceStreamSource reads the type and the stop flag.
  r->StreamPlayType = playType;
  r->StreamStopAtEnd = 0;
  SetupStreamSound(handle, 0);
  ApplyPlaySettings(r, ring);
  return 0;
}

}  // namespace ZeDod
