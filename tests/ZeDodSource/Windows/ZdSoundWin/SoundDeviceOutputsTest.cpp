// The ASIO, waveOut and DirectMusic outputs. On this platform each fails at its first call
// and the output choice goes on to WASAPI; the logic behind them runs on recording fakes in
// the run-time table (registry, file search, waveOut) and on fake drivers of our own COM
// shapes.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/ZeDodSource/ZdSound/SoundTestSupport.h"
#include "ZeDodSource/Windows/ZdSoundWin/SoundOutputExtras.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdSound/SoundExtras.h"
#include "ZeDodSource/ZdSystem/Clock.h"

namespace ZeDod {
namespace {

// Points at the running fixture's list. The fakes are free functions and objects without access to
// the fixture, so they write their calls through it.
std::vector<std::string>* gDeviceCalls = nullptr;
// Does nothing without a list, so a fake called outside a fixture's life is harmless.
void NoteDevice(const std::string& text) {
  if (gDeviceCalls) gDeviceCalls->push_back(text);
}

// Runs each start on the manual sink, with the table's entries put back afterwards.
class DeviceOutputs : public SoundLayer {
 protected:
  void SetUp() override {
    SoundLayer::SetUp();
    gDeviceCalls = &calls_;
    // The table must be filled before it is copied; otherwise the teardown would put empty entries
    // back.
    EnsureWinApiTable();
    saved_ = WinApiTable;
    // These records are globals and would carry the drivers and settings of an earlier test into
    // this one.
    AsioDriverList = {};
    AsioOutput = {};
  }
  void TearDown() override {
    // The base goes first, while the fakes are still in the table and the call list is still
    // there; only then are the real entries and the clean globals put back.
    SoundLayer::TearDown();
    SetAudioClassCreator(nullptr);
    WinApiTable = saved_;
    AsioDriverList = {};
    AsioOutput = {};
    gDeviceCalls = nullptr;
  }
  // Searches for a part of the log, so a line matches whatever stands before or after it.
  bool Logged(const std::string& line) const { return log_.find(line) != std::string::npos; }
  std::vector<std::string> calls_;
  WinApiTableRecord saved_{};
};

// All three outputs are asked for at once. Each failure is logged, its setting is switched back to
// 0 and the start still succeeds through WASAPI.
TEST_F(DeviceOutputs, PlatformStandInsFailAndWasapiTakesOver) {
  SoundOutputSettings.UseAsio = 1;
  SoundOutputSettings.UseWaveOut = 1;
  SoundOutputSettings.MidiMode = 2;
  Start();
  EXPECT_TRUE(Logged("DirectMusicLoader8 オブジェクトの作成に失敗しました"));
  EXPECT_TRUE(Logged("前バージョンでの初期化処理に移ります"));
  EXPECT_TRUE(Logged("ASIOドライバの列挙が完了しました"));
  EXPECT_TRUE(Logged("ASIOドライバがみつかりませんでした"));
  EXPECT_TRUE(Logged("waveOutOpen が失敗しました"));
  EXPECT_TRUE(Logged("WASAPI の初期化は正常に終了しました"));
  EXPECT_EQ(SoundOutputSettings.MidiMode, 0);
  EXPECT_EQ(SoundOutputSettings.UseAsio, 0);
  EXPECT_EQ(SoundOutputSettings.UseWaveOut, 0);
  EXPECT_EQ(IsSoundOutputReady(), 1);
  EXPECT_EQ(AsioDriverList.Count, 0);
}

// ---- the registry and file search of a machine with four ASIO drivers

struct RegNode {
  std::u16string name;
  // Value names are compared exactly, unlike key names, which FakeOpen compares without regard to
  // case.
  std::map<std::u16string, std::u16string> values;  // "" is the default value
  // Not owned: the nodes belong to FakeRegistry, either as members or in its list.
  std::vector<RegNode*> children;
};

// Two trees, as the driver search needs them: SOFTWARE\ASIO under the local machine with one key
// per driver, and CLSID under the classes root with the path of each driver's DLL. A driver's
// clsid value ties the two together.
struct FakeRegistry {
  RegNode hklm{u"HKLM"}, hkcr{u"HKCR"}, software{u"SOFTWARE"}, asio{u"ASIO"}, clsid{u"CLSID"};
  // Held by pointer, so a node keeps its address while the list grows; the children lists and the
  // keys handed out by FakeOpen are such addresses.
  std::vector<std::unique_ptr<RegNode>> nodes;
  RegNode* Add(RegNode* parent, std::u16string name) {
    nodes.push_back(std::make_unique<RegNode>(RegNode{std::move(name)}));
    parent->children.push_back(nodes.back().get());
    return nodes.back().get();
  }
  // One driver for each case: Alpha and Delta are complete, Bravo's DLL is not found, and Charlie
  // has no description. Their order here is the order of enumeration and so the number each gets
  // in the log.
  FakeRegistry() {
    hklm.children = {&software};
    software.children = {&asio};
    hkcr.children = {&clsid};
    AddDriver(u"Alpha", 1, u"Alpha ASIO", u"C:\\asio\\alpha.dll");
    AddDriver(u"Bravo", 2, u"Bravo ASIO", u"C:\\asio\\missing.dll");
    AddDriver(u"Charlie", 3, nullptr, u"C:\\asio\\charlie.dll");
    AddDriver(u"Delta", 4, u"Delta ASIO", u"C:\\asio\\delta.dll");
  }
  // n has to be a single digit, since it fills the last place of the text; 3 gives a class id
  // ending in 3.
  static std::u16string ClassText(int n) {
    std::string text = "{0A5E0000-0000-0000-0000-00000000000" + std::to_string(n) + "}";
    return std::u16string(text.begin(), text.end());
  }
  void AddDriver(const char16_t* name, int n, const char16_t* description, const char16_t* path) {
    RegNode* driver = Add(&asio, name);
    driver->values[u"clsid"] = ClassText(n);
    if (description) driver->values[u"description"] = description;
    // The class key has the same text as the driver's clsid value, so a lookup by that value finds
    // it. The DLL path is the default value of its InprocServer32 key.
    RegNode* cls = Add(&clsid, ClassText(n));
    Add(cls, u"InprocServer32")->values[u""] = path;
  }
};

FakeRegistry* gRegistry = nullptr;

// Folds only the ASCII letters, which is enough for the names used here.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return s;
}

// A key is either one of the two predefined roots or the address of a node that FakeOpen handed
// out.
RegNode* NodeOf(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return &gRegistry->hklm;
  if (key == HKEY_CLASSES_ROOT) return &gRegistry->hkcr;
  return reinterpret_cast<RegNode*>(key);
}

// Walks the path one part at a time from the parent. An empty path gives the parent again, and on
// a failure the caller's key is left untouched.
LSTATUS FakeOpen(HKEY parent, LPCWSTR path, HKEY* key) {
  RegNode* node = NodeOf(parent);
  std::u16string rest = path;
  while (!rest.empty()) {
    std::size_t cut = rest.find(u'\\');
    std::u16string part = Lower(rest.substr(0, cut));
    // The last part has no backslash after it. Without the test for npos, cut + 1 would wrap to 0
    // and the same part would be looked up again below its own node.
    rest = cut == std::u16string::npos ? u"" : rest.substr(cut + 1);
    RegNode* next = nullptr;
    for (RegNode* c : node->children) {
      if (Lower(c->name) == part) next = c;
    }
    if (next == nullptr) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    node = next;
  }
  *key = reinterpret_cast<HKEY>(node);
  return ERROR_SUCCESS;
}

LSTATUS FakeOpenEx(HKEY parent, LPCWSTR path, DWORD, REGSAM, HKEY* key) { return FakeOpen(parent, path, key); }

LSTATUS FakeEnum(HKEY key, DWORD index, LPWSTR name, DWORD units) {
  RegNode* node = NodeOf(key);
  // The caller counts the index up until this answer, which is how an enumeration learns that it
  // is done.
  if (index >= node->children.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
  const std::u16string& n = node->children[index]->name;
  // The size is in characters and has to cover the terminating zero too.
  if (n.size() + 1 > units) return static_cast<LSTATUS>(ERROR_INSUFFICIENT_BUFFER);
  std::copy(n.begin(), n.end(), name);
  name[n.size()] = 0;
  return ERROR_SUCCESS;
}

LSTATUS FakeQuery(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* bytes) {
  RegNode* node = NodeOf(key);
  // A null name asks for the default value, which is stored under the empty name.
  auto it = node->values.find(valueName ? valueName : u"");
  if (it == node->values.end()) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
  // In bytes, unlike the size in FakeEnum: "Alpha ASIO" has 10 characters and needs 22 bytes with
  // its terminator.
  DWORD need = static_cast<DWORD>((it->second.size() + 1) * 2);
  // On entry the count is the room in the caller's buffer, on success it becomes the size of the
  // value; when the room is too small it stays as it was.
  if (need > *bytes) return static_cast<LSTATUS>(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(data, it->second.c_str(), need);
  *bytes = need;
  if (type) *type = REG_SZ;
  return ERROR_SUCCESS;
}

// A path with "missing" in it stands for a DLL that does not exist, every other one for a file
// that does. The handle only has to differ from INVALID_HANDLE_VALUE, since FakeFindClose ignores
// it.
HANDLE FakeFindFirst(LPCWSTR path, WIN32_FIND_DATAW* data) {
  std::u16string p = path;
  if (p.find(u"missing") != std::u16string::npos) return INVALID_HANDLE_VALUE;
  *data = {};
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x77));
}

BOOL FakeFindClose(HANDLE) { return TRUE; }

// An ASIO driver that records its calls; its answers come from the test.
struct FakeAsio : D_IASIO {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  // Records the call but frees nothing, as the driver is a member of the fixture and is read after
  // the sound system has ended.
  ULONG Release() override {
    NoteDevice("Release");
    return 1;
  }
  ASIOBool init(void*) override { return 1; }
  ASIOError start() override {
    NoteDevice("start");
    return ASE_OK;
  }
  ASIOError stop() override {
    NoteDevice("stop");
    return ASE_OK;
  }
  // The tests lean on these numbers: 512 is the size used when none is given, 64 and 2048 are the
  // limits a given size is clamped to.
  ASIOError getBufferSize(LONG* mn, LONG* mx, LONG* pr, LONG* gr) override {
    *mn = 64;
    *mx = 2048;
    *pr = 512;
    *gr = -1;
    return ASE_OK;
  }
  ASIOError getChannelInfo(ASIOChannelInfo* info) override {
    info->type = sampleType;
    return ASE_OK;
  }
  ASIOError setSampleRate(double rate) override {
    NoteDevice("setSampleRate " + std::to_string(static_cast<int>(rate)));
    return ASE_OK;
  }
  ASIOError getSampleRate(double* rate) override {
    *rate = 44100.0;
    return ASE_OK;
  }
  // Fills the entries of both stereo channels with two halves each, so infos must have at least
  // two. The memory belongs to this fake and its addresses hold until the next call.
  ASIOError createBuffers(ASIOBufferInfo* infos, LONG channels, LONG frames, ASIOCallbacks* cb) override {
    NoteDevice("createBuffers " + std::to_string(channels) + " " + std::to_string(frames));
    for (int c = 0; c < 2; ++c) {
      halves[c][0].assign(static_cast<std::size_t>(frames), 0);
      halves[c][1].assign(static_cast<std::size_t>(frames), 0);
      infos[c].buffers[0] = halves[c][0].data();
      infos[c].buffers[1] = halves[c][1].data();
    }
    // Kept as a copy, so a test can call the callbacks as a driver would, long after this call has
    // returned.
    callbacks = *cb;
    return ASE_OK;
  }
  ASIOError disposeBuffers() override {
    NoteDevice("disposeBuffers");
    return ASE_OK;
  }
  ASIOError outputReady() override {
    NoteDevice("outputReady");
    return ASE_OK;
  }
  ASIOSampleType sampleType = 18;  // 32-bit little-endian integers
  // First index the channel, second the half of the double buffer.
  std::vector<std::int32_t> halves[2][2];
  ASIOCallbacks callbacks{};
};

class AsioOutputs : public DeviceOutputs {
 protected:
  void SetUp() override {
    DeviceOutputs::SetUp();
    // The registry must be reachable before a start calls the fakes below. The base SetUp has
    // already saved the real entries they replace.
    gRegistry = &registry_;
    WinApiTable.RegOpenKeyWFunc = FakeOpen;
    WinApiTable.RegOpenKeyExWFunc = FakeOpenEx;
    WinApiTable.RegEnumKeyWFunc = FakeEnum;
    WinApiTable.RegQueryValueExWFunc = FakeQuery;
    WinApiTable.FindFirstFileWFunc = FakeFindFirst;
    WinApiTable.FindCloseFunc = FakeFindClose;
    SetAudioClassCreator([this](REFCLSID id, REFIID, void** object) {
      // Finds out which of the four class ids is asked for and notes its number. All of them get
      // the same driver object, so loaded_ is the only trace of the choice.
      for (int n = 1; n <= 4; ++n) {
        CLSID want{};
        CLSIDFromString(FakeRegistry::ClassText(n).c_str(), &want);
        if (SameGuid(id, want)) {
          loaded_ = n;
          *object = static_cast<D_IASIO*>(&driver_);
          return S_OK;
        }
      }
      return REGDB_E_CLASSNOTREG;
    });
    SoundOutputSettings.UseAsio = 1;
  }
  void TearDown() override {
    DeviceOutputs::TearDown();
    // Cleared last: until the base has put the real entries back, a registry call would still go
    // to the fakes, which need it.
    gRegistry = nullptr;
  }
  FakeRegistry registry_;
  FakeAsio driver_;
  int loaded_ = 0;
};

TEST_F(AsioOutputs, ListsDriversSkipsMissingDllsAndClampsTheChoice) {
  AsioOutput.SelectedDriver = 5;
  Start();
  ASSERT_EQ(AsioDriverList.Count, 3);
  EXPECT_EQ(std::u16string(AsioDriverList.Drivers[0].Description), u"Alpha ASIO");
  // Without a description the key name stands in, and the driver after it is still listed.
  EXPECT_EQ(std::u16string(AsioDriverList.Drivers[1].Description), u"Charlie");
  EXPECT_EQ(std::u16string(AsioDriverList.Drivers[2].Description), u"Delta ASIO");
  // The log numbers the drivers by their place in the registry, counting from 0, so Bravo is No.1
  // and Delta No.3 although the finished list has only three entries.
  EXPECT_TRUE(Logged("ASIOドライバNo.1 のドライバDllの存在が確認できませんでした"));
  EXPECT_TRUE(Logged("ASIOドライバNo.3 のドライバをリストに追加しました"));
  EXPECT_TRUE(Logged("ASIOドライバNo.0 のCLSIDは {0a5e0000-0000-0000-0000-000000000001} です"));
  // Index 5 of three drivers loads the last one.
  EXPECT_EQ(AsioOutput.SelectedDriver, 2);
  // Entry 2 of the list is Delta, whose class id ends in 4, because Bravo was left out.
  EXPECT_EQ(loaded_, 4);
  EXPECT_TRUE(Logged("ASIO の初期化に成功しました"));
  EXPECT_EQ(SoundOutputObject.load(), 1u);
  EXPECT_EQ(OwnMixingActive.load(), 1);
  // The rate is set before the buffers are made, and the driver starts only once it has them.
  EXPECT_EQ(calls_, (std::vector<std::string>{"setSampleRate 44100", "createBuffers 2 512", "start"}));
  // 32-bit integer channels: an 8-byte stereo frame of the mixer's format.
  EXPECT_EQ(DeviceWaveFormat.Format.wBitsPerSample, 32);
  // Two channels of 4 bytes each, so a second at 44100 Hz takes 352800 bytes.
  EXPECT_EQ(DeviceWaveFormat.Format.nBlockAlign, 8);
  EXPECT_EQ(DeviceWaveFormat.Format.nAvgBytesPerSec, 8u * 44100);
  EXPECT_EQ(OwnMixOutputFormat.IsFloat, 0);
  EXPECT_TRUE(Logged("\tフォーマットタイプ : ASIOSTInt32LSB"));
}

TEST_F(AsioOutputs, AnUnreadableClassIdEndsTheListAfterTheDriversBeforeIt) {
  // A driver whose "clsid" is no class id text: the conversion fails and the list ends there,
  // keeping what it found before.
  RegNode* odd = registry_.Add(&registry_.asio, u"Echo");
  std::vector<RegNode*>& drivers = registry_.asio.children;
  // Add appends at the end, so the new key is taken off and put in again at index 1. The order is
  // then Alpha, Echo, Bravo, Charlie, Delta.
  drivers.pop_back();
  drivers.insert(drivers.begin() + 1, odd);  // second, before the missing DLL
  odd->values[u"clsid"] = u"{not-a-class-id}";
  RegNode* cls = registry_.Add(&registry_.clsid, u"{NOT-A-CLASS-ID}");
  // The class key and an existing DLL are there, so the lookup and the file check both pass and
  // only the conversion of the text can end the list.
  registry_.Add(cls, u"InprocServer32")->values[u""] = u"C:\\asio\\echo.dll";
  Start();
  EXPECT_EQ(AsioDriverList.Count, 1);
  EXPECT_TRUE(Logged("ASIOドライバNo.1 のドライバDllの存在が確認できました"));
  EXPECT_FALSE(Logged("ASIOドライバNo.1 のドライバをリストに追加しました"));
  // Nothing about the next key is logged, which shows that the search stopped and did not merely
  // skip Echo.
  EXPECT_FALSE(Logged("ASIOドライバNo.2"));
  EXPECT_EQ(loaded_, 1);
}

TEST(ClassIdText, OnlyTheBracedFormConverts) {
  struct Case {
    const char16_t* text;
    HRESULT result;
  } cases[] = {
      {u"{0A5E0000-0000-0000-0000-00000000000F}", S_OK},
      {u"{0a5e0000-0000-0000-0000-00000000000f}", S_OK},
      {u"0A5E0000-0000-0000-0000-00000000000F", CO_E_CLASSSTRING},
      {u"{0A5E0000-0000-0000-0000-00000000000F", CO_E_CLASSSTRING},
      {u"{0A5E0000-0000-0000-0000-00000000000F}x", CO_E_CLASSSTRING},
      {u"{0A5E0000-0000-0000-0000-0000000000G0}", CO_E_CLASSSTRING},
      {u"{0A5E0000+0000-0000-0000-00000000000F}", CO_E_CLASSSTRING},
      {u"", CO_E_CLASSSTRING},
  };
  const CLSID want = {0x0A5E0000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x0F}};
  for (const Case& c : cases) {
    // Cleared for each row, so an id converted in an earlier row cannot pass for a result of this
    // one.
    CLSID id{};
    EXPECT_EQ(CLSIDFromString(c.text, &id), c.result);
    // Both spellings that convert give the same id, so the case of the hex digits does not matter,
    // and a refused text must not leave the full id behind.
    EXPECT_EQ(SameGuid(id, want), c.result == S_OK);
  }
}

