#include "ZeDodSource/Windows/ZdMovieWin/MovieDecodeThread.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

namespace {

// The ring's frames take at most this many bytes (at least one frame is always kept): a few
// frames of a 4K movie, one of the largest pictures.
constexpr std::size_t kRingBytes = 48u << 20;
constexpr std::size_t kMostFrames = 4;

// A frame due for more than this many frame times gives way to any newer one: the decoder
// leaves it out when nothing refers to it, a copy replaces it, the update passes it by.
constexpr int kLateFrames = 2;

// A thread this many frames or more behind the wanted frame asks the reader for the keyframe at
// or before it, and goes there when it lies further than this past the next frame to read: the
// frames up to it would all come late, and a few may be under way on the decoder's own threads.
constexpr int kJumpFrames = 8;

// The I420 (or I444) layout of a locked sample: the first of the decoders' alignments whose
// planes fit the buffer. Pitches and row counts of Y and of each chroma plane, or false.
bool FindPlaneLayout(DWORD length, int width, int height, bool fullChroma, int* yPitch, int* yRows, int* cPitch,
                     int* cRows) {
  static const int kAlign[5][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
  const auto up = [](int v, int a) { return (v + a - 1) / a * a; };
  for (const auto& a : kAlign) {
    const int yp = up(width, a[0]), yr = up(height, a[1]);
    const int cp = fullChroma ? yp : up(width / 2, a[2]), cr = fullChroma ? yr : up(height / 2, a[3]);
    const std::uint64_t need = static_cast<std::uint64_t>(yp) * yr + 2ull * static_cast<std::uint64_t>(cp) * cr;
    if (need <= length) {
      *yPitch = yp, *yRows = yr, *cPitch = cp, *cRows = cr;
      return true;
    }
  }
  return false;
}

}  // namespace

void ReadReaderColour(IMFSourceReader* reader, bool* fullRange, bool* bt709) {
  *fullRange = false;
  *bt709 = false;
  IMFMediaType* type = nullptr;
  if (FAILED(reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type)) || type == nullptr) return;
  UINT32 range = 0, matrix = 0;
  *fullRange = SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, &range)) && range == MFNominalRange_0_255;
  *bt709 = SUCCEEDED(type->GetUINT32(MF_MT_YUV_MATRIX, &matrix)) && matrix == MFVideoTransferMatrix_BT709;
  type->Release();
}

MovieDecodeThread::MovieDecodeThread(const MovieDecodeLayout& layout)
    : layout_(layout), fullRange_(layout.FullRange), bt709_(layout.Bt709) {
  const std::size_t bytes = static_cast<std::size_t>(layout.YPitch) * layout.YHeight +
                            static_cast<std::size_t>(layout.UVPitch) * layout.UVHeight;
  depth_ = std::clamp<std::size_t>(bytes > 0 ? kRingBytes / bytes : 1, 1, kMostFrames);
}

MovieDecodeThread::~MovieDecodeThread() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (late_ != nullptr) late_->Release();
  for (Slot& s : ready_) std::free(s.Y), std::free(s.UV);
  for (Slot& s : free_) std::free(s.Y), std::free(s.UV);
}

bool MovieDecodeThread::Start() {
  for (std::size_t i = 0; i < depth_; ++i) {
    Slot slot;
    slot.Y = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(layout_.YPitch) * layout_.YHeight));
    slot.UV = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(layout_.UVPitch) * layout_.UVHeight));
    free_.push_back(slot);
    if (slot.Y == nullptr || slot.UV == nullptr) return false;
  }
  void* late = nullptr;
  if (SUCCEEDED(layout_.Reader->QueryInterface(IID_IZdMfLateFrames, &late))) late_ = static_cast<IZdMfLateFrames*>(late);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    return false;
  }
  return true;
}

void MovieDecodeThread::FreeFrontLocked() {
  free_.push_back(ready_.front());
  ready_.pop_front();
}

