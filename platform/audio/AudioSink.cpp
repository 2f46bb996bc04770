#include "platform/audio/AudioSink.h"
#include "platform/base/LoadedLibraries.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio/AlsaMessages.h"

WAVEFORMATEXTENSIBLE MakeStereoFormat(DWORD rate, WORD bits, bool isFloat) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(2 * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  f.Format.cbSize = 22;
  f.wValidBitsPerSample = bits;
  f.dwChannelMask = 3;
  f.SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

void AudioSink::DevicePeriod(std::int64_t* defaultPeriod, std::int64_t* minimumPeriod) const {
  // 10 ms and 3 ms, the usual shared-mode periods.
  if (defaultPeriod) *defaultPeriod = 100000;
  if (minimumPeriod) *minimumPeriod = 30000;
}

bool AudioSink::Configure(std::uint32_t bufferFrames) {
  bufferFrames_ = bufferFrames;
  staging_.assign(static_cast<std::size_t>(bufferFrames) * MixFormat().Format.nBlockAlign, 0);
  return bufferFrames > 0;
}

std::uint32_t AudioSink::ReadPadding() {
  paddingRead_ = Padding();
  paddingReadValid_ = true;
  return paddingRead_;
}

BYTE* AudioSink::GetBuffer(std::uint32_t frames) {
  const std::uint32_t padding = paddingReadValid_ ? paddingRead_ : Padding();
  if (frames > bufferFrames_ || frames > bufferFrames_ - padding) return nullptr;
  return staging_.data();
}

void AudioSink::ReleaseBuffer(std::uint32_t frames, DWORD flags) {
  paddingReadValid_ = false;
  if (frames > bufferFrames_) return;
  if (flags & 2) std::memset(staging_.data(), 0, static_cast<std::size_t>(frames) * MixFormat().Format.nBlockAlign);
  Deliver(staging_.data(), frames);
}

// ---------------------------------------------------------------- manual

std::uint32_t ManualAudioSink::Padding() {
  // Outside a pump the buffer counts as full, so a renderer writes only what a pump asks.
  const std::uint32_t request = request_.load(std::memory_order_relaxed);
  return request >= bufferFrames_ ? 0 : bufferFrames_ - request;
}

void ManualAudioSink::Deliver(const BYTE* data, std::uint32_t frames) {
  captured_.insert(captured_.end(), data, data + static_cast<std::size_t>(frames) * format_.Format.nBlockAlign);
  // Only the pumping thread writes; the sound thread reads the clock beside it.
  played_.store(played_.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
  const std::uint32_t request = request_.load(std::memory_order_relaxed);
  request_.store(frames >= request ? 0 : request - frames, std::memory_order_relaxed);
}

std::uint32_t ManualAudioSink::Pump(std::uint32_t frames) {
  std::uint32_t done = 0;
  while (done < frames && renderer_) {
    std::uint32_t step = frames - done;
    if (step > bufferFrames_) step = bufferFrames_;
    request_.store(step, std::memory_order_relaxed);
    const std::uint64_t before = played_.load(std::memory_order_relaxed);
    renderer_();
    request_.store(0, std::memory_order_relaxed);
    const std::uint64_t after = played_.load(std::memory_order_relaxed);
    if (after == before) break;
    done += static_cast<std::uint32_t>(after - before);
  }
  return done;
}

// ---------------------------------------------------------------- null

namespace {

class NullAudioSink : public AudioSink {
 public:
  bool Open() override { return true; }
  WAVEFORMATEXTENSIBLE MixFormat() const override { return MakeStereoFormat(48000, 32, true); }
  // The render thread writes and asks for the padding while the owner's thread starts and
  // stops the sink and reads the clock: the start time is published by the running flag.
  void Start() override {
    start_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
  }
  void Stop() override { running_.store(false, std::memory_order_release); }
  std::uint64_t PlayedFrames() override {
    // One reading of the frames written: the figure played never passes it, and the later
    // reading Padding subtracts it from can only be larger.
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (!running_.load(std::memory_order_acquire)) return written;
    const std::chrono::steady_clock::time_point start{
        std::chrono::steady_clock::duration{start_.load(std::memory_order_relaxed)}};
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::uint64_t frames = static_cast<std::uint64_t>(us.count()) * 48000 / 1000000;
    return frames < written ? frames : written;
  }
  std::uint32_t Padding() override {
    std::uint64_t played = PlayedFrames();
    std::uint64_t queued = written_.load(std::memory_order_relaxed) - played;
    return queued > bufferFrames_ ? bufferFrames_ : static_cast<std::uint32_t>(queued);
  }
  void Deliver(const BYTE*, std::uint32_t frames) override { written_.fetch_add(frames, std::memory_order_relaxed); }

 private:
  std::atomic<std::chrono::steady_clock::rep> start_{0};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> written_{0};
};

// ---------------------------------------------------------------- SDL2

std::atomic<bool> sdlRefused{false};
// The rate of the output device an SdlAudioSink holds open (0: none). Drivers with only a
// default device (SDL's dummy and disk drivers) refuse a second open, so a capability probe
// made while the output plays asks this instead of failing.
std::atomic<int> sdlOpenRate{0};
std::atomic<std::uint64_t> sdlUnderruns{0};

// After an open that found no device the audio subsystem is kept rather than shut: SDL's ALSA
// back end stops its device-watch thread only at that thread's next 100 ms tick, so shutting it
// there cost every start on a machine without sound a tenth of a second, and the DirectSound
// probe that follows at once started the subsystem again. The kept reference goes with the
// next open that finds a device (or with the process).
std::mutex parkedMutex;
bool audioParked = false;

// Called with one subsystem reference of the caller's to let go.
void LetGoOfAudio(bool opened) {
  std::lock_guard lock(parkedMutex);
  if (!opened && !audioParked) {
    audioParked = true;
    return;
  }
  if (opened && audioParked) {
    audioParked = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (!opened) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

class SdlAudioSink : public AudioSink {
 public:
  ~SdlAudioSink() override { Close(); }
  bool Open() override {
    if (sdlRefused) return false;
    ZdRouteAlsaMessagesToDebugOutput();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      ZdReportNoSoundDevice();
      return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    SDL_AudioSpec info{};
    if (SDL_GetDefaultAudioInfo(nullptr, &info, 0) == 0 && info.freq > 0) want.freq = info.freq;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(SdlSinkDeviceSamples(want.freq));
    want.callback = nullptr;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
      subsystem_ = false;
      ZdKeepThreadLocalLibrariesLoaded();
      LetGoOfAudio(false);
      // A driver with one device (SDL's dummy, a card without a mixer) refuses a second open
      // while our output holds it, as the DirectSound probe's: that device is there and plays.
      if (sdlOpenRate.load() == 0) ZdReportNoSoundDevice();
      return false;
    }
    LetGoOfAudio(true);
    rate_ = static_cast<DWORD>(have.freq);
    sdlOpenRate = have.freq;
    sdlUnderruns = 0;
    return true;
  }
  void Close() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
      sdlOpenRate = 0;
    }
    device_ = 0;
    if (subsystem_) {
      ZdKeepThreadLocalLibrariesLoaded();  // the audio back end's libraries unload here
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    subsystem_ = false;
  }
  WAVEFORMATEXTENSIBLE MixFormat() const override { return MakeStereoFormat(rate_, 32, true); }
  void Start() override {
    if (device_) SDL_PauseAudioDevice(device_, 0);
  }
  void Stop() override {
    if (device_) SDL_PauseAudioDevice(device_, 1);
  }
  std::uint32_t Padding() override {
    std::uint32_t queued = device_ ? SDL_GetQueuedAudioSize(device_) / 8 : 0;
    queuedSeen_ = queued;
    queuedSeenValid_ = true;
    return queued > bufferFrames_ ? bufferFrames_ : queued;
  }
  std::uint64_t PlayedFrames() override {
    std::uint32_t queued = device_ ? SDL_GetQueuedAudioSize(device_) / 8 : 0;
    return written_ > queued ? written_ - queued : 0;
  }
  void Deliver(const BYTE* data, std::uint32_t frames) override {
    // A queue that had run dry when the renderer looked before this block: the device played
    // silence meanwhile. (The renderer's own look is the one taken, so a round asks SDL, and
    // takes the device's lock, twice, as any loop that feeds a queue must.)
    const std::uint32_t queued =
        queuedSeenValid_ ? queuedSeen_ : (device_ ? SDL_GetQueuedAudioSize(device_) / 8 : 0);
    queuedSeenValid_ = false;
    if (device_ && written_ > 0 && queued == 0) ++sdlUnderruns;
    if (device_ && frames) SDL_QueueAudio(device_, data, frames * 8);
    written_ += frames;
  }

 private:
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  DWORD rate_ = 48000;
  std::uint64_t written_ = 0;
  std::uint32_t queuedSeen_ = 0;  // the queue at the renderer's last look, for Deliver
  bool queuedSeenValid_ = false;
};

std::mutex settingMutex;
std::string kindSetting;
std::string wavSetting;
bool settingGiven = false;
WAVEFORMATEXTENSIBLE manualFormat = MakeStereoFormat(44100, 16, false);
std::atomic<ManualAudioSink*> currentManual{nullptr};

}  // namespace

void SetSdlAudioRefused(bool refused) { sdlRefused = refused; }
int OpenSdlOutputRate() { return sdlRefused ? 0 : sdlOpenRate.load(); }
// One 10 ms device period, as the shared-mode engine takes it from the endpoint buffer each
// pass: the two-period render buffer then holds two whole passes. (A power of two such as 512
// frames at 48 kHz takes more than a period a pass, and SDL's clock-paced drivers, which wait
// the whole milliseconds of a pass, then run 6.7 % fast.)
int SdlSinkDeviceSamples(int rate) { return rate / 100 > 64 ? rate / 100 : 64; }
std::uint64_t SdlAudioUnderruns() { return sdlUnderruns.load(); }

// ---------------------------------------------------------------- WAVE copy

WavFileAudioSink::WavFileAudioSink(std::unique_ptr<AudioSink> inner, std::string path)
    : inner_(std::move(inner)), path_(std::move(path)) {}

WavFileAudioSink::~WavFileAudioSink() { Close(); }

bool WavFileAudioSink::Open() {
  if (!inner_->Open()) return false;
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) {
    inner_->Close();
    return false;
  }
  static const BYTE header[46] = {};
  std::fwrite(header, 1, sizeof header, file_);
  dataBytes_ = 0;
  innerOpen_ = true;
  return true;
}

bool WavFileAudioSink::Configure(std::uint32_t bufferFrames) {
  AudioSink::Configure(bufferFrames);
  return inner_->Configure(bufferFrames);
}

void WavFileAudioSink::Deliver(const BYTE* data, std::uint32_t frames) {
  std::uint32_t bytes = frames * MixFormat().Format.nBlockAlign;
  if (file_ && bytes) {
    std::fwrite(data, 1, bytes, file_);
    dataBytes_ += bytes;
  }
  inner_->Deliver(data, frames);
}

static void PutLe(BYTE* p, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

void WavFileAudioSink::FinishFile() {
  if (file_ == nullptr) return;
  WAVEFORMATEXTENSIBLE f = MixFormat();
  BYTE h[46];
  std::memcpy(h, "RIFF", 4);
  PutLe(h + 4, dataBytes_ + 38, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 18, 4);
  bool isFloat = SameGuid(f.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
  PutLe(h + 20, isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM, 2);
  PutLe(h + 22, f.Format.nChannels, 2);
  PutLe(h + 24, f.Format.nSamplesPerSec, 4);
  PutLe(h + 28, f.Format.nAvgBytesPerSec, 4);
  PutLe(h + 32, f.Format.nBlockAlign, 2);
  PutLe(h + 34, f.Format.wBitsPerSample, 2);
  PutLe(h + 36, 0, 2);
  std::memcpy(h + 38, "data", 4);
  PutLe(h + 42, dataBytes_, 4);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  std::fclose(file_);
  file_ = nullptr;
}

void WavFileAudioSink::Close() {
  FinishFile();
  // The end closes the copy and then the destructor closes it again: the inner device is
  // closed once, on the first of them.
  if (inner_ && innerOpen_) inner_->Close();
  innerOpen_ = false;
}

// ---------------------------------------------------------------- selection

void SetAudioSinkSetting(const char* kind, const char* wavPath) {
  std::lock_guard<std::mutex> guard(settingMutex);
  settingGiven = kind != nullptr;
  kindSetting = kind ? kind : "";
  wavSetting = wavPath ? wavPath : "";
}

void SetManualAudioSinkFormat(const WAVEFORMATEXTENSIBLE& format) {
  std::lock_guard<std::mutex> guard(settingMutex);
  manualFormat = format;
}

ManualAudioSink* CurrentManualAudioSink() { return currentManual.load(); }
void SetCurrentManualAudioSink(ManualAudioSink* sink) { currentManual = sink; }

std::unique_ptr<AudioSink> CreateAudioSink() {
  std::string kind, wav;
  WAVEFORMATEXTENSIBLE format;
  {
    std::lock_guard<std::mutex> guard(settingMutex);
    if (settingGiven) {
      kind = kindSetting;
      wav = wavSetting;
    } else {
      const char* k = std::getenv("ZD_AUDIO_SINK");
      const char* w = std::getenv("ZD_AUDIO_WAV");
      kind = k ? k : "";
      wav = w ? w : "";
    }
    format = manualFormat;
  }
  std::unique_ptr<AudioSink> sink;
  if (kind.empty() || kind == "sdl") {
    sink = std::make_unique<SdlAudioSink>();
  } else if (kind == "null") {
    sink = std::make_unique<NullAudioSink>();
  } else if (kind == "manual") {
    sink = std::make_unique<ManualAudioSink>(format);
  } else {
    return nullptr;
  }
  if (!wav.empty()) sink = std::make_unique<WavFileAudioSink>(std::move(sink), wav);
  return sink;
}
