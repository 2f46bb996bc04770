// The sound device under the shapes the WASAPI output expects: a mix format, a device
// period, a render buffer of a fixed number of frames whose padding (frames written and not
// yet played) the renderer tops up, and a flag raised when the default device changes.
// Kinds: SDL2 (float32 stereo at the device rate), null (paced by the clock, silent), manual
// (a test pumps frames and reads them back) and a decorator that copies every rendered frame
// into a WAVE file. The setting ZD_AUDIO_SINK ("sdl", "null", "manual"; default "sdl") picks
// the kind, ZD_AUDIO_WAV names a file to copy into; SetAudioSinkSetting overrides both.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioFormat.h"

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // false when the device cannot be opened.
  virtual bool Open() = 0;
  virtual void Close() {}
  virtual WAVEFORMATEXTENSIBLE MixFormat() const = 0;
  // Periods in 100 ns units.
  virtual void DevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) const;
  // Sets the render buffer for the format's block size; false for a format it cannot play.
  virtual bool Configure(std::uint32_t bufferFrames);
  std::uint32_t BufferFrames() const { return bufferFrames_; }
  // Frames written and not yet played.
  virtual std::uint32_t Padding() = 0;
  // Padding as the renderer reads it before a write. Only the writer adds frames, so until
  // the next write the figure can only have fallen: GetBuffer checks its room against it
  // instead of asking the device again.
  std::uint32_t ReadPadding();
  // The render buffer for n frames (null when n exceeds the free room), then its release.
  BYTE* GetBuffer(std::uint32_t frames);
  void ReleaseBuffer(std::uint32_t frames, DWORD flags);
  virtual void Start() {}
  virtual void Stop() {}
  // Frames played since the start, the clock of the stream.
  virtual std::uint64_t PlayedFrames() = 0;
  virtual bool IsManual() const { return false; }
  // Called by the renderer for every block it gives back (the WAVE copy hooks in here).
  virtual void Deliver(const BYTE* data, std::uint32_t frames) = 0;

  std::atomic<int> DeviceChanged{0};

 protected:
  std::uint32_t bufferFrames_ = 0;
  std::vector<BYTE> staging_;
  std::uint32_t paddingRead_ = 0;
  bool paddingReadValid_ = false;
};

// A sink whose blocks a test pulls: Pump asks the renderer (the callback the WASAPI output
// installs) for n frames and keeps what it wrote.
class ManualAudioSink : public AudioSink {
 public:
  explicit ManualAudioSink(WAVEFORMATEXTENSIBLE format) : format_(format) {}
  bool Open() override { return true; }
  WAVEFORMATEXTENSIBLE MixFormat() const override { return format_; }
  std::uint32_t Padding() override;
  // Read by the sound thread's clock while a test's thread pumps.
  std::uint64_t PlayedFrames() override { return played_.load(std::memory_order_relaxed); }
  bool IsManual() const override { return true; }
  void Deliver(const BYTE* data, std::uint32_t frames) override;
  // Renders up to n frames (at most the buffer size) through the renderer; the frames
  // written so far stay in Captured().
  std::uint32_t Pump(std::uint32_t frames);
  std::vector<BYTE>& Captured() { return captured_; }
  void SetRenderer(std::function<void()> renderer) { renderer_ = std::move(renderer); }

 private:
  WAVEFORMATEXTENSIBLE format_;
  std::atomic<std::uint32_t> request_{0};
  std::atomic<std::uint64_t> played_{0};
  std::vector<BYTE> captured_;
  std::function<void()> renderer_;
};

// Copies every block into a WAVE file (the 46-byte header form), then hands it on.
class WavFileAudioSink : public AudioSink {
 public:
  WavFileAudioSink(std::unique_ptr<AudioSink> inner, std::string path);
  ~WavFileAudioSink() override;
  bool Open() override;
  void Close() override;
  WAVEFORMATEXTENSIBLE MixFormat() const override { return inner_->MixFormat(); }
  void DevicePeriod(std::int64_t* d, std::int64_t* m) const override { inner_->DevicePeriod(d, m); }
  bool Configure(std::uint32_t bufferFrames) override;
  std::uint32_t Padding() override { return inner_->Padding(); }
  void Start() override { inner_->Start(); }
  void Stop() override { inner_->Stop(); }
  std::uint64_t PlayedFrames() override { return inner_->PlayedFrames(); }
  bool IsManual() const override { return inner_->IsManual(); }
  void Deliver(const BYTE* data, std::uint32_t frames) override;
  AudioSink* Inner() { return inner_.get(); }

 private:
  void FinishFile();
  std::unique_ptr<AudioSink> inner_;
  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint32_t dataBytes_ = 0;
  bool innerOpen_ = false;
};

// The sink the setting names (a WAVE-copy around it when a file is named); null for an
// unknown kind.
std::unique_ptr<AudioSink> CreateAudioSink();
// "sdl", "null" or "manual", and a WAVE file path or empty; null texts fall back to the
// environment. Tests set the manual sink's format with SetManualAudioSinkFormat.
void SetAudioSinkSetting(const char* kind, const char* wavPath);
void SetManualAudioSinkFormat(const WAVEFORMATEXTENSIBLE& format);
// The manual sink that is open now (null when none is).
ManualAudioSink* CurrentManualAudioSink();
void SetCurrentManualAudioSink(ManualAudioSink* sink);
// Makes SDL audio refuse to open (as a machine without a sound device), for tests.
void SetSdlAudioRefused(bool refused);
// The rate of the SDL output device we hold open, 0 when none is open (or SDL is refused).
int OpenSdlOutputRate();
// The device buffer, in frames, the SDL sink asks SDL for at `rate` (a program feeding SDL
// the same way opens its device alike).
int SdlSinkDeviceSamples(int rate);
// How often the SDL output's queue had run dry when the next block came, since the device
// was last opened (each time the device played silence it was not given).
std::uint64_t SdlAudioUnderruns();
