// A source reader that brings the frame a seek asked for late by a movie clock of the test's:
// the read that returns it moves the clock on first, as if the reader had taken that long.
// Everything else is the real reader's. Installed as the movie players' URL reader.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/mf/MfUnknown.h"
#include "platform/mf/Mfapi.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiTable.h"

namespace zd_mf_test {

struct LateSeekClock {
  std::atomic<std::uint64_t> nowUs{1000000};
  std::atomic<std::uint64_t> lateByUs{800000};
  // Seeks made while it is clear bring their frames on time.
  std::atomic<bool> armed{true};
  // The seeks whose frames came late.
  std::atomic<int> lateFrames{0};
};

inline LateSeekClock& TheLateSeekClock() {
  static LateSeekClock clock;
  return clock;
}

class LateSeekReader final : public zd_mf::Unknown<IMFSourceReader> {
 public:
  explicit LateSeekReader(IMFSourceReader* inner) : inner_(inner) {}
  ~LateSeekReader() { inner_->Release(); }
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (ZdMfGuidEqual(id, IID_IZdMfLateFrames)) return inner_->QueryInterface(id, object);
    return Answer(id, {IID_IMFSourceReader}, object);
  }
  HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override {
    return inner_->GetCurrentMediaType(stream, type);
  }
  HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) override {
    return inner_->SetCurrentMediaType(stream, reserved, type);
  }
  HRESULT SetCurrentPosition(REFGUID format, const PROPVARIANT& position) override {
    sought_ = TheLateSeekClock().armed ? position.hVal : -1;
    return inner_->SetCurrentPosition(format, position);
  }
  HRESULT ReadSample(DWORD stream, DWORD flags, DWORD* actual, DWORD* streamFlags, LONGLONG* time,
                     IMFSample** sample) override {
    const HRESULT read = inner_->ReadSample(stream, flags, actual, streamFlags, time, sample);
    // The sought frame: the one the position lies in, or the first after it (a quarter frame
    // early counts as the frame, as the player counts it).
    if (sought_ >= 0 && SUCCEEDED(read) && sample != nullptr && *sample != nullptr && time != nullptr &&
        FrameOf(*time + FrameTime() / 4) >= FrameOf(sought_)) {
      sought_ = -1;
      LateSeekClock& clock = TheLateSeekClock();
      clock.nowUs += clock.lateByUs.load();
      ++clock.lateFrames;
    }
    return read;
  }
  HRESULT Flush(DWORD stream) override { return inner_->Flush(stream); }
  HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT* value) override {
    return inner_->GetPresentationAttribute(stream, key, value);
  }
  HRESULT GetStreamSelection(DWORD stream, BOOL* selected) override {
    return inner_->GetStreamSelection(stream, selected);
  }
  HRESULT SetStreamSelection(DWORD stream, BOOL selected) override {
    return inner_->SetStreamSelection(stream, selected);
  }

 private:
  // 100 ns a frame, from the video's frame rate.
  LONGLONG FrameTime() {
    if (frameTime_ > 0) return frameTime_;
    IMFMediaType* type = nullptr;
    UINT64 rate = 0;
    if (SUCCEEDED(inner_->GetCurrentMediaType(MF_SOURCE_READER_FIRST_VIDEO_STREAM, &type)) && type != nullptr) {
      type->GetUINT64(MF_MT_FRAME_RATE, &rate);
      type->Release();
    }
    const LONGLONG numerator = static_cast<LONGLONG>(rate >> 32), denominator = static_cast<LONGLONG>(rate & 0xFFFFFFFF);
    frameTime_ = numerator > 0 && denominator > 0 ? denominator * 10000000 / numerator : 1;
    return frameTime_;
  }
  LONGLONG FrameOf(LONGLONG time) { return time / FrameTime(); }

  IMFSourceReader* inner_;
  LONGLONG frameTime_ = 0;
  LONGLONG sought_ = -1;  // the position of the seek whose frame is still to come, 100 ns
};

// The movie players' URL reader made a late one; the clock the movies run on is the late clock.
inline void UseLateSeekReaders() {
  ZeDod::WinApiTable.MFCreateSourceReaderFromURLFunc = [](LPCWSTR url, IMFAttributes* attributes,
                                                          IMFSourceReader** reader) {
    const HRESULT made = MFCreateSourceReaderFromURL(url, attributes, reader);
    if (SUCCEEDED(made)) *reader = new LateSeekReader(*reader);
    return made;
  };
}

inline std::uint64_t LateSeekClockNow() { return TheLateSeekClock().nowUs.load(); }

}  // namespace zd_mf_test
