// Media Foundation's source reader as the movie players and sound decoders use it, over
// FFmpeg (libavformat, libavcodec, libswscale). Our own declarations of the interfaces, with
// just the methods the library calls; identifiers (attribute keys, types) are values of our
// own except the FourCC video subtypes, which follow the FourCC pattern.
//
// What the reader does:
// - Input: a URL is a plain file read through the platform's file functions; a byte stream is
//   read through its Read and Seek. Nothing is ever written out. A file FFmpeg cannot read
//   answers MF_E_UNSUPPORTED_BYTESTREAM_TYPE.
// - The first video stream only; its output subtype is IYUV, as compact I420 (stride = width),
//   odd frame sizes cropped to even. Decoder formats other than 4:2:0 (yuvj444p from MJPEG,
//   say) are converted by libswscale (bicubic). A stream whose frames carry chroma at full
//   size (4:4:4) also offers I444 (three compact planes of the frame size, Y, U, V), which
//   keeps its colour resolution; any other stream refuses I444 with MF_E_INVALIDMEDIATYPE.
// - Sample times in 100-ns units from the stream's start; SetCurrentPosition seeks to the
//   keyframe at or before the position and flushes the decoder.
// - MF_MT_FRAME_RATE is the stream's average rate, MF_PD_DURATION the container's duration.
//   This reader's own: GetPresentationAttribute asked for MF_PD_DURATION of the audio stream
//   (MF_SOURCE_READER_FIRST_AUDIO_STREAM or its index) answers that track's own length, from
//   its first sample handed out to the end its container declares for it (the MP4 family's
//   edit list), or MF_E_ATTRIBUTENOTFOUND when none is declared. The platform's reader answers
//   MF_E_INVALIDSTREAMNUMBER for any stream there; a caller treats both as a length not known.
// - A caller behind the pictures' clock names the time before which it drops its frames as late
//   (IZdMfLateFrames): the decoder leaves out those no other frame refers to. A sample's planes
//   are packed when its buffer is first locked, so a frame dropped unseen costs no copy.
// - MF_MT_VIDEO_NOMINAL_RANGE and MF_MT_YUV_MATRIX are those of the frames read last (before the
//   first, the stream's): a frame that brings another answers its read with
//   MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED. A frame that states no matrix keeps the stream's.
// - The first audio stream: its only output is PCM (16-bit interleaved, libswresample), at the
//   rate and channels of its first decoded frame; later frames of another format are resampled
//   to it. Sample times count from 0 with the encoder's priming trimmed (libavcodec's skip
//   samples); SetCurrentPosition lands at or before the position asked for.
// - A reader decodes the streams asked for only: the video stream unless deselected, the audio
//   stream once its output type is set or it is selected.
// - "Mfplat.dll" and "Mfreadwrite.dll" are built-in modules (ZdRegisterMfModules).
#pragma once

#include <cstdint>

#include "platform/audio/AudioCom.h"
#include "platform/base/WinTypes.h"

using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using QWORD = std::uint64_t;
using REFGUID = const GUID&;

inline constexpr ULONG MF_VERSION = 0x20070;
inline constexpr DWORD MFSTARTUP_FULL = 0;

inline constexpr HRESULT MF_E_INVALIDREQUEST = static_cast<HRESULT>(0xC00D36B2u);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
inline constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
inline constexpr HRESULT MF_E_SHUTDOWN = static_cast<HRESULT>(0xC00D3E85u);

inline constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
inline constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
inline constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFF;
inline constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
inline constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
inline constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;
inline constexpr DWORD MF_SOURCE_READERF_STREAMTICK = 0x100;

inline constexpr DWORD MFBYTESTREAM_IS_READABLE = 0x1;
inline constexpr DWORD MFBYTESTREAM_IS_WRITABLE = 0x2;
inline constexpr DWORD MFBYTESTREAM_IS_SEEKABLE = 0x4;
enum MFBYTESTREAM_SEEK_ORIGIN { msoBegin = 0, msoCurrent = 1 };

// Property variants: the 64-bit kinds only.
using VARTYPE = WORD;
inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
struct PROPVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONGLONG hVal;
    ULONGLONG uhVal;
  };
};
inline void PropVariantInit(PROPVARIANT* value) { *value = PROPVARIANT{}; }
inline HRESULT PropVariantClear(PROPVARIANT* value) {
  if (value != nullptr) *value = PROPVARIANT{};
  return S_OK;
}

