// waveOut, the wave output of "winmm.dll", in the shapes the sound layer calls. The platform
// has no wave output device: waveOutOpen answers MMSYSERR_NODRIVER and every call on a
// device answers MMSYSERR_INVALHANDLE.
#pragma once

#include "platform/acm/Msacm.h"
#include "platform/base/WinTypes.h"

ZD_DECLARE_HANDLE(HWAVEOUT);

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr DWORD CALLBACK_FUNCTION = 0x00030000;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr UINT WOM_DONE = 0x3BD;

// The device's callback: device, message, instance, first and second parameter.
using WaveOutCallback = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                 DWORD_PTR param2);

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutClose(HWAVEOUT device);