// The newest frame at or before the wanted one is kept: it is the one to show while the next is
// not ready.
void MovieDecodeThread::DropStaleLocked() {
  while (ready_.size() >= 2 && ready_[1].Info.Frame <= want_) FreeFrontLocked();
}

void MovieDecodeThread::Want(int frame) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (frame <= want_) return;
    want_ = frame;
    DropStaleLocked();
  }
  changed_.notify_all();
}

void MovieDecodeThread::Seek(int frame, std::int64_t position) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    seekPosted_ = true;
    seekPosition_ = position;
    ++epoch_;
    ended_ = false;
    seekFrame_ = frame;
    lastRead_ = -1;
    readerAt_ = 0;
    taken_ = -1;
    want_ = frame;
    while (!ready_.empty()) FreeFrontLocked();
  }
  changed_.notify_all();
}

bool MovieDecodeThread::Take(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    bool freed = false;
    while (!ready_.empty() && ready_.front().Info.Frame < want_) FreeFrontLocked(), freed = true;
    if (!ready_.empty()) break;
    if (ended_ && !seekPosted_) return false;
    // The slots given back are room for the thread, which may rest on a full ring: it is told
    // before this waits for it.
    if (freed) changed_.notify_all();
    changed_.wait(hold);
  }
  HandOutLocked(y, uv, frame);
  hold.unlock();
  changed_.notify_all();
  return true;
}

bool MovieDecodeThread::TakeDue(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    DropStaleLocked();
    if (ready_.empty()) return false;
    // None is due yet: the frame shown stays, unless it is due for more than two frame times.
    if (ready_.front().Info.Frame > want_ && taken_ + kLateFrames >= want_) return false;
    HandOutLocked(y, uv, frame);
  }
  changed_.notify_all();
  return true;
}

void MovieDecodeThread::HandOutLocked(std::uint8_t** y, std::uint8_t** uv, MovieDecodedFrame* frame) {
  std::swap(ready_.front().Y, *y);
  std::swap(ready_.front().UV, *uv);
  *frame = ready_.front().Info;
  taken_ = frame->Frame;
  FreeFrontLocked();
}

// Frames before a seek's are never shown. A late frame is copied when the main thread has
// nothing newer than what it shows waiting, or when what waits is due for more than two frame
// times (the copy replaces it): else the update would show the waiting one, which is due recently
// enough, and the copy is saved.
bool MovieDecodeThread::DropReadLocked(int frame) const {
  if (frame < seekFrame_) return true;
  if (frame >= want_ || ready_.empty()) return false;
  return ready_.back().Info.Frame + kLateFrames >= want_;
}

bool MovieDecodeThread::HasReady(int frame) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (ended_ && !seekPosted_) return true;
  for (const Slot& s : ready_)
    if (s.Info.Frame >= frame) return true;
  return false;
}

std::int64_t MovieDecodeThread::CopiedFrames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return copied_;
}

std::int64_t MovieDecodeThread::DroppedFrames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return dropped_;
}

std::int64_t MovieDecodeThread::BehindReads() const {
  std::lock_guard<std::mutex> hold(lock_);
  return behindReads_;
}

std::int64_t MovieDecodeThread::KeyframeJumps() const {
  std::lock_guard<std::mutex> hold(lock_);
  return jumps_;
}

bool MovieDecodeThread::Resting() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Woken for work it has not taken up yet, it counts as busy.
  return resting_ && !quit_ && !seekPosted_ && (ended_ || ready_.size() >= depth_ || free_.empty());
}

// The frame index of a sample time: a quarter frame early counts as the frame.
int MovieDecodeThread::FrameOfSampleTime(std::int64_t time) const {
  const std::int64_t shifted = time + layout_.FrameTime / 4;
  if (shifted <= 0) return 0;
  const std::uint64_t rate = (static_cast<std::uint64_t>(layout_.RateNumerator) * 4096) / layout_.RateDenominator;
  std::uint32_t product[4], quotient[2];
  Mul64To128(static_cast<std::uint64_t>(shifted), rate, product);
  Div128By64(product, 10000000ull * 4096, quotient);
  return static_cast<int>(quotient[0]);
}

