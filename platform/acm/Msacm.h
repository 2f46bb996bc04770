// The compression manager's entry points, records and constants as the sound decoders load
// them by name from "msacm32.dll" (see AcmModule.h for the module itself).
#pragma once

#include "platform/audio/AudioFormat.h"
#include "platform/base/WinTypes.h"

using MMRESULT = UINT;
ZD_DECLARE_HANDLE(HACMDRIVER);
ZD_DECLARE_HANDLE(HACMSTREAM);
ZD_DECLARE_HANDLE(HACMOBJ);
using LPHACMSTREAM = HACMSTREAM*;

// Zero is success. The ACMERR codes start at 512, above the MMSYSERR ones, so one MMRESULT can
// carry either kind without a clash.
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

// Flag values are unique only within one call: ACM_STREAMOPENF_NONREALTIME and
// ACM_STREAMCONVERTF_BLOCKALIGN are both 0x4 but go to different functions.
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x4;
inline constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000;
inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
inline constexpr DWORD ACM_STREAMCONVERTF_START = 0x10;
inline constexpr DWORD ACM_STREAMCONVERTF_END = 0x20;
inline constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x0;
inline constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x1;
// Separate bits of fdwStatus; a header that is prepared and has been converted holds 0x30000.
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x10000;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x20000;

inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
inline constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;
// The bytes that follow WAVEFORMATEX in MPEGLAYER3WAVEFORMAT: 2 + 4 + 2 + 2 + 2 = 12.
inline constexpr WORD MPEGLAYER3_WFX_EXTRA_BYTES = 12;
inline constexpr WORD MPEGLAYER3_ID_MPEG = 1;
inline constexpr DWORD MPEGLAYER3_FLAG_PADDING_ISO = 0;
inline constexpr DWORD MPEGLAYER3_FLAG_PADDING_ON = 1;

#pragma pack(push, 1)
// One-byte packing keeps the record at 18 + 12 = 30 bytes; the natural alignment of fdwFlags would
// round the size up to 32.
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD wID;
  DWORD fdwFlags;
  WORD nBlockSize;
  WORD nFramesPerBlock;
  WORD nCodecDelay;
};
#pragma pack(pop)
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30);

// One conversion's source and destination. On the 32-bit original this is 84 bytes; here the
// pointers are wide, so cbStruct holds sizeof(ACMSTREAMHEADER).
struct ACMSTREAMHEADER {
  // Set by the caller; the module refuses a header whose value is below the struct's size.
  DWORD cbStruct;
  // The caller has to start this without the prepared bit, since a stray one would get past the
  // check in acmStreamConvert.
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  // Written by acmStreamConvert. It can be less than cbSrcLength, for instance when the
  // destination fills first, and the caller then offers the rest again.
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  // Bytes of PCM the last conversion wrote to pbDst, zero when the codec failed.
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};
using LPACMSTREAMHEADER = ACMSTREAMHEADER*;

using AcmFormatSuggestProc = MMRESULT (*)(HACMDRIVER, WAVEFORMATEX*, WAVEFORMATEX*, DWORD, DWORD);
using AcmStreamOpenProc = MMRESULT (*)(LPHACMSTREAM, HACMDRIVER, WAVEFORMATEX*, WAVEFORMATEX*, void*, DWORD_PTR,
                                       DWORD_PTR, DWORD);
using AcmStreamCloseProc = MMRESULT (*)(HACMSTREAM, DWORD);
using AcmMetricsProc = MMRESULT (*)(HACMOBJ, UINT, LPVOID);
using AcmStreamPrepareHeaderProc = MMRESULT (*)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
using AcmStreamConvertProc = MMRESULT (*)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
using AcmStreamUnprepareHeaderProc = MMRESULT (*)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
using AcmStreamSizeProc = MMRESULT (*)(HACMSTREAM, DWORD, DWORD*, DWORD);
