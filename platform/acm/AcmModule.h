// "msacm32.dll" among kernel32's built-in modules. Streams are chosen by the source format's
// tag: 0x55 (MPEG audio, any layer) decodes through libmpg123's feed decoder to 16-bit PCM
// at the source's rate and channels with gapless trimming off, as a raw compression stream
// does; 2 (MS ADPCM), 0x11 (IMA ADPCM), 6 (A-law) and 7 (mu-law) by our own decoders; 1, 3
// and 0xFFFE (wide, float or extensible PCM) are narrowed to 16-bit PCM. Any other tag has
// no codec here and fails acmFormatSuggest, as on a machine without it.
#pragma once

#include "platform/acm/Msacm.h"

void ZdRegisterAcmModule();

MMRESULT acmFormatSuggest(HACMDRIVER driver, WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD size,
                          DWORD flags);
MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, WAVEFORMATEX* source, WAVEFORMATEX* destination,
                       void* filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