TEST_F(AsioOutputs, GivenBufferSizesAreClampedIntoTheDriversRange) {
  struct Case {
    int given, used;
  } cases[] = {{16, 64}, {100000, 2048}, {300, 300}};
  for (const Case& c : cases) {
    // The output keeps its state between starts, so each row begins from a cleared record and sets
    // the given values anew.
    AsioOutput = {};
    AsioOutput.GivenSettings = 1;
    AsioOutput.GivenBufferSize = c.given;
    AsioOutput.GivenSampleRate = 48000;
    // Set again for each pass, since a start that gives up on ASIO switches it off.
    SoundOutputSettings.UseAsio = 1;
    Start();
    EXPECT_EQ(AsioOutput.UsedSize, c.used) << c.given;
    // Ends this start, so that the next row opens the driver afresh with its own size.
    TerminateSoundSystem();
  }
}

TEST_F(AsioOutputs, BufferSwitchMixesIntoBothChannelBuffers) {
  Start();
  // Frame i holds i on the left and -i on the right, so a value tells both its place and its
  // channel.
  HandleValue h = MakeSound(CountingFrames(1000), 2, 44100);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  // Drops the calls of the start, so the check below sees only what the buffer switch does.
  calls_.clear();
  // Plays the driver's part: it says that half 1 is to be filled, and one outputReady follows once
  // that is done.
  driver_.callbacks.bufferSwitch(1, 1);
  EXPECT_EQ(calls_, (std::vector<std::string>{"outputReady"}));
  // Frame 10 holds (10, -10): 16-bit samples widened into the high bits of 32-bit ones.
  EXPECT_EQ(driver_.halves[0][1][10], 10 << 16);
  EXPECT_EQ(driver_.halves[1][1][10], -10 << 16);
  EXPECT_EQ(driver_.halves[0][0][10], 0);  // the other half is left for the driver
  driver_.callbacks.sampleRateDidChange(48000.0);
  // The new rate has to reach both the device's format and the mixer's output format; the bytes
  // per second follow with 8 times 48000, or 384000.
  EXPECT_EQ(DeviceWaveFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(DeviceWaveFormat.Format.nAvgBytesPerSec, 8u * 48000);
  EXPECT_EQ(OwnMixOutputFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(driver_.callbacks.asioMessage(1, 2, nullptr, nullptr), 0);
  calls_.clear();
  TerminateSoundSystem();
  // The driver is stopped before its buffers go and released last, so it can never fill memory
  // that has been given back.
  EXPECT_EQ(calls_, (std::vector<std::string>{"stop", "disposeBuffers", "Release"}));
}

TEST_F(AsioOutputs, ASampleTypeWithoutASlotIsRefused) {
  driver_.sampleType = 5;  // between the big-endian types and the 32-bit MSB ones: no slot
  Start();
  EXPECT_TRUE(Logged("ASIOのチャンネル情報の取得に失敗しました"));
  // The driver was already loaded when its type was refused, so it has to be released, and exactly
  // once.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "Release"), 1);
  EXPECT_EQ(SoundOutputSettings.UseAsio, 0);
  EXPECT_TRUE(Logged("WASAPI の初期化は正常に終了しました"));
}

TEST(AsioSampleTypes, TableHoldsTheTwentyOneTypes) {
  int filled = 0;
  // An entry without a name is a gap between the type numbers; the comparison adds 1 for each
  // filled one.
  for (int i = 0; i < AsioSampleTypeCount; ++i) filled += AsioSampleTypeTable[i].Name != nullptr;
  EXPECT_EQ(filled, 21);
  EXPECT_EQ(std::u16string(AsioSampleTypeTable[19].Name), u"ASIOSTFloat32LSB");
  EXPECT_EQ(AsioSampleTypeTable[19].IsFloat, 1);
  EXPECT_EQ(AsioSampleTypeTable[11].ValidBits, 24);
  EXPECT_EQ(AsioSampleTypeTable[11].BigEndian, 1);
  EXPECT_EQ(AsioSampleTypeTable[40].ContainerBits, 8);
  // Type 5 is a gap, with no container size; it is the one the refusal test above uses.
  EXPECT_EQ(AsioSampleTypeTable[5].ContainerBits, 0);
}

// ---- waveOut on a recording device

WAVEFORMATEX gWaveFormat{};
// Counts from 1, so 2 lets the second write fail; 0 never matches and lets all of them succeed.
int gWriteFailAt = 0;
int gWrites = 0;

MMRESULT FakeWaveOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* f, DWORD_PTR, DWORD_PTR, DWORD flags) {
  // Copied, since the caller's format need not live longer than this call.
  gWaveFormat = *f;
  // The cast makes the id of the default device, all bits set, read as -1 in the list.
  NoteDevice("open " + std::to_string(static_cast<int>(id)) + " " + std::to_string(flags));
  *device = reinterpret_cast<HWAVEOUT>(static_cast<std::uintptr_t>(0x55));
  return 0;
}
MMRESULT FakeWavePrepare(HWAVEOUT, WAVEHDR* h, UINT) {
  NoteDevice("prepare " + std::to_string(h->dwBufferLength));
  return 0;
}
MMRESULT FakeWaveUnprepare(HWAVEOUT, WAVEHDR*, UINT) {
  NoteDevice("unprepare");
  return 0;
}
MMRESULT FakeWaveWrite(HWAVEOUT, WAVEHDR*, UINT) {
  NoteDevice("write");
  // The count goes up on each write, also on the failing one, so just one write fails.
  return ++gWrites == gWriteFailAt ? MMSYSERR_INVALHANDLE : 0;
}
MMRESULT FakeWaveReset(HWAVEOUT) {
  NoteDevice("reset");
  return 0;
}
MMRESULT FakeWaveClose(HWAVEOUT) {
  NoteDevice("close");
  return 0;
}

class WaveOutputs : public DeviceOutputs {
 protected:
  void SetUp() override {
    DeviceOutputs::SetUp();
    WinApiTable.waveOutOpenFunc = FakeWaveOpen;
    WinApiTable.waveOutPrepareHeaderFunc = FakeWavePrepare;
    WinApiTable.waveOutUnprepareHeaderFunc = FakeWaveUnprepare;
    WinApiTable.waveOutWriteFunc = FakeWaveWrite;
    WinApiTable.waveOutResetFunc = FakeWaveReset;
    WinApiTable.waveOutCloseFunc = FakeWaveClose;
    // The counters are globals, and the writes of an earlier test would shift the one that is to
    // fail.
    gWrites = 0;
    gWriteFailAt = 0;
    SoundOutputSettings.UseWaveOut = 1;
  }
};

TEST_F(WaveOutputs, TwoThirtiethOfASecondBuffersAlternate) {
  Start();
  // A thirtieth of 44100 is 1470 frames; at 4 bytes each that makes the 5880 bytes of a header.
  EXPECT_EQ(WaveOutOutput.BufferFrames, 1470);
  EXPECT_EQ(WaveOutOutput.Headers[0].dwBufferLength, 5880u);
  // Both buffers lie one after the other in a single block, which is why only that block is
  // checked after the end.
  EXPECT_EQ(WaveOutOutput.Headers[1].lpData, WaveOutOutput.Headers[0].lpData + 5880);
  EXPECT_TRUE(Logged("遅延時間           : 33.333 ms"));
  EXPECT_TRUE(Logged("MME waveOut の初期化は正常に終了しました"));
  EXPECT_EQ(gWaveFormat.nSamplesPerSec, 44100u);
  EXPECT_EQ(gWaveFormat.nBlockAlign, 4);
  EXPECT_EQ(gWaveFormat.nAvgBytesPerSec, 176400u);
  const std::string open = "open -1 " + std::to_string(CALLBACK_FUNCTION);
  // Both headers are prepared before the first write, and both are written at the start, so one
  // plays while the other is refilled.
  EXPECT_EQ(calls_, (std::vector<std::string>{open, "prepare 5880", "prepare 5880", "write", "write"}));
  EXPECT_EQ(SoundOutputObject.load(), 1u);
  // A returned block is mixed and written again; a sound playing now shows in it.
  HandleValue h = MakeSound(CountingFrames(2000), 2, 44100);
  ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
  calls_.clear();
  // Called directly, as the device would when it returns a block; the header comes in the first
  // message parameter. Only this one block is written again.
  WaveOutDoneCallback(nullptr, WOM_DONE, 0, reinterpret_cast<DWORD_PTR>(&WaveOutOutput.Headers[1]), 0);
  EXPECT_EQ(calls_, (std::vector<std::string>{"write"}));
  auto* frames = reinterpret_cast<std::int16_t*>(WaveOutOutput.Headers[1].lpData);
  // Left and right samples alternate, so frame 7 begins at index 14 and holds 7 and -7.
  EXPECT_EQ(frames[2 * 7], 7);
  EXPECT_EQ(frames[2 * 7 + 1], -7);
  // Other messages do nothing; after the stop flag nothing is refilled.
  calls_.clear();
  WaveOutDoneCallback(nullptr, WOM_DONE + 1, 0, reinterpret_cast<DWORD_PTR>(&WaveOutOutput.Headers[0]), 0);
  TerminateSoundSystem();
  // This late return of a block comes after the end and must not bring a write; the list below
  // would show it after the close.
  WaveOutDoneCallback(nullptr, WOM_DONE, 0, reinterpret_cast<DWORD_PTR>(&WaveOutOutput.Headers[0]), 0);
  // The reset takes the blocks back from the device before they are unprepared, and the device
  // closes last.
  EXPECT_EQ(calls_, (std::vector<std::string>{"reset", "unprepare", "unprepare", "close"}));
  EXPECT_EQ(WaveOutOutput.Block, nullptr);
}

TEST_F(WaveOutputs, AFailedWriteUndoesTheDeviceAndFallsBack) {
  // The first buffer is already queued when the second write fails, so the undoing has to reset
  // the device before it unprepares the headers.
  gWriteFailAt = 2;
  Start();
  EXPECT_TRUE(Logged("waveOutWrite が失敗しました"));
  const std::vector<std::string> tail = {"write", "write", "reset", "unprepare", "unprepare", "close"};
  ASSERT_GE(calls_.size(), tail.size());
  // Skips the open and the two prepares; the six calls after them are the two writes and the whole
  // undoing.
  EXPECT_EQ(std::vector<std::string>(calls_.begin() + 3, calls_.begin() + 9), tail);
  EXPECT_EQ(WaveOutOutput.Block, nullptr);
  EXPECT_EQ(SoundOutputSettings.UseWaveOut, 0);
  EXPECT_TRUE(Logged("WASAPI の初期化は正常に終了しました"));
}

// ---- DirectMusic on fake objects

struct FakeMusicLoader : D_IDirectMusicLoader8 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  // Frees nothing, as the object is a member of the fixture; the note shows when the loader was
  // let go.
  ULONG Release() override {
    NoteDevice("loader.Release");
    return 1;
  }
  HRESULT ReleaseObjectByUnknown(D_IUnknown*) override { return S_OK; }
};