std::int64_t MovieDecodeThread::FirstTimeOfFrame(int frame) const {
  std::uint32_t product[4], quotient[2];
  Mul64To128(static_cast<std::uint64_t>(frame), static_cast<std::uint64_t>(layout_.RateDenominator) * 10000000ull,
             product);
  Div128By64(product, layout_.RateNumerator, quotient);
  const auto start = static_cast<std::int64_t>((static_cast<std::uint64_t>(quotient[1]) << 32) | quotient[0]);
  return start - layout_.FrameTime / 4;
}

void MovieDecodeThread::ReadColour() { ReadReaderColour(layout_.Reader, &fullRange_, &bt709_); }

int MovieDecodeThread::JumpToKeyframe(int wanted, int next) {
  LONGLONG key = -1;
  const std::int64_t wantedTime = FirstTimeOfFrame(wanted) + layout_.FrameTime / 4;
  if (late_->GetKeyframeBefore(wantedTime, &key) != S_OK || key < 0) return -1;
  const int keyFrame = FrameOfSampleTime(key);
  // The frames up to a keyframe close by are decoded (or under way on the decoder's threads)
  // sooner than the reader moves.
  if (keyFrame <= next + kJumpFrames) return -1;
  PROPVARIANT position{};
  position.vt = VT_I8;
  position.hVal = key;
  return SUCCEEDED(layout_.Reader->SetCurrentPosition(GUID{}, position)) ? keyFrame : -2;
}

bool MovieDecodeThread::CopySample(IMFSample* sample, Slot& slot) {
  const MovieDecodeLayout& l = layout_;
  IMFMediaBuffer* buffer = nullptr;
  if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || buffer == nullptr) return false;
  BYTE* data = nullptr;
  DWORD maxLength = 0, length = 0;
  if (FAILED(buffer->Lock(&data, &maxLength, &length))) {
    buffer->Release();
    return false;
  }
  int yPitch = 0, yRows = 0, cPitch = 0, cRows = 0;
  const bool found = FindPlaneLayout(length, l.YWidth, l.YHeight, l.FullChroma, &yPitch, &yRows, &cPitch, &cRows);
  if (found) {
    if (yPitch == l.YPitch) {
      std::memcpy(slot.Y, data, static_cast<std::size_t>(yPitch) * l.YHeight);
    } else {
      for (int y = 0; y < l.YHeight; ++y)
        std::memcpy(slot.Y + static_cast<std::size_t>(y) * l.YPitch, data + static_cast<std::size_t>(y) * yPitch,
                    static_cast<std::size_t>(l.YWidth));
    }
    const BYTE* u = data + static_cast<std::size_t>(yPitch) * yRows;
    const BYTE* v = u + static_cast<std::size_t>(cPitch) * cRows;
    for (int y = 0; y < l.UVHeight; ++y) {
      std::uint8_t* out = slot.UV + static_cast<std::size_t>(y) * l.UVPitch;
      const BYTE* ur = u + static_cast<std::size_t>(y) * cPitch;
      const BYTE* vr = v + static_cast<std::size_t>(y) * cPitch;
      for (int x = 0; x < l.UVWidth; ++x) out[x * 2] = ur[x], out[x * 2 + 1] = vr[x];
    }
  }
  buffer->Unlock();
  buffer->Release();
  return found;
}

