// SoftSound handles: the type, the making of a wave (empty of a given format, or decoded
// whole from a file or a file image), their queued forms, and the deletions.
#include "ZeDodSource/ZdSound/SoftSound.h"

#include <cstring>
#include <string>

#include "ZeDodSource/ZdASyncLoad/ZdASyncLoad.h"
#include "ZeDodSource/ZdFile/ZdFile.h"
#include "ZeDodSource/ZdHeap/ZdHeap.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSystem/LibraryFlags.h"
#include "ZeDodSource/ZdSystem/SectionLock.h"

namespace ZeDod {
namespace {

// End markers of the player chain. Each player links in through the node inside its own record, so
// joining the chain allocates nothing.
HandleChainNode PlayerFirst, PlayerLast;

// Validates without waiting for a pending load. The load and creation steps must use this on their
// own handle: GetSoftSoundRecord would make them wait for the very load they are carrying out. The
// cast relies on Header being the record's first member.
SoftSoundRecord* CheckedSoftSound(HandleValue handle) {
  if (!HandleTypeTable[HANDLETYPE_SOFTSOUND].UsedFlag || handle < 0) return nullptr;
  if (HandleValueType(handle) != HANDLETYPE_SOFTSOUND) return nullptr;
  return reinterpret_cast<SoftSoundRecord*>(LookupHandleRecord(handle));
}

// Does nothing when the handle no longer names a soft sound.
void StoreSoftSoundResult(HandleValue handle, int result) {
  if (SoftSoundRecord* r = CheckedSoftSound(handle)) r->AsyncLoadResult = result;
}

// A queued step ends its load; a failed one deletes its handle in the same step.
void EndQueuedSoftSoundStep(HandleValue handle, int result) {
  // Stored before the load is ended, because after that the handle may already be deleted or in
  // use by a thread that waited for it.
  StoreSoftSoundResult(handle, result);
  if (result < 0) {
    EndHandleLoadAndRelease(handle);
  } else {
    EndHandleLoad(handle);
  }
}

// Rounds up to a whole number of frames.
std::uint32_t RoundUpToBlock(std::uint32_t bytes, std::uint32_t align) {
  // A zero block size would divide by zero below, so the byte count passes through unchanged.
  if (align == 0) return bytes;
  // With 4-byte frames, 1001 bytes become (1001 + 3) / 4 * 4 = 1004, while 1000 stays 1000.
  return (bytes + align - 1) / align * align;
}

void WaitWhileLibraryInactive() {
  if (IsLoaderMainThread()) SoundWindow.WaitWhileInactive();
}

// Takes over the record: when queueing fails it is freed here, so callers undo only the handle and
// any image copy.
int QueueSoftSoundStep(HandleValue handle, AsyncLoadRecord* record, AsyncLoadProcedure procedure) {
  record->Procedure = procedure;
  if (QueueHandleLoad(handle, record) < 0) {
    FreeASyncLoadRecord(record);
    return -1;
  }
  return 0;
}

// ---- the queued load: params, handle, file name, image, size
void PackLoadArgs(std::uint8_t* target, int* offset, const SoundLoadParams* p, HandleValue handle, const WCHAR* name,
                  const void* image, int size) {
  // Runs twice for each load: with a null target it only adds up the size in offset, then the same
  // calls write into a record of that size. LoadSoftSoundAsyncCallback must unpack in exactly this
  // order.
  PackASyncArgBytes(target, offset, p, static_cast<int>(sizeof *p));
  PackASyncArgInt(target, offset, handle);
  PackASyncArgString(target, offset, name);
  PackASyncArgInt64(target, offset, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(image)));
  PackASyncArgInt(target, offset, size);
}

void LoadSoftSoundAsyncCallback(AsyncLoadRecord* record) {
  int offset = 0;
  int count = 0;
  const std::uint8_t* bytes = UnpackASyncArgBytes(record->Arguments, &offset, &count);
  SoundLoadParams p{};
  // If the stored block has another size, the parameters stay zeroed. Copying the bytes out also
  // avoids reading the struct at an unaligned address.
  if (bytes && count == static_cast<int>(sizeof p)) std::memcpy(&p, bytes, sizeof p);
  HandleValue handle = UnpackASyncArgInt(record->Arguments, &offset);
  std::u16string storage;
  const WCHAR* name = UnpackASyncArgString(record->Arguments, &offset, storage);
  auto* image = reinterpret_cast<void*>(static_cast<std::uintptr_t>(UnpackASyncArgInt64(record->Arguments, &offset)));
  int size = UnpackASyncArgInt(record->Arguments, &offset);
  int result = LoadSoftSoundCore(&p, handle, name, image, size);
  // The image is the copy made when the load was queued.
  if (image) TaggedFree(image);
  EndQueuedSoftSoundStep(handle, result);
}

// ---- the queued creation: handle, player flag, channels, bits, rate, count, float, source
void PackCreateArgs(std::uint8_t* target, int* offset, HandleValue handle, int channels, int bits, int rate,
                    std::int64_t count, int isFloat, HandleValue formatSource) {
  PackASyncArgInt(target, offset, handle);
  // The player flag is fixed at 0: queued creation makes plain waves only, and
  // CreateSoftSoundPlayer calls SetupSoftSoundOfFormat directly.
  PackASyncArgInt(target, offset, 0);
  PackASyncArgInt(target, offset, channels);
  PackASyncArgInt(target, offset, bits);
  PackASyncArgInt(target, offset, rate);
  PackASyncArgInt64(target, offset, count);
  PackASyncArgInt(target, offset, isFloat);
  PackASyncArgInt(target, offset, formatSource);
}

// Reads the arguments in the order PackCreateArgs wrote them; a change to one needs the same
// change in the other.
void CreateSoftSoundAsyncCallback(AsyncLoadRecord* record) {
  const std::uint8_t* a = record->Arguments;
  int offset = 0;
  HandleValue handle = UnpackASyncArgInt(a, &offset);
  int isPlayer = UnpackASyncArgInt(a, &offset);
  int channels = UnpackASyncArgInt(a, &offset);
  int bits = UnpackASyncArgInt(a, &offset);
  int rate = UnpackASyncArgInt(a, &offset);
  std::int64_t count = UnpackASyncArgInt64(a, &offset);
  int isFloat = UnpackASyncArgInt(a, &offset);
  HandleValue formatSource = UnpackASyncArgInt(a, &offset);
  int result = SetupSoftSoundOfFormat(handle, isPlayer, channels, bits, rate, count, isFloat, formatSource);
  EndQueuedSoftSoundStep(handle, result);
}

// The file name decides which source was opened, by the same test as in LoadSoftSoundCore; the
// other argument is ignored.
void CloseSoftSoundSource(const WCHAR* fileName, LowLevelFile file, MemoryStream* memory) {
  if (fileName) {
    LowLevelFileClose(file);
  } else {
    CloseMemoryStream(memory);
  }
}

}  // namespace