struct FakeMusicPerformance : D_IDirectMusicPerformance8 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override {
    NoteDevice("performance.Release");
    return 1;
  }
  HRESULT InitAudio(D_IUnknown**, D_IDirectSound** directSound, HWND, DWORD path, DWORD channels, DWORD flags,
                    DMUS_AUDIOPARAMS* p) override {
    // In this order: path type, channels, feature flags, size of the parameter record, its
    // valid-data bits and the sample rate. The tests compare the whole text.
    NoteDevice("InitAudio " + std::to_string(path) + " " + std::to_string(channels) + " " + std::to_string(flags) +
               " " + std::to_string(p->dwSize) + " " + std::to_string(p->dwValidData) + " " +
               std::to_string(p->dwSampleRate));
    // Without a DirectSound from the test the call is recorded and then fails, which is how a
    // failure after the objects exist is made.
    if (sound == nullptr) return E_FAIL;
    *directSound = sound;
    return S_OK;
  }
  D_IDirectSound* sound = nullptr;  // what a successful InitAudio hands out
  HRESULT Stop(D_IUnknown*, D_IUnknown*, LONG, DWORD) override {
    NoteDevice("Stop");
    return S_OK;
  }
  HRESULT CloseDown() override {
    NoteDevice("CloseDown");
    return S_OK;
  }
  HRESULT StopEx(D_IUnknown*, LONGLONG, DWORD) override { return S_OK; }
  HRESULT IsPlaying(D_IDirectMusicSegment8*, D_IUnknown*) override { return S_FALSE; }
};

