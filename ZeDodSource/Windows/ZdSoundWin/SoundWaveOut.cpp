// The MME waveOut output: two buffers of a thirtieth of a second in flight, each refilled by
// the own mixer when the device hands it back. This platform has no wave device (waveOutOpen
// answers MMSYSERR_NODRIVER), so the start fails and the output choice goes on.
#include <cstring>

#include "ZeDodSource/Windows/ZdSoundWin/SoundOutputExtras.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

// Plays the library's own mix through a waveOut device. StartWaveOutOutput fixes the format and
// buffer length, readies the mixer, opens the device, then prepares, fills and queues two headers
// that share one memory block. From then on WaveOutDoneCallback keeps the sound going: each header
// the device returns is mixed anew and queued again. EndWaveOutOutput raises StopFlag to break
// that cycle before it closes the device and frees the block. The start, the callback and the end
// all work on this one record.
WaveOutOutputRecord WaveOutOutput;

namespace {

constexpr UINT HeaderSize = sizeof(WAVEHDR);

// Prepare, unprepare and write share this signature. An entry missing from the function table
// answers as an error, so callers need no null test of their own.
MMRESULT CallWaveOut(MMRESULT (*function)(HWAVEOUT, WAVEHDR*, UINT), WAVEHDR* header) {
  return function ? function(WaveOutOutput.Device, header, HeaderSize) : MMSYSERR_INVALHANDLE;
}

// Resets the device, unprepares the first `prepared` headers and closes it.
void CloseDevice(int prepared) {
  // The reset hands queued buffers back; a header still in the queue could not be unprepared, nor
  // the device closed.
  if (WinApiTable.waveOutResetFunc) WinApiTable.waveOutResetFunc(WaveOutOutput.Device);
  for (int i = 0; i < prepared; ++i) CallWaveOut(WinApiTable.waveOutUnprepareHeaderFunc, &WaveOutOutput.Headers[i]);
  if (WinApiTable.waveOutCloseFunc) WinApiTable.waveOutCloseFunc(WaveOutOutput.Device);
  WaveOutOutput.Device = nullptr;
}

// Runs after CloseDevice, when the device no longer reads the block. Both headers point into it,
// so their pointers are cleared too.
void FreeBlock() {
  if (WaveOutOutput.Block) TaggedFree(WaveOutOutput.Block);
  WaveOutOutput.Block = nullptr;
  WaveOutOutput.Headers[0].lpData = nullptr;
  WaveOutOutput.Headers[1].lpData = nullptr;
}

// The own mixer's frames for one header: left at its start, right one sample further, one
// frame of the device format apart.
void MixIntoHeader(WAVEHDR* header) {
  auto* data = reinterpret_cast<std::uint8_t*>(header->lpData);
  // With 16 bits and a block align of 4, left samples start at byte 0, right ones at byte 2, and
  // each next frame lies 4 bytes on.
  MixOwnSoundBuffers(data, data + DeviceWaveFormat.Format.wBitsPerSample / 8, DeviceWaveFormat.Format.nBlockAlign,
                     WaveOutOutput.BufferFrames);
}

int Fail(const char16_t* line) {
  DecrementLogIndent();
  WriteLogText(line);
  return -1;
}

}  // namespace

void WaveOutDoneCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR param1, DWORD_PTR) {
  // Open and close messages arrive here too and carry no header. While closing, the reset returns
  // both headers as WOM_DONE, and StopFlag keeps them from being queued again.
  if (message != WOM_DONE || WaveOutOutput.StopFlag) return;
  WAVEHDR* header = reinterpret_cast<WAVEHDR*>(param1) == &WaveOutOutput.Headers[0] ? &WaveOutOutput.Headers[0]
                                                                                     : &WaveOutOutput.Headers[1];
  MixIntoHeader(header);
  CallWaveOut(WinApiTable.waveOutWriteFunc, header);
}