// Guards the player chain and the players' ring, cursor and running state. StartSoftSoundPlayer
// and UpdateSoftSoundPlayers call FeedSoftSoundPlayer while holding it and that takes it again, so
// the lock has to stay re-entrant.
void LockSoftSoundType() { ZD_ACQUIRE_SECTION_LOCK(&HandleTypeTable[HANDLETYPE_SOFTSOUND].Lock); }
void UnlockSoftSoundType() { ReleaseSectionLock(&HandleTypeTable[HANDLETYPE_SOFTSOUND].Lock); }

// Until this has run, CheckedSoftSound can refuse every handle on the type's unused flag.
// ReleaseSoftSoundRecord is registered as the function that frees what a record owns.
int RegisterSoftSoundHandleType() {
  // New records come zeroed from the handle layer, so creation has nothing to do.
  RegisterHandleType(HANDLETYPE_SOFTSOUND, sizeof(SoftSoundRecord), 8192, [](HandleHeader*) { return 0; },
                     ReleaseSoftSoundRecord, nullptr, "SoftSound");
  ResetHandleChain(&PlayerFirst, &PlayerLast);
  return 0;
}

SoftSoundRecord* GetSoftSoundRecord(HandleValue handle, int noWait) {
  SoftSoundRecord* r = CheckedSoftSound(handle);
  if (r == nullptr) return nullptr;
  // The count is read under the type lock: a loader thread ends the load under it.
  if (!noWait && IsHandleLoading(handle) > 0) {
    // A deleted handle (its load failed) fails the check afterwards.
    if (FinishHandleLoads(handle) < 0) return nullptr;
    r = CheckedSoftSound(handle);
  }
  return r;
}