struct FakeDirectMusic : D_IDirectMusic8 {
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // The creator hands the object out as the older interface, and only this query leads to the
    // newer one.
    if (!SameGuid(iid, IID_IDirectMusic8)) return E_NOINTERFACE;
    *object = static_cast<D_IDirectMusic8*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT EnumPort(DWORD index, DMUS_PORTCAPS* caps) override {
    // The size is noted before it is used, which shows that the caller filled it in for every
    // port.
    NoteDevice("EnumPort " + std::to_string(index) + " " + std::to_string(caps->dwSize));
    // Ports 0 and 1, then a non-S_OK answer; port 3 would answer again but is never asked.
    if (index == 2) return S_FALSE;
    caps->dwClass = index == 0 ? DMUS_PC_OUTPUTCLASS : DMUS_PC_INPUTCLASS;
    const char16_t* name = index == 0 ? u"Synth" : u"Keyboard";
    // Copies the terminator as well: "Synth" takes 12 bytes.
    std::memcpy(caps->wszDescription, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
    return S_OK;
  }
};

// A DirectSound that refuses every buffer.
struct RefusingDirectSound : D_IDirectSound {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* d, D_IDirectSoundBuffer** out, void*) override {
    // Noted before the refusal, so a test can count how often a buffer was asked for and how large
    // it was.
    NoteDevice("CreateSoundBuffer " + std::to_string(d->dwBufferBytes));
    *out = nullptr;
    return E_FAIL;
  }
  HRESULT GetCaps(DSCAPS*) override { return S_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  HRESULT Initialize(const GUID*) override { return S_OK; }
};

class DirectMusicOutputs : public DeviceOutputs {
 protected:
  void SetUp() override {
    DeviceOutputs::SetUp();
    // Each object is cast to the interface the caller expects before it becomes a plain pointer,
    // since void* keeps no type to adjust by.
    SetAudioClassCreator([this](REFCLSID id, REFIID, void** object) {
      if (SameGuid(id, CLSID_DirectMusicLoader)) *object = static_cast<D_IDirectMusicLoader8*>(&loader);
      else if (SameGuid(id, CLSID_DirectMusicPerformance)) *object = static_cast<D_IDirectMusicPerformance8*>(&performance);
      else if (SameGuid(id, CLSID_DirectMusic)) *object = static_cast<D_IDirectMusic*>(&music);
      else return REGDB_E_CLASSNOTREG;
      return S_OK;
    });
  }
  FakeMusicLoader loader;
  FakeMusicPerformance performance;
  FakeDirectMusic music;
};

TEST_F(DirectMusicOutputs, BuffersUseTheDirectSoundOfDirectMusic) {
  RefusingDirectSound sound;
  performance.sound = &sound;
  SoundOutputSettings.MidiMode = 1;
  // The start succeeds and the BEEP buffers go to DirectMusic's DirectSound, which refuses
  // them here: the sound layer's start fails on its last step.
  EXPECT_EQ(InitializeSoundSystem(), -1);
  EXPECT_TRUE(Logged("BEEP音用のサウンドバッファの作成に失敗しました"));
  // MidiMode 1 gives path type 1, while mode 2 in the next test gives 8; the other arguments are
  // the same.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "InitAudio 1 64 63 40 5 44100"), 1);
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "CreateSoundBuffer 44100"), 2);  // both flag sets
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "performance.Release"), 1);
}