int StartWaveOutOutput() {
  OwnMixingActive = 1;
  WriteLogText(u"MME waveOut の初期化を行います\n");
  IncrementLogIndent();
  // An earlier end leaves this at 1, which would make the callback drop each returned header.
  WaveOutOutput.StopFlag = 0;
  EnsureWinApiTable();
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nSamplesPerSec = WaveOutOutput.GivenSettings ? static_cast<DWORD>(WaveOutOutput.GivenSampleRate) : 44100;
  format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
  // At 44100 Hz the default is 44100 / 30 = 1470 frames, about 33.3 ms.
  WaveOutOutput.BufferFrames = WaveOutOutput.GivenSettings && WaveOutOutput.GivenBufferFrames > 0
                                   ? WaveOutOutput.GivenBufferFrames
                                   : static_cast<std::int32_t>(format.nSamplesPerSec / 30);
  std::memset(&DeviceWaveFormat, 0, sizeof DeviceWaveFormat);
  // The mixer's side gets the extensible form of the same format: 22 is the size of the fields
  // after WAVEFORMATEX, and mask 3 is front left plus front right. The device itself is opened
  // with the plain PCM form.
  DeviceWaveFormat.Format = format;
  DeviceWaveFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  DeviceWaveFormat.Format.cbSize = 22;
  DeviceWaveFormat.wValidBitsPerSample = 16;
  DeviceWaveFormat.dwChannelMask = 3;
  DeviceWaveFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  PublishOwnMixFormat();
  WriteLogFormat(u"遅延時間           : %.3f ms",
                 static_cast<double>(static_cast<float>(WaveOutOutput.BufferFrames) /
                                     static_cast<float>(format.nSamplesPerSec) * 1000.0f));
  // Must come before the first MixIntoHeader, which mixes BufferFrames frames at a time.
  if (InitializeOwnMixing(0, WaveOutOutput.BufferFrames) < 0) {
    return Fail(u"自前ミキシング作業用バッファの確保に失敗しました\n");
  }
  WaveOutOutput.Device = nullptr;
  if (WinApiTable.waveOutOpenFunc == nullptr ||
      WinApiTable.waveOutOpenFunc(&WaveOutOutput.Device, WAVE_MAPPER, &format,
                                  reinterpret_cast<DWORD_PTR>(&WaveOutDoneCallback), 0,
                                  CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    WaveOutOutput.Device = nullptr;
    return Fail(u"waveOutOpen が失敗しました\n");
  }
  // 1470 frames of 4 bytes make 5880 bytes for each header, so the block holds 11760.
  DWORD bytes = static_cast<DWORD>(format.nBlockAlign) * static_cast<DWORD>(WaveOutOutput.BufferFrames);
  for (WAVEHDR& header : WaveOutOutput.Headers) {
    header = {};
    header.dwBufferLength = bytes;
    header.dwLoops = 1;
  }
  WaveOutOutput.Block = static_cast<std::uint8_t*>(TaggedMalloc(static_cast<std::size_t>(bytes) * 2, __FILE__, __LINE__));
  if (WaveOutOutput.Block == nullptr) {
    CloseDevice(0);
    return Fail(u"waveOutWrite 用のバッファの確保に失敗しました\n");
  }
  WaveOutOutput.Headers[0].lpData = reinterpret_cast<LPSTR>(WaveOutOutput.Block);
  WaveOutOutput.Headers[1].lpData = reinterpret_cast<LPSTR>(WaveOutOutput.Block + bytes);
  for (int i = 0; i < 2; ++i) {
    if (CallWaveOut(WinApiTable.waveOutPrepareHeaderFunc, &WaveOutOutput.Headers[i]) != MMSYSERR_NOERROR) {
      Fail(u"waveOutPrepareHeader が失敗しました\n");
      // Only the headers before this one were prepared, and i is their count.
      CloseDevice(i);
      FreeBlock();
      return -1;
    }
  }
  for (WAVEHDR& header : WaveOutOutput.Headers) {
    MixIntoHeader(&header);
    if (CallWaveOut(WinApiTable.waveOutWriteFunc, &header) != MMSYSERR_NOERROR) {
      Fail(u"waveOutWrite が失敗しました\n");
      CloseDevice(2);
      FreeBlock();
      return -1;
    }
  }
  DecrementLogIndent();
  WriteLogText(u"MME waveOut の初期化は正常に終了しました\n");
  return 0;
}

int EndWaveOutOutput() {
  // Set before the reset inside CloseDevice. After a failed start Device and Block are null, so
  // the rest does nothing.
  WaveOutOutput.StopFlag = 1;
  if (WaveOutOutput.Device) CloseDevice(2);
  FreeBlock();
  return 0;
}

}  // namespace ZeDod
