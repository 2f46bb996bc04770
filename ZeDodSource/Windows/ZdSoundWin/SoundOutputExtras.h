// The records of the ASIO, waveOut and DirectMusic outputs, seen by their files and tests.
#pragma once

#include <cstdint>

#include "platform/audio/DriverCom.h"
#include "platform/winmm/WaveOut.h"
#include "ZeDodSource/Windows/ZdSoundWin/ZdSoundWin.h"

namespace ZeDod {

// ---- ASIO
struct AsioDriverEntry {
  CLSID ClassId;
  WCHAR Description[256];
  D_IASIO* Driver;  // owned while loaded
};

struct AsioDriverListRecord {
  std::int32_t Count;
  AsioDriverEntry Drivers[32];
};
extern AsioDriverListRecord AsioDriverList;

struct AsioOutputRecord {
  std::int32_t SelectedDriver;
  std::int32_t MinimumSize, MaximumSize, PreferredSize, Granularity, UsedSize;
  ASIOBufferInfo BufferInfos[16];
  // The driver keeps using this structure after its buffers are created, so it has to live as long
  // as they do.
  ASIOCallbacks Callbacks;
  std::int32_t GivenSettings;
  std::int32_t GivenBufferSize;
  std::int32_t GivenSampleRate;
};
extern AsioOutputRecord AsioOutput;

struct AsioSampleTypeInfo {
  const char16_t* Name;
  // The space a sample takes up in memory; ValidBits may be smaller, as when 24 significant bits
  // sit in a 32-bit container.
  std::uint16_t ContainerBits;
  std::uint16_t ValidBits;
  std::int32_t IsFloat;
  std::int32_t BigEndian;
};
inline constexpr int AsioSampleTypeCount = 41;
extern const AsioSampleTypeInfo AsioSampleTypeTable[AsioSampleTypeCount];

// Called by the driver with the index, 0 or 1, of the buffer half to be filled.
void AsioBufferSwitch(LONG doubleBufferIndex, ASIOBool directProcess);
void AsioSampleRateDidChange(double rate);

// ---- waveOut
struct WaveOutOutputRecord {
  HWAVEOUT Device;
  // A header must stay at its address while the device has it queued.
  WAVEHDR Headers[2];
  std::uint8_t* Block;
  std::int32_t StopFlag;
  std::int32_t BufferFrames;
  std::int32_t GivenSettings;
  std::int32_t GivenBufferFrames;
  std::int32_t GivenSampleRate;
};
extern WaveOutOutputRecord WaveOutOutput;

// Has the waveOut callback signature; Windows forbids calling waveOut functions from inside such a
// callback.
void WaveOutDoneCallback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

}  // namespace ZeDod