// Attribute keys, major types and interface ids: our own values (IID_IUnknown is the COM
// base id of platform/audio).
inline constexpr GUID ZdMfGuid(DWORD n) { return GUID{0x7A644D46, 0x0000, static_cast<WORD>(n), {0x9A, 0x1E, 0, 0, 0, 0, 0, 1}}; }
inline constexpr GUID MF_MT_MAJOR_TYPE = ZdMfGuid(1);
inline constexpr GUID MF_MT_SUBTYPE = ZdMfGuid(2);
inline constexpr GUID MF_MT_FRAME_SIZE = ZdMfGuid(3);               // UINT64: width << 32 | height
inline constexpr GUID MF_MT_FRAME_RATE = ZdMfGuid(4);               // UINT64: numerator << 32 | denominator
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = ZdMfGuid(5);       // UINT64: numerator << 32 | denominator
inline constexpr GUID MF_MT_DEFAULT_STRIDE = ZdMfGuid(6);           // UINT32
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = ZdMfGuid(7);  // UINT32
inline constexpr GUID MF_PD_DURATION = ZdMfGuid(8);                 // UINT64, 100 ns
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = ZdMfGuid(9);           // UINT32
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = ZdMfGuid(10);    // UINT32
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = ZdMfGuid(11);       // UINT32
inline constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = ZdMfGuid(12);       // UINT32
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = ZdMfGuid(13);  // UINT32
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = ZdMfGuid(14);         // UINT32, an MFNominalRange
inline constexpr GUID MF_MT_YUV_MATRIX = ZdMfGuid(15);                  // UINT32, an MFVideoTransferMatrix
// The YUV range of a video type's frames.
inline constexpr UINT32 MFNominalRange_0_255 = 1;
inline constexpr UINT32 MFNominalRange_16_235 = 2;
// The colour matrix a video type's frames were coded with; a stream that states none has no
// MF_MT_YUV_MATRIX.
inline constexpr UINT32 MFVideoTransferMatrix_BT709 = 1;
inline constexpr UINT32 MFVideoTransferMatrix_BT601 = 2;
inline constexpr UINT32 MFVideoTransferMatrix_SMPTE240M = 3;
inline constexpr UINT32 MFVideoTransferMatrix_BT2020_10 = 4;
inline constexpr GUID MFMediaType_Video = ZdMfGuid(0x100);
inline constexpr GUID MFMediaType_Audio = ZdMfGuid(0x101);
inline constexpr GUID IID_IMFAttributes = ZdMfGuid(0x200);
inline constexpr GUID IID_IMFMediaType = ZdMfGuid(0x201);
inline constexpr GUID IID_IMFByteStream = ZdMfGuid(0x202);
inline constexpr GUID IID_IMFSourceReader = ZdMfGuid(0x203);
inline constexpr GUID IID_IMFSample = ZdMfGuid(0x204);
inline constexpr GUID IID_IMFMediaBuffer = ZdMfGuid(0x205);
inline constexpr GUID IID_IMFAsyncResult = ZdMfGuid(0x206);
inline constexpr GUID IID_IMFAsyncCallback = ZdMfGuid(0x207);
inline constexpr GUID IID_IZdMfLateFrames = ZdMfGuid(0x208);
// Video subtypes by FourCC.
inline constexpr GUID ZdMfFourCCSubtype(DWORD fourCC) {
  return GUID{fourCC, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
inline constexpr DWORD ZdMfFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}
inline constexpr GUID MFVideoFormat_IYUV = ZdMfFourCCSubtype(ZdMfFourCC('I', 'Y', 'U', 'V'));
inline constexpr GUID MFVideoFormat_I420 = ZdMfFourCCSubtype(ZdMfFourCC('I', '4', '2', '0'));
inline constexpr GUID MFVideoFormat_I444 = ZdMfFourCCSubtype(ZdMfFourCC('I', '4', '4', '4'));
// Audio subtypes by format tag, in the same pattern.
inline constexpr GUID MFAudioFormat_PCM = ZdMfFourCCSubtype(1);
inline constexpr GUID MFAudioFormat_Float = ZdMfFourCCSubtype(3);

bool ZdMfGuidEqual(const GUID& a, const GUID& b);

struct IMFAttributes : D_IUnknown {
  virtual HRESULT GetUINT32(REFGUID key, UINT32* value) = 0;
  virtual HRESULT GetUINT64(REFGUID key, UINT64* value) = 0;
  virtual HRESULT GetGUID(REFGUID key, GUID* value) = 0;
  virtual HRESULT SetUINT32(REFGUID key, UINT32 value) = 0;
  virtual HRESULT SetUINT64(REFGUID key, UINT64 value) = 0;
  virtual HRESULT SetGUID(REFGUID key, REFGUID value) = 0;
  virtual HRESULT GetCount(UINT32* count) = 0;
};

struct IMFMediaType : IMFAttributes {
  virtual HRESULT GetMajorType(GUID* type) = 0;
};

struct IMFMediaBuffer : D_IUnknown {
  virtual HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* length) = 0;
  virtual HRESULT GetMaxLength(DWORD* length) = 0;
};