// Sets the format, then builds either a player or a plain wave's sample block. A failure leaves
// the handle alive and perhaps half set up; releasing it is up to the callers.
int AddSoftSoundData(HandleValue handle, int isPlayer, int channels, int bits, int rate, int isFloat,
                     std::int64_t sampleCount) {
  if (!SoundSystemInitialized) return -1;
  SoftSoundRecord* r = CheckedSoftSound(handle);
  if (r == nullptr) return -1;
  r->IsPlayer = isPlayer;
  WAVEFORMATEX& f = r->Format;
  f.wFormatTag = isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  // Float samples are stored as 32-bit whatever bits says.
  f.wBitsPerSample = static_cast<WORD>(isFloat ? 32 : bits);
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  // Two channels of 16 bits give 2 * (16 / 8) = 4 bytes a frame, and at 44100 Hz the next line
  // gives 176400 bytes a second.
  f.nBlockAlign = static_cast<WORD>(f.nChannels * (f.wBitsPerSample / 8));
  f.nAvgBytesPerSec = static_cast<DWORD>(f.nBlockAlign) * f.nSamplesPerSec;
  f.cbSize = 0;
  const std::uint32_t align = f.nBlockAlign;
  const std::uint32_t perSecond = f.nAvgBytesPerSec;
  // Players ignore sampleCount: they return from this branch before any wave block is allocated.
  if (isPlayer) {
    ClearRingBuffer(&r->Ring);
    r->StockFrames = 0;
    r->BufferBytes = static_cast<std::int32_t>(RoundUpToBlock(perSecond * 256u / 256u, align));
    if (CreatePlatformSoundBuffer(&r->Buffer, static_cast<std::uint32_t>(r->BufferBytes), &f, nullptr, 0) != 0) {
      WriteLogText(u"ソフトサウンドプレイヤー用サウンドバッファの作成に失敗しました");
      return -1;
    }
    r->WriteCursor = 0;
    // For 176400 bytes a second this is 176400 * 8 / 256 = 5512, already a multiple of the 4-byte
    // frame. FeedSoftSoundPlayer tops the buffer up to two such chunks once the unplayed part is
    // down to one.
    r->Chunk = static_cast<std::int32_t>(RoundUpToBlock(perSecond * 8u / 256u, align));
    r->Running = 0;
    // Linked last: once the lock is released another thread may walk the chain and feed this
    // record, so its buffer, cursor, chunk and Running must already be set.
    LockSoftSoundType();
    LinkHandleChainNode(&PlayerFirst, &r->PlayerChainNode, -1, r);
    r->InPlayerChain = 1;
    UnlockSoftSoundType();
    return 0;
  }
  r->SampleCount = sampleCount;
  // The size is taken whole: a count whose data cannot be held is refused rather than
  // given a short block that the conversions would run past.
  const std::uint64_t bytes = static_cast<std::uint64_t>(sampleCount) * align;
  // With 4-byte frames the limit is 0xFFFFFFFF / 4 = 1073741823 frames; one more is refused.
  // Checking by division cannot overflow, and the product above is used only when this test
  // passes. A zero block size skips the division.
  const bool holdable = sampleCount >= 0 && (align == 0 || static_cast<std::uint64_t>(sampleCount) <= 0xFFFFFFFFull / align);
  r->Data = holdable ? ZD_MALLOC(static_cast<std::size_t>(bytes)) : nullptr;
  if (r->Data == nullptr) {
    WriteLogText(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
    return -1;
  }
  return 0;
}

// A file name takes precedence over an image. Without useAsync the returned handle is fully
// loaded. With it, the handle comes back while the load is pending, and a later decode failure
// shows only as the handle having been deleted.
HandleValue LoadSoftSoundWithParams(const SoundLoadParams* params, const WCHAR* fileName, const void* image, int size,
                                    int useAsync) {
  if (!SoundSystemInitialized) return -1;
  WaitWhileLibraryInactive();
  HandleValue handle = NewHandle(HANDLETYPE_SOFTSOUND, 0, -1);
  if (handle < 0) return -1;
  if (!useAsync) {
    if (LoadSoftSoundCore(params, handle, fileName, image, size) != 0) {
      ReleaseHandle(handle, 0, 0);
      return -1;
    }
    return handle;
  }
  // MakeFullPath is given sizeof full, which is 2048 bytes, not the 1024 characters.
  char16_t full[1024];
  const WCHAR* name = nullptr;
  // Stays null for a file, and also for a missing image or a size of 0 or less. In that last case
  // the load is still queued, and LoadSoftSoundCore then fails on the null image.
  void* copy = nullptr;
  if (fileName) {
    // Made absolute now, so the loader reads the file the caller meant.
    if (MakeFullPath(fileName, full, sizeof full, nullptr) != 0) {
      ReleaseHandle(handle, 0, 0);
      return -1;
    }
    name = full;
  } else if (image && size > 0) {
    // The caller may free its image as soon as this returns: the queued load reads a copy.
    copy = ZD_MALLOC(static_cast<std::size_t>(size));
    if (copy == nullptr) {
      ReleaseHandle(handle, 0, 0);
      return -1;
    }
    std::memcpy(copy, image, static_cast<std::size_t>(size));
  }
  int bytes = 0;
  PackLoadArgs(nullptr, &bytes, params, handle, name, copy, size);
  AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
  int offset = 0;
  if (record) PackLoadArgs(record->Arguments, &offset, params, handle, name, copy, size);
  // QueueSoftSoundStep has already freed the record if it failed, so only the copy and the handle
  // are undone here. Once queued, the copy belongs to the callback, which frees it after decoding.
  if (record == nullptr || QueueSoftSoundStep(handle, record, LoadSoftSoundAsyncCallback) != 0) {
    if (copy) TaggedFree(copy);
    // Nothing was queued, so no loader holds the handle: it goes at once.
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

HandleValue LoadSoftSoundFromFile(const WCHAR* fileName) {
  SoundLoadParams p;
  InitSoundLoadParams(&p);
  return LoadSoftSoundWithParams(&p, fileName, nullptr, 0, IsASyncLoadEnabled());
}

// Decodes the whole source into a temporary block, then copies it into the handle's own data. Used
// both directly and from the loader callback; it never releases the handle on failure, since each
// caller does that in its own way.
int LoadSoftSoundCore(const SoundLoadParams* params, HandleValue handle, const WCHAR* fileName, const void* image,
                      int size) {
  if (!IsSoundOutputReady() || CheckedSoftSound(handle) == nullptr) return -1;
  LowLevelFile file = 0;
  MemoryStream* memory = nullptr;
  StreamSource source{};
  if (fileName) {
    file = LowLevelFileOpen(fileName, 0);
    if (file == 0) return -1;
    source = StreamSource{GetFileStreamFunctions(), reinterpret_cast<void*>(file)};
  } else {
    // A negative size is refused because the unsigned cast below would turn it into a huge length.
    if (image == nullptr || size < 0) return -1;
    memory = CreateMemoryStream(image, static_cast<std::uint32_t>(size));
    if (memory == nullptr) return -1;
    source = StreamSource{GetMemoryStreamFunctions(), memory};
  }
  SoundConverter converter{};
  if (OpenSoundDecoder(&converter, &source, params->DecoderSkipMask, params->DecoderBytesPerSample,
                       params->DecoderMovieAudio) < 0) {
    WriteLogFormat(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
    CloseSoftSoundSource(fileName, file, memory);
    return -1;
  }
  WAVEFORMATEX format{};
  void* pcm = nullptr;
  std::uint32_t pcmBytes = 0;
  if (DecodeWholeSound(&converter, &format, &pcm, &pcmBytes) < 0) {
    WriteLogFormat(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
    CloseSoundDecoder(&converter);
    CloseSoftSoundSource(fileName, file, memory);
    // A failed decode may still have left a block behind.
    if (pcm) TaggedFree(pcm);
    return -1;
  }
  // The decoder is closed before the stream it reads from, here as on the failure path.
  CloseSoundDecoder(&converter);
  CloseSoftSoundSource(fileName, file, memory);
  // Counts whole frames only: 1002 bytes at 4 bytes a frame give 250 frames, and the last 2 bytes
  // are dropped. A zero block size gives an empty wave instead of a division by zero.
  std::int64_t count = format.nBlockAlign ? pcmBytes / format.nBlockAlign : 0;
  if (AddSoftSoundData(handle, 0, format.nChannels, format.wBitsPerSample, static_cast<int>(format.nSamplesPerSec),
                       format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT, count) != 0) {
    TaggedFree(pcm);
    return -1;
  }
  SoftSoundRecord* r = CheckedSoftSound(handle);
  // AddSoftSoundData allocated a block of its own, so the decoded samples are copied and the
  // temporary is freed in either case.
  if (r && count > 0) std::memcpy(r->Data, pcm, static_cast<std::size_t>(count) * r->Format.nBlockAlign);
  TaggedFree(pcm);
  return 0;
}

// A formatSource of 0 or more replaces channels, bits, rate and isFloat with that sound's; -1 uses
// the values given. With useAsync the source is read when the queued step runs, not now.
HandleValue CreateSoftSoundWithFormat(int channels, int bits, int rate, std::int64_t sampleCount, int isFloat,
                                      HandleValue formatSource, int useAsync) {
  if (!SoundSystemInitialized) return -1;
  WaitWhileLibraryInactive();
  HandleValue handle = NewHandle(HANDLETYPE_SOFTSOUND, 0, -1);
  if (handle < 0) return -1;
  if (!useAsync) {
    if (SetupSoftSoundOfFormat(handle, 0, channels, bits, rate, sampleCount, isFloat, formatSource) != 0) {
      ReleaseHandle(handle, 0, 0);
      return -1;
    }
    return handle;
  }
  int bytes = 0;
  // First pass with no target, only to measure the record's size.
  PackCreateArgs(nullptr, &bytes, handle, channels, bits, rate, sampleCount, isFloat, formatSource);
  AsyncLoadRecord* record = CreateASyncLoadRecord(bytes);
  int offset = 0;
  if (record) PackCreateArgs(record->Arguments, &offset, handle, channels, bits, rate, sampleCount, isFloat, formatSource);
  if (record == nullptr || QueueSoftSoundStep(handle, record, CreateSoftSoundAsyncCallback) != 0) {
    ReleaseHandle(handle, 0, 0);
    return -1;
  }
  return handle;
}

// Shared by the immediate, queued and player creations. The new handle is checked without waiting,
// as its own load may be the step now running.
int SetupSoftSoundOfFormat(HandleValue handle, int isPlayer, int channels, int bits, int rate, std::int64_t sampleCount,
                           int isFloat, HandleValue formatSource) {
  if (!IsSoundOutputReady() || CheckedSoftSound(handle) == nullptr) return -1;
  // Overwrites the local parameters. GetSoftSoundFormat first finishes a load still pending on the
  // source, and it refuses players, so a player cannot serve as the model.
  if (formatSource >= 0 && GetSoftSoundFormat(formatSource, &channels, &bits, &rate, &isFloat) != 0) return -1;
  return AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, sampleCount) == 0 ? 0 : -1;
}

HandleValue CreateSoftSoundLike(HandleValue source, std::int64_t sampleCount) {
  // A negative source must stop here: passed on, it would mean that no source is given, and the
  // zeros below would be taken as the real format.
  if (source < 0) return -1;
  return CreateSoftSoundWithFormat(0, 0, 0, sampleCount, 0, source, IsASyncLoadEnabled());
}

HandleValue CreateFloatSoftSound(int channels, int rate, std::int64_t sampleCount) {
  return CreateSoftSoundWithFormat(channels, 32, rate, sampleCount, 1, -1, IsASyncLoadEnabled());
}

// Passes 0 for useAsync whatever the global setting, so the wave's memory exists when the handle
// is returned.
HandleValue CreateSoftSoundLikeNow(HandleValue source, std::int64_t sampleCount) {
  if (source < 0) return -1;
  return CreateSoftSoundWithFormat(0, 0, 0, sampleCount, 0, source, 0);
}

HandleValue CreateFloatSoftSoundNow(int channels, int rate, std::int64_t sampleCount) {
  return CreateSoftSoundWithFormat(channels, 32, rate, sampleCount, 1, -1, 0);
}

// Finishes a pending load first. Players answer -1, so 0 always means an empty wave.
std::int64_t GetSoftSoundSampleCount(HandleValue handle) {
  SoftSoundRecord* r = GetSoftSoundRecord(handle, 0);
  if (r == nullptr || r->IsPlayer) return -1;
  return r->SampleCount;
}

// Null outputs are skipped, and on failure none of them is written.
int GetSoftSoundFormat(HandleValue handle, int* channels, int* bits, int* rate, int* isFloat) {
  SoftSoundRecord* r = GetSoftSoundRecord(handle, 0);
  if (r == nullptr || r->IsPlayer) return -1;
  if (channels) *channels = r->Format.nChannels;
  if (bits) *bits = r->Format.wBitsPerSample;
  if (rate) *rate = static_cast<int>(r->Format.nSamplesPerSec);
  if (isFloat) *isFloat = r->Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? 1 : 0;
  return 0;
}

// Must cope with records that were never fully set up, such as after a failed load. It relies on
// new records being zeroed: an untouched one has IsPlayer 0 and Data null, so nothing is freed.
int ReleaseSoftSoundRecord(HandleHeader* header) {
  auto* r = reinterpret_cast<SoftSoundRecord*>(header);
  if (r->IsPlayer) {
    FreeRingBuffer(&r->Ring);
    if (r->Buffer.Valid) ReleasePlatformSoundBuffer(&r->Buffer);
    // A player whose buffer could not be made never joined the chain.
    if (r->InPlayerChain) {
      UnlinkHandleChainNode(&r->PlayerChainNode);
      r->InPlayerChain = 0;
    }
  } else if (r->Data) {
    TaggedFree(r->Data);
    // Cleared so that a second pass over the record would not free the block again.
    r->Data = nullptr;
  }
  return 0;
}

int IsSoftSoundPlayerRecord(HandleHeader* header) {
  return reinterpret_cast<SoftSoundRecord*>(header)->IsPlayer ? 1 : 0;
}

int IsPlainSoftSoundRecord(HandleHeader* header) {
  return reinterpret_cast<SoftSoundRecord*>(header)->IsPlayer ? 0 : 1;
}

int DeleteAllSoftSounds() {
  if (!SoundSystemInitialized) return -1;
  // The filter passed answers 1 for players, the opposite kind to the one this function is named
  // for; DeleteAllSoftSoundPlayers mirrors it with the plain-wave filter. Keep the two crossed.
  DeleteAllHandles(HANDLETYPE_SOFTSOUND, IsSoftSoundPlayerRecord);
  return 0;
}

int DeleteAllSoftSoundPlayers() {
  if (!SoundSystemInitialized) return -1;
  DeleteAllHandles(HANDLETYPE_SOFTSOUND, IsPlainSoftSoundRecord);
  return 0;
}

// The chain of players, for the player file.
HandleChainNode* SoftSoundPlayerChainFirst() { return &PlayerFirst; }
// Walkers stop on reaching this node. It stands for no player, so its Data must not be used as a
// record.
HandleChainNode* SoftSoundPlayerChainLast() { return &PlayerLast; }

}  // namespace ZeDod