TEST_F(DirectMusicOutputs, PortLogStopsAtTheFirstOtherAnswer) {
  SoundOutputSettings.MidiMode = 2;
  // InitAudio fails after the objects exist: the whole sound layer ends.
  EXPECT_EQ(InitializeSoundSystem(), -1);
  EXPECT_TRUE(Logged("Output port  Device0:Synth "));
  EXPECT_TRUE(Logged("Input port  Device1:Keyboard "));
  EXPECT_TRUE(Logged("DirectMusicPerformanceオブジェクトの初期化に失敗しました"));
  // The ports are listed before InitAudio. After its failure the performance is stopped, closed
  // and released, and the loader goes last. Port 2 is asked for but gives no log line.
  const std::vector<std::string> expected = {
      "EnumPort 0 308", "EnumPort 1 308", "EnumPort 2 308", "InitAudio 8 64 63 40 5 44100",
      "Stop",           "CloseDown",      "performance.Release", "loader.Release"};
  EXPECT_EQ(calls_, expected);
  EXPECT_EQ(IsSoundOutputReady(), 0);
  EXPECT_EQ(DirectMusicOutput.Performance, nullptr);
}

}  // namespace
}  // namespace ZeDod

namespace ZeDod {
namespace {

// The table entry is a plain function pointer, so the lambda put there can capture nothing and
// finds the test's list here.
std::vector<int>* gPrioritiesAsked = nullptr;

// The WASAPI output on a sink that runs its own render thread (the null sink, paced by the
// clock): the thread is given the time-critical priority through the run-time table.
TEST_F(DeviceOutputs, TheRenderThreadAsksForTheTimeCriticalPriority) {
  std::vector<int> asked;
  gPrioritiesAsked = &asked;
  WinApiTable.SetThreadPriorityFunc = [](HANDLE thread, int priority) -> BOOL {
    gPrioritiesAsked->push_back(priority);
    // Passes the request on, so the thread gets its priority as without the fake.
    return SetThreadPriority(thread, priority);
  };
  SetAudioSinkSetting("null", nullptr);
  Start();
  EXPECT_TRUE(Logged("WASAPI の初期化は正常に終了しました"));
  // The render thread writes to the list through the pointer, so the sound system is ended before
  // the pointer is cleared and the list is read.
  ASSERT_EQ(TerminateSoundSystem(), 0);
  gPrioritiesAsked = nullptr;
  // Looks for one such request among all that were made, whatever other priorities were asked for.
  EXPECT_NE(std::find(asked.begin(), asked.end(), THREAD_PRIORITY_TIME_CRITICAL), asked.end());
}

// The null sink's clock is read on this thread while the render thread writes into the sink:
// the clock counts 48 kHz frames, never runs back, and moves on once frames are written.
TEST_F(DeviceOutputs, TheNullSinksClockIsReadBesideItsRenderThread) {
  SetAudioSinkSetting("null", nullptr);
  Start();
  std::uint64_t last = 0;
  bool moved = false;
  for (int i = 0; i < 5000 && !moved; ++i) {  // bounded wait of 5 s
    std::uint64_t position = 0, frequency = 0;
    // Stops the test at once on a failure, since the values would mean nothing then.
    ASSERT_EQ(GetAudioClockPosition(&position, &frequency), 0);
    EXPECT_EQ(frequency, 48000u);
    // Equal is allowed, as two reads may fall on the same frame; a smaller value would mean that
    // the clock ran back.
    EXPECT_GE(position, last);
    last = position;
    moved = position > 0;
    // Waits only while the clock stands at 0, so the loop ends with the first frames the render
    // thread has written.
    if (!moved) SleepMilliseconds(1);
  }
  EXPECT_TRUE(moved);
  ASSERT_EQ(TerminateSoundSystem(), 0);
}

}  // namespace
}  // namespace ZeDod
