// The ASIO output: the drivers listed in the registry, the chosen one loaded as a COM object,
// its two output channels filled by the own mixer from its buffer-switch callback. This
// platform has no ASIO key in its registry, so the start finds no driver and fails.
#include <cstring>

#include "platform/advapi32/Registry.h"
#include "platform/com/ClsidString.h"
#include "ZeDodSource/Windows/ZdSoundWin/SoundOutputExtras.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinApiRegistry.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdSound/SoundInternal.h"

namespace ZeDod {

// Finds ASIO drivers through the registry, starts the selected one and feeds it from the library's
// own mixer. StartAsioOutput fills AsioDriverList, loads the entry chosen by SelectedDriver,
// settles buffer size, sample type and rate, and describes the result in DeviceWaveFormat and
// OwnMixOutputFormat before the mixer is set up and the driver started. From then on the driver
// calls AsioBufferSwitch for each half of its double buffer. EndAsioOutput undoes this in reverse.
// The callbacks carry no context pointer, so all state is global.
AsioDriverListRecord AsioDriverList;
AsioOutputRecord AsioOutput;

// Indexed directly by the driver's sample type number, so the empty entries must stay to keep the
// others in place. Entry 18, for example, is ASIOSTInt32LSB: 32-bit container, 32 valid bits,
// integer, little-endian. A ContainerBits of 0 marks a number without a format.
const AsioSampleTypeInfo AsioSampleTypeTable[AsioSampleTypeCount] = {
    {u"ASIOSTInt16MSB", 16, 16, 0, 1},    {u"ASIOSTInt24MSB", 24, 24, 0, 1},   {u"ASIOSTInt32MSB", 32, 32, 0, 1},
    {u"ASIOSTFloat32MSB", 32, 32, 1, 1},  {u"ASIOSTFloat64MSB", 64, 64, 1, 1}, {}, {}, {},
    {u"ASIOSTInt32MSB16", 32, 16, 0, 1},  {u"ASIOSTInt32MSB18", 32, 18, 0, 1}, {u"ASIOSTInt32MSB20", 32, 20, 0, 1},
    {u"ASIOSTInt32MSB24", 32, 24, 0, 1},  {}, {}, {}, {},
    {u"ASIOSTInt16LSB", 16, 16, 0, 0},    {u"ASIOSTInt24LSB", 24, 24, 0, 0},   {u"ASIOSTInt32LSB", 32, 32, 0, 0},
    {u"ASIOSTFloat32LSB", 32, 32, 1, 0},  {u"ASIOSTFloat64LSB", 64, 64, 1, 0}, {}, {}, {},
    {u"ASIOSTInt32LSB16", 32, 16, 0, 0},  {u"ASIOSTInt32LSB18", 32, 18, 0, 0}, {u"ASIOSTInt32LSB20", 32, 20, 0, 0},
    {u"ASIOSTInt32LSB24", 32, 24, 0, 0},  {}, {}, {}, {},
    {u"ASIOSTDSDInt8LSB1", 8, 8, 0, 0},   {u"ASIOSTDSDInt8MSB1", 8, 8, 0, 1},  {}, {}, {}, {}, {}, {},
    {u"ASIOSTDSDInt8NER8", 8, 8, 0, 0},
};

namespace {

// Stands as the driver's message callback. Answering 0 to each query tells the driver that the
// host supports none of the optional features.
LONG ReturnZero(LONG, LONG, void*, double*) { return 0; }

// Keys opened for one driver; every one that opened is closed when the driver is done.
struct DriverKeys {
  HKEY Driver = nullptr;
  HKEY ClassRoot = nullptr;
  HKEY Class = nullptr;
  HKEY Path = nullptr;
  ~DriverKeys() {
    // Subkeys are closed before the keys they were opened from, and a key that never opened is
    // still null and passed over.
    for (HKEY key : {Path, Class, ClassRoot, Driver}) {
      if (key) RegCloseKey(key);
    }
  }
};

// A REG_SZ value into `text` (at most `bytes` bytes), always terminated.
bool ReadText(HKEY key, const WCHAR* name, WCHAR* text, DWORD bytes) {
  // The size is in bytes and not in characters: a WCHAR[128] buffer is passed as 256.
  DWORD type = 0;
  DWORD size = bytes;
  std::memset(text, 0, bytes);
  if (WinApi_RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) {
    return false;
  }
  // A registry string may be stored without its terminator, so the last unit is forced to 0; for
  // 256 bytes that is index 127.
  text[bytes / sizeof(WCHAR) - 1] = 0;
  return true;
}

// Length in UTF-16 units without the terminator, as CharLowerBuff expects it.
DWORD TextUnits(const WCHAR* text) {
  DWORD n = 0;
  while (text[n]) ++n;
  return n;
}

bool SameText(const WCHAR* a, const WCHAR* b) {
  while (*a && *a == *b) ++a, ++b;
  // True only if both texts ended together: "ab" against "abc" stops at the terminator and 'c' and
  // gives false.
  return *a == *b;
}

// Skipped lets the enumeration go on with the next subkey, while End stops it for good.
enum class DriverStep { Added, Skipped, End };

// Examines subkey `i` of the ASIO key: Added when it went into the list, Skipped when its
// DLL is missing, End when the list cannot go on (no such subkey, or a read failed).
DriverStep ExamineDriver(HKEY asioKey, int i) {
  WCHAR keyName[256];
  if (WinApi_RegEnumKey(asioKey, static_cast<DWORD>(i), keyName, 256) != ERROR_SUCCESS) return DriverStep::End;
  keyName[255] = 0;
  WriteLogFormat(u"ASIOドライバNo.%d のドライバキー名は %s です", i, keyName);
  // Closes whatever was opened on each of the many returns below.
  DriverKeys keys;
  if (WinApi_RegOpenKeyEx(asioKey, keyName, 0, KEY_READ, &keys.Driver) != ERROR_SUCCESS) return DriverStep::End;
  WriteLogFormat(u"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", i);
  WCHAR classText[128];
  if (!ReadText(keys.Driver, u"clsid", classText, 256)) return DriverStep::End;
  // This text and each class key name are lowered before they are compared, so the spelling of the
  // hex digits in the registry does not matter.
  WinApi_CharLowerBuff(classText, TextUnits(classText));
  WriteLogFormat(u"ASIOドライバNo.%d のCLSIDは %s です", i, classText);
  if (WinApi_RegOpenKey(HKEY_CLASSES_ROOT, u"clsid", &keys.ClassRoot) != ERROR_SUCCESS) return DriverStep::End;
  WCHAR subName[1024];
  for (DWORD j = 0;; ++j) {
    // Walks the class keys one by one; running out of them means that the class is not registered,
    // and this ends the enumeration.
    if (WinApi_RegEnumKey(keys.ClassRoot, j, subName, 1024) != ERROR_SUCCESS) return DriverStep::End;
    subName[1023] = 0;
    WinApi_CharLowerBuff(subName, TextUnits(subName));
    if (SameText(subName, classText)) break;
  }
  WriteLogFormat(u"ASIOドライバNo.%d のCLSIDの情報を発見しました", i);
  if (WinApi_RegOpenKeyEx(keys.ClassRoot, subName, 0, KEY_READ, &keys.Class) != ERROR_SUCCESS) return DriverStep::End;
  WriteLogFormat(u"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", i);
  if (WinApi_RegOpenKeyEx(keys.Class, u"InprocServer32", 0, KEY_READ, &keys.Path) != ERROR_SUCCESS) {
    return DriverStep::End;
  }
  WriteLogFormat(u"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", i);
  WCHAR path[256];
  // The null name reads the key's default value, where COM keeps the path of an in-process server.
  if (!ReadText(keys.Path, nullptr, path, 512)) return DriverStep::End;
  WriteLogFormat(u"ASIOドライバNo.%d のドライバのパスは %s です", i, path);
  WIN32_FIND_DATAW found{};
  HANDLE search = WinApi_FindFirstFile(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    WriteLogFormat(u"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", i);
    return DriverStep::Skipped;
  }
  // The search handle is closed before the attributes are judged, so neither outcome leaks it.
  WinApiTable.FindCloseFunc(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return DriverStep::Skipped;
  WriteLogFormat(u"ASIOドライバNo.%d のドライバDllの存在が確認できました", i);
  // The entry is filled in place but counts only after the increment below, so a class id that
  // does not convert leaves the list's length unchanged.
  AsioDriverEntry& entry = AsioDriverList.Drivers[AsioDriverList.Count];
  if (WinApiTable.CLSIDFromStringFunc(classText, &entry.ClassId) != S_OK) return DriverStep::End;
  // Without a readable description the key name stands in, and the list goes on.
  if (!ReadText(keys.Driver, u"description", entry.Description, 256)) {
    std::memcpy(entry.Description, keyName, sizeof keyName);
  }
  entry.Driver = nullptr;
  ++AsioDriverList.Count;
  WriteLogFormat(u"ASIOドライバNo.%d のドライバをリストに追加しました", i);
  return DriverStep::Added;
}

void EnumerateDrivers() {
  HKEY asioKey = nullptr;
  if (WinApi_RegOpenKey(HKEY_LOCAL_MACHINE, u"software\\asio", &asioKey) == ERROR_SUCCESS) {
    // The loop index counts subkeys while Count counts accepted drivers, so the two drift apart as
    // soon as one is skipped. The list takes 32 drivers at most.
    for (int i = 0; AsioDriverList.Count < 32; ++i) {
      if (i == 0) WriteLogFormat(u"ASIOドライバのレジストリ階層を取得しました");
      if (ExamineDriver(asioKey, i) == DriverStep::End) break;
    }
    RegCloseKey(asioKey);
  }
  WriteLogFormat(u"ASIOドライバの列挙が完了しました");
}

bool AsioApiPresent() {
  const WinApiTableRecord& t = WinApiTable;
  return t.CharLowerBuffWFunc && t.RegOpenKeyWFunc && t.RegEnumKeyWFunc && t.RegOpenKeyExWFunc &&
         t.RegQueryValueExWFunc && t.FindFirstFileWFunc && t.FindCloseFunc && t.CLSIDFromStringFunc;
}

// Null for a selection outside the list, such as a negative index before a driver was chosen.
AsioDriverEntry* SelectedEntry() {
  int i = AsioOutput.SelectedDriver;
  if (i < 0 || i >= AsioDriverList.Count) return nullptr;
  return &AsioDriverList.Drivers[i];
}

void ReleaseDriver() {
  AsioDriverEntry* entry = SelectedEntry();
  if (entry && entry->Driver) {
    entry->Driver->Release();
    // Clearing the pointer lets EndAsioOutput and a second release find nothing to do.
    entry->Driver = nullptr;
  }
}

// The common end of a failed start after the indent was raised.
int Fail(const char16_t* line, bool release) {
  // Pass false while no driver has been stored in the entry yet, and true once one has.
  if (release) ReleaseDriver();
  DecrementLogIndent();
  WriteLogText(line);
  return -1;
}

}  // namespace

int StartAsioOutput() {
  // Set before anything else, which also makes IsXAudio2Active answer 0.
  OwnMixingActive = 1;
  WriteLogText(u"ASIO の初期化を行います\n");
  EnsureWinApiTable();
  if (!AsioApiPresent()) {
    WriteLogText(u"ASIO の使用に必要な API が使用できませんでした\n");
    // Returns directly, since Fail would lower a log indent that has not been raised yet.
    return -1;
  }
  IncrementLogIndent();
  WriteLogFormat(u"ASIOドライバの列挙を開始します");
  EnumerateDrivers();
  if (AsioDriverList.Count == 0) return Fail(u"ASIOドライバがみつかりませんでした\n", false);
  if (AsioOutput.SelectedDriver < 0) AsioOutput.SelectedDriver = 0;
  // A selection past the end falls back to the last driver: index 5 with two drivers becomes 1.
  if (AsioOutput.SelectedDriver >= AsioDriverList.Count) AsioOutput.SelectedDriver = AsioDriverList.Count - 1;
  WriteLogFormat(u"ASIOドライバをロードします");
  AsioDriverEntry* entry = SelectedEntry();
  void* object = nullptr;
  // ASIO defines no interface id of its own; by convention a driver's class id also serves as the
  // id of its interface.
  if (AudioCoCreateInstance(entry->ClassId, nullptr, CLSCTX_INPROC_SERVER, entry->ClassId, &object) != S_OK ||
      object == nullptr) {
    return Fail(u"ASIOドライバのロードに失敗しました\n", false);
  }
  entry->Driver = static_cast<D_IASIO*>(object);
  D_IASIO* driver = entry->Driver;
  WriteLogFormat(u"ASIOドライバをロードに成功しました");
  WriteLogFormat(u"ASIOを初期化します");
  HWND window = SoundWindow.LibraryWindowHandle();
  // Unlike the calls after it, init returns a boolean, so zero is the failure here.
  if (!driver->init(window)) return Fail(u"ASIOの初期化に失敗しました\n", true);
  WriteLogFormat(u"ASIOを初期化に成功しました");
  WriteLogFormat(u"ASIOのバッファサイズを取得します");
  LONG minimum = 0, maximum = 0, preferred = 0, granularity = 0;
  if (driver->getBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) {
    return Fail(u"ASIOの作成可能なバッファサイズの取得に失敗しました\n", true);
  }
  AsioOutput.MinimumSize = minimum;
  AsioOutput.MaximumSize = maximum;
  AsioOutput.PreferredSize = preferred;
  AsioOutput.Granularity = granularity;
  std::int32_t used = preferred;
  // A given size is clamped to the driver's range: with 64 to 2048, a request of 4096 becomes 2048
  // and 0 becomes 64. A negative one keeps the preferred size.
  if (AsioOutput.GivenSettings && AsioOutput.GivenBufferSize >= 0) {
    used = AsioOutput.GivenBufferSize < minimum ? minimum
                                                : (AsioOutput.GivenBufferSize > maximum ? maximum : AsioOutput.GivenBufferSize);
  }
  AsioOutput.UsedSize = used;
  WriteLogFormat(u"ASIOのバッファサイズの取得に成功しました");
  WriteLogFormat(u"\t最小バッファサイズ   : %d", minimum);
  WriteLogFormat(u"\t最大バッファサイズ   : %d", maximum);
  WriteLogFormat(u"\t優先バッファサイズ   : %d", preferred);
  WriteLogFormat(u"\tバッファサイズの粒度 : %d", granularity);
  WriteLogFormat(u"\t使用するバッファサイズ : %d", used);
  // Zeroing also sets isInput to 0, so both entries ask for output channels.
  std::memset(AsioOutput.BufferInfos, 0, sizeof AsioOutput.BufferInfos);
  AsioOutput.BufferInfos[0].channelNum = 0;
  AsioOutput.BufferInfos[1].channelNum = 1;
  WriteLogFormat(u"ASIOのチャンネル情報を取得します");
  ASIOChannelInfo channel{};
  channel.channel = 0;
  channel.isInput = 0;
  // A sample type without a slot would give a zero-bit format that the mixer divides by: such
  // a driver is refused like one whose channel cannot be read.
  if (driver->getChannelInfo(&channel) != ASE_OK || channel.type < 0 || channel.type >= AsioSampleTypeCount ||
      AsioSampleTypeTable[channel.type].ContainerBits == 0) {
    return Fail(u"ASIOのチャンネル情報の取得に失敗しました\n", true);
  }
  // The type of output channel 0 decides the format for both channels.
  const AsioSampleTypeInfo& sample = AsioSampleTypeTable[channel.type];
  WriteLogFormat(u"ASIOのチャンネル情報の取得に成功しました");
  WriteLogFormat(u"\tフォーマットタイプ : %s", sample.Name);
  double rate = AsioOutput.GivenSettings ? static_cast<double>(static_cast<float>(AsioOutput.GivenSampleRate)) : 44100.0;
  WriteLogFormat(u"ASIOのサンプルレートを %dHz に設定します", static_cast<int>(rate));
  // A refused rate is logged and not fatal: the rate the driver really runs at is read back next,
  // and the format is built from that.
  WriteLogFormat(driver->setSampleRate(rate) != ASE_OK ? u"ASIOのサンプルレートの設定に失敗しました"
                                                        : u"ASIOのサンプルレートの設定に成功しました");
  WriteLogFormat(u"ASIOのサンプルレートを取得します");
  if (driver->getSampleRate(&rate) != ASE_OK) return Fail(u"ASIOのサンプルレートの取得に失敗しました\n", true);
  WriteLogFormat(u"ASIOのサンプルレートの取得に成功しました");
  WriteLogFormat(u"\tサンプルレート : %.3f", rate);
  std::memset(&DeviceWaveFormat, 0, sizeof DeviceWaveFormat);
  WAVEFORMATEX& f = DeviceWaveFormat.Format;
  f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.nChannels = 2;
  f.nSamplesPerSec = static_cast<DWORD>(rate);
  f.wBitsPerSample = sample.ContainerBits;
  // Two channels of the container size: 32 bits give 8 bytes, and at 48000 Hz that makes 384000
  // bytes per second.
  f.nBlockAlign = static_cast<WORD>(sample.ContainerBits * 2 / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  // The bytes that the extensible format adds after the plain WAVEFORMATEX.
  f.cbSize = 22;
  DeviceWaveFormat.wValidBitsPerSample = sample.ValidBits;
  // Front left and front right.
  DeviceWaveFormat.dwChannelMask = 3;
  DeviceWaveFormat.SubFormat = sample.IsFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  // The mixer's output format has to be complete before InitializeOwnMixing and before the
  // driver's first callback.
  OwnMixOutputFormat.Format = f;
  OwnMixOutputFormat.ValidBitsPerSample = sample.ValidBits;
  OwnMixOutputFormat.IsFloat = sample.IsFloat;
  OwnMixOutputFormat.BigEndian = sample.BigEndian;
  WriteLogFormat(u"ASIOのバッファを作成します");
  // The table lives in the global record because the driver keeps using it after createBuffers
  // returns. The last slot, the variant with time information, can be null because ReturnZero
  // never announces support for it.
  AsioOutput.Callbacks = {AsioBufferSwitch, AsioSampleRateDidChange, ReturnZero, nullptr};
  if (driver->createBuffers(AsioOutput.BufferInfos, 2, used, &AsioOutput.Callbacks) != ASE_OK) {
    return Fail(u"ASIOのバッファー作成に失敗しました\n", true);
  }
  WriteLogFormat(u"ASIOのバッファの作成に成功しました");
  // The mixer must be ready before start, as the driver may ask for sound from that moment on.
  if (InitializeOwnMixing(sample.IsFloat, used) < 0) {
    driver->disposeBuffers();
    return Fail(u"自前ミキシング作業用バッファの確保に失敗しました\n", true);
  }
  SoundOutputObject = 1;
  WriteLogFormat(u"ASIOのサウンドの再生を開始します");
  if (driver->start() != ASE_OK) {
    // The buffers are disposed of while the driver is still loaded; Fail releases it afterwards.
    driver->disposeBuffers();
    return Fail(u"ASIOのサウンドの再生の開始に失敗しました\n", true);
  }
  DecrementLogIndent();
  WriteLogText(u"ASIO の初期化に成功しました\n");
  return 0;
}

int EndAsioOutput() {
  AsioDriverEntry* entry = SelectedEntry();
  if (entry == nullptr || entry->Driver == nullptr) return 0;
  // The order matters: stopping ends the callbacks, then the buffers they write to can go, and the
  // driver object goes last.
  entry->Driver->stop();
  entry->Driver->disposeBuffers();
  ReleaseDriver();
  return 0;
}

// Called by the driver whenever one half of the double buffer is free, so long work here would
// cause dropouts. The mask keeps the index at 0 or 1.
void AsioBufferSwitch(LONG index, ASIOBool) {
  auto* left = static_cast<std::uint8_t*>(AsioOutput.BufferInfos[0].buffers[index & 1]);
  auto* right = static_cast<std::uint8_t*>(AsioOutput.BufferInfos[1].buffers[index & 1]);
  // Each ASIO buffer holds one channel, so samples lie one sample apart.
  MixOwnSoundBuffers(left, right, DeviceWaveFormat.Format.wBitsPerSample / 8, AsioOutput.UsedSize);
  AsioDriverEntry* entry = SelectedEntry();
  // Tells the driver that the data is in place. Support for this is optional in ASIO, so the
  // result is ignored.
  if (entry && entry->Driver) entry->Driver->outputReady();
}

void AsioSampleRateDidChange(double rate) {
  DeviceWaveFormat.Format.nSamplesPerSec = static_cast<DWORD>(rate);
  // The block size does not depend on the rate, so the byte rate alone follows it: 8-byte blocks
  // going from 44100 to 48000 Hz change it from 352800 to 384000. The mixer's copy is then brought
  // into line.
  DeviceWaveFormat.Format.nAvgBytesPerSec = DeviceWaveFormat.Format.nBlockAlign * DeviceWaveFormat.Format.nSamplesPerSec;
  OwnMixOutputFormat.Format = DeviceWaveFormat.Format;
}

}  // namespace ZeDod