void MovieDecodeThread::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!quit_) {
    if (seekPosted_) {
      seekPosted_ = false;
      const std::uint64_t epoch = epoch_;
      PROPVARIANT position{};
      position.vt = VT_I8;
      position.hVal = seekPosition_;
      hold.unlock();
      const HRESULT moved = layout_.Reader->SetCurrentPosition(GUID{}, position);
      hold.lock();
      if (FAILED(moved) && epoch == epoch_) ended_ = true;
      if (epoch == epoch_) readerAt_ = seekFrame_;
      changed_.notify_all();
      continue;
    }
    if (ended_ || ready_.size() >= depth_ || free_.empty()) {
      resting_ = true;
      changed_.wait(hold);
      resting_ = false;
      continue;
    }
    const std::uint64_t epoch = epoch_;
    const int wanted = want_, next = std::max(lastRead_ + 1, readerAt_);
    // A keyframe interval or more behind the clock (a machine that held the thread for
    // seconds): the reader goes to the keyframe at or before the wanted frame rather than
    // decode every frame between, all of which would come late.
    if (late_ != nullptr && wanted - next > kJumpFrames) {
      hold.unlock();
      const int key = JumpToKeyframe(wanted, next);
      hold.lock();
      if (key >= 0 && epoch == epoch_) {
        ++jumps_;
        readerAt_ = key;
      } else if (key == -2 && epoch == epoch_) {
        ended_ = true;
      }
      if (key != -1) continue;
    }
    // The frames due for more than two frame times by the clock now (later still when they come
    // out of the decoder), of which the reader leaves out those nothing refers to.
    const int lateBefore = want_ - kLateFrames;
    const std::int64_t dropBefore = lateBefore > 0 && lastRead_ + 1 < lateBefore ? FirstTimeOfFrame(lateBefore) : -1;
    if (dropBefore >= 0) ++behindReads_;
    hold.unlock();
    if (late_ != nullptr) late_->SetDropBefore(dropBefore);
    DWORD flags = 0, actual = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    HRESULT read = E_FAIL;
    // A stream tick brings no sample: read on.
    do {
      if (sample != nullptr) sample->Release();
      sample = nullptr;
      flags = 0;
      read = layout_.Reader->ReadSample(MF_SOURCE_READER_FIRST_VIDEO_STREAM, 0, &actual, &flags, &time, &sample);
    } while (SUCCEEDED(read) && (flags & MF_SOURCE_READERF_STREAMTICK) != 0 && sample == nullptr);
    const bool failed = FAILED(read) || sample == nullptr ||
                        (flags & (MF_SOURCE_READERF_ENDOFSTREAM | MF_SOURCE_READERF_ERROR)) != 0;
    // A frame of another range or matrix comes with a new type, which holds from it on.
    if (!failed && (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) ReadColour();
    const int frame = failed ? -1 : FrameOfSampleTime(time);
    hold.lock();
    if (epoch != epoch_ || failed) {
      // Read before a seek, or the end of the stream (or its failure) for this run.
      if (epoch == epoch_) ended_ = true;
      hold.unlock();
      if (sample != nullptr) sample->Release();
      hold.lock();
      changed_.notify_all();
      continue;
    }
    lastRead_ = frame;
    if (DropReadLocked(frame)) {
      // Before a seek's frame, or late while a frame due recently enough waits: never copied.
      ++dropped_;
      hold.unlock();
      sample->Release();
      hold.lock();
      continue;
    }
    Slot slot = free_.back();
    free_.pop_back();
    hold.unlock();
    const bool copied = CopySample(sample, slot);
    sample->Release();
    slot.Info.Frame = frame;
    slot.Info.Time = time;
    slot.Info.FullRange = fullRange_;
    slot.Info.Bt709 = bt709_;
    hold.lock();
    if (epoch != epoch_ || !copied) {
      if (!copied && epoch == epoch_) ended_ = true;
      free_.push_back(slot);
    } else {
      ++copied_;
      ready_.push_back(slot);
      // A late frame copied replaces the one waiting before it.
      DropStaleLocked();
    }
    changed_.notify_all();
  }
}

}  // namespace ZeDod