struct IMFSample : D_IUnknown {
  virtual HRESULT GetSampleTime(LONGLONG* time) = 0;
  virtual HRESULT GetSampleDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetBufferCount(DWORD* count) = 0;
  virtual HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) = 0;
};

struct IMFAsyncResult : D_IUnknown {
  virtual HRESULT GetState(D_IUnknown** state) = 0;
  virtual HRESULT GetStatus() = 0;
  virtual HRESULT SetStatus(HRESULT status) = 0;
  virtual HRESULT GetObject(D_IUnknown** object) = 0;
  virtual D_IUnknown* GetStateNoAddRef() = 0;
};

struct IMFAsyncCallback : D_IUnknown {
  virtual HRESULT GetParameters(DWORD* flags, DWORD* queue) = 0;
  virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

struct IMFByteStream : D_IUnknown {
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT GetLength(QWORD* length) = 0;
  virtual HRESULT SetLength(QWORD length) = 0;
  virtual HRESULT GetCurrentPosition(QWORD* position) = 0;
  virtual HRESULT SetCurrentPosition(QWORD position) = 0;
  virtual HRESULT IsEndOfStream(BOOL* endOfStream) = 0;
  virtual HRESULT Read(BYTE* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback, D_IUnknown* state) = 0;
  virtual HRESULT EndRead(IMFAsyncResult* result, ULONG* read) = 0;
  virtual HRESULT Write(const BYTE* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT BeginWrite(const BYTE* buffer, ULONG size, IMFAsyncCallback* callback, D_IUnknown* state) = 0;
  virtual HRESULT EndWrite(IMFAsyncResult* result, ULONG* written) = 0;
  virtual HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags, QWORD* position) = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT Close() = 0;
};

struct IMFSourceReader : D_IUnknown {
  virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
  virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
  // Position in 100-ns units, a VT_I8 variant; the format must be the null GUID.
  virtual HRESULT SetCurrentPosition(REFGUID format, const PROPVARIANT& position) = 0;
  virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                             LONGLONG* timestamp, IMFSample** sample) = 0;
  virtual HRESULT Flush(DWORD stream) = 0;
  virtual HRESULT GetPresentationAttribute(DWORD stream, REFGUID key, PROPVARIANT* value) = 0;
  virtual HRESULT GetStreamSelection(DWORD stream, BOOL* selected) = 0;
  virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
};

// This reader's own, asked of a source reader through QueryInterface: the caller, behind the
// pictures' clock, drops its frames due before `time` (100 ns from the start; -1 none) as late,
// so the video decoder leaves out those that no other frame is built from as their packets go
// in (it never drops one that a later frame refers to, nor any due at or after the time). A
// seek forgets the time.
// GetKeyframeBefore names the last keyframe of the video shown at or before `time` that the
// container's index knows (one shown less than the stream's reordering delay before the time
// may be passed over for the one before, as the index may keep decode times): S_OK with a
// position (100 ns, at most `time`) at or after the keyframe's presentation from which a seek
// lands on it, or S_FALSE (and -1) when the index names none. A caller a keyframe or more behind
// seeks there rather than decode every frame between.
struct IZdMfLateFrames : D_IUnknown {
  virtual HRESULT SetDropBefore(LONGLONG time) = 0;
  virtual HRESULT GetKeyframeBefore(LONGLONG time, LONGLONG* keyTime) = 0;
};

HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();
HRESULT MFCreateSourceReaderFromURL(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes* attributes,
                                           IMFSourceReader** reader);
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32 initialSize);
HRESULT MFCreateAsyncResult(D_IUnknown* object, IMFAsyncCallback* callback, D_IUnknown* state,
                            IMFAsyncResult** result);
// Calls the result's callback with it on the calling thread.
HRESULT MFInvokeCallback(IMFAsyncResult* result);
// The WAVEFORMATEX of an audio type (channels, rate, bits, block and bytes per second), in a
// block the caller frees with CoTaskMemFree; MF_E_INVALIDMEDIATYPE when the type is not audio.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32 flags);
// The COM task allocator (ole32.dll) that such blocks come from.
void* CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void* block);

// Registers "Mfplat.dll" and "Mfreadwrite.dll" with the platform's module registry.
void ZdRegisterMfModules();
// How many MFStartup calls are not yet matched by MFShutdown (tests).
int ZdMfStartupCount();
