/*
 * Puts the compression-manager calls into a table of names for the built-in module and forwards
 * the real work to a Codec. acmStreamOpen allocates an AcmStream around a codec and hands its
 * address out as the handle, which later calls cast back and acmStreamClose deletes. A header has
 * to go through acmStreamPrepareHeader before acmStreamConvert takes it, and the only record of
 * that is a bit in the header itself.
 */
#include "platform/acm/AcmModule.h"

#include <cstring>
#include <memory>

#include "platform/acm/AcmCodecs.h"
#include "platform/kernel32/Kernel32Module.h"

namespace {

struct AcmStream {
  std::unique_ptr<zd_acm::Codec> codec;
};

AcmStream* StreamOf(HACMSTREAM h) { return reinterpret_cast<AcmStream*>(h); }

// The explicit Proc argument makes the compiler check each function against its pointer type
// before the cast drops the signature.
template <class Proc>
FARPROC Entry(Proc proc) {
  return reinterpret_cast<FARPROC>(proc);
}

const ZdModuleExport kAcmExports[] = {
    {"acmFormatSuggest", Entry<AcmFormatSuggestProc>(&acmFormatSuggest)},
    {"acmStreamOpen", Entry<AcmStreamOpenProc>(&acmStreamOpen)},
    {"acmStreamClose", Entry<AcmStreamCloseProc>(&acmStreamClose)},
    {"acmMetrics", Entry<AcmMetricsProc>(&acmMetrics)},
    {"acmStreamPrepareHeader", Entry<AcmStreamPrepareHeaderProc>(&acmStreamPrepareHeader)},
    {"acmStreamConvert", Entry<AcmStreamConvertProc>(&acmStreamConvert)},
    {"acmStreamUnprepareHeader", Entry<AcmStreamUnprepareHeaderProc>(&acmStreamUnprepareHeader)},
    {"acmStreamSize", Entry<AcmStreamSizeProc>(&acmStreamSize)},
};

BOOL AttachAcmModule() { return zd_acm::StartMpegDecoder() ? TRUE : FALSE; }

// A larger cbStruct passes too; a smaller one means that fields used later may lie outside the
// caller's record.
bool HeaderUsable(LPACMSTREAMHEADER h) { return h != nullptr && h->cbStruct >= sizeof(ACMSTREAMHEADER); }

}  // namespace

void ZdRegisterAcmModule() {
  ZdRegisterModule({"msacm32.dll", kAcmExports, static_cast<int>(sizeof kAcmExports / sizeof kAcmExports[0]),
                    &AttachAcmModule, nullptr});
}

MMRESULT acmFormatSuggest(HACMDRIVER, WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD size, DWORD) {
  // Two bytes less than the full record are accepted, so a 16-byte record without the trailing
  // cbSize works; the copy below is then cut to 16 bytes.
  if (destination == nullptr || size < sizeof(WAVEFORMATEX) - 2) return MMSYSERR_INVALPARAM;
  WAVEFORMATEX pcm;
  if (!zd_acm::SuggestPcm(source, &pcm)) return ACMERR_NOTPOSSIBLE;
  std::memcpy(destination, &pcm, size < sizeof pcm ? size : sizeof pcm);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER, WAVEFORMATEX* source, WAVEFORMATEX* destination, void*,
                       DWORD_PTR, DWORD_PTR, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  // The unique_ptr owns the codec until the stream takes it over; with no codec, the caller's
  // handle stays null.
  auto codec = zd_acm::MakeCodec(source, destination);
  if (!codec) return ACMERR_NOTPOSSIBLE;
  *stream = reinterpret_cast<HACMSTREAM>(new AcmStream{std::move(codec)});
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  delete StreamOf(stream);
  return MMSYSERR_NOERROR;
}

MMRESULT acmMetrics(HACMOBJ, UINT metric, LPVOID value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  // The largest format of the codecs here: the extensible one.
  *static_cast<DWORD*>(value) = sizeof(WAVEFORMATEXTENSIBLE);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  // acmStreamConvert doesn't test the two buffer pointers again, so a null one has to be refused
  // here.
  if (!HeaderUsable(header) || header->pbSrc == nullptr || header->pbDst == nullptr) return MMSYSERR_INVALPARAM;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (!HeaderUsable(header)) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // Cleared before the codec runs, so a failed conversion reports zero bytes both ways.
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  DWORD used = 0;
  DWORD out = 0;
  if (!StreamOf(stream)->codec->Convert(header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength,
                                        (flags & ACM_STREAMCONVERTF_BLOCKALIGN) != 0, &used, &out)) {
    return ACMERR_NOTPOSSIBLE;
  }
  header->cbSrcLengthUsed = used;
  header->cbDstLengthUsed = out;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (!HeaderUsable(header)) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // Only the prepared bit goes; the done bit of an earlier conversion stays.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
  if (stream == nullptr) return MMSYSERR_INVALHANDLE;
  if (output == nullptr) return MMSYSERR_INVALPARAM;
  // Only source-to-PCM sizes are answered. For MPEG at 16000 bytes a second into 44.1 kHz 16-bit
  // stereo (176400 bytes a second), 1000 source bytes give 11025.
  if (flags != ACM_STREAMSIZEF_SOURCE) return MMSYSERR_NOTSUPPORTED;
  *output = StreamOf(stream)->codec->OutputFor(input);
  return MMSYSERR_NOERROR;
}
