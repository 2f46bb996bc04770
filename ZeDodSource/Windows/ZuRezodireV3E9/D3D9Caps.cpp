// The device's creation with the ladder of fallback screen settings, its capabilities, the
// format chosen for every graph format index and Z-buffer depth, and the back-buffer read
// test; every finding goes to the log, one line each.
#include <chrono>
#include <cstring>

#include "platform/user32/User32.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/D3D9Api.h"
#include "ZeDodSource/Windows/ZdGraphicsWin/GraphicsBackend.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9Device.h"
#include "ZeDodSource/Windows/ZuRezodireV3E9/D3D9DeviceState.h"
#include "ZeDodSource/ZdChar/ZdChar.h"
#include "ZeDodSource/ZdGraphics/GraphicsModule.h"
#include "ZeDodSource/ZdLog/ZdLog.h"
#include "ZeDodSource/ZdMemImg/ZdMemImg.h"

namespace ZeDod {

// Graphics_D3D9_Device_CreateAndLog drives the code here: it drops the old device, makes a new
// one, then runs the helpers in a fixed order, and they leave their findings in the shared
// D3D9Device record and the back-end state. The order matters, because the format checks and the
// read test need the screen format taken from the new back buffer, and the table's depth-dependent
// entries need the colour depth the fallback ladder settled on. A -2 from the device creation is
// passed straight up; -1 means no device or no usable basic texture format. The flag below, when
// not 0, lets an already measured refresh period stand.
int D3D9KeepMeasuredRefreshPeriod = 0;

namespace {

GraphicsBackendState& State() { return GetGraphicsBackendState(); }

int SelectedAdapter() { return D3D9_SelectedAdapter(); }

// The size is held in two places; setting both here keeps them equal after a ladder rung and after
// its rollback.
void SetScreenSize(int width, int height) {
  SetScreenSizeValues(width, height);
  State().ScreenWidth = width;
  State().ScreenHeight = height;
}

// The adapter's one-byte strings into the front end's record, in the library's text char code.
void StoreDriverString(const char* text, char (&out)[512]) {
  out[0] = 0;
  // A conversion that gives nothing or fails leaves an empty string, not half-written bytes.
  if (ConvertStringCharCode(text, -1, CHARCODE_ASCII, out, sizeof out, GetTextCharCode()) <= 0) out[0] = 0;
  // Ends the text even when the conversion has filled all 512 bytes.
  out[sizeof out - 1] = 0;
}

// ---- the format table

struct FormatRow {
  // The slot of D3D9TextureFormatTable that the row fills.
  int index;
  // True tests the candidates with render-target usage instead of as plain textures.
  bool target;
  // The first one that passes wins, so the order is the preference. Shorter lists are zero-filled
  // by the initialisation; a full one, such as row 29's, is ended by ChooseRow's bound of 4.
  D3DFORMAT candidates[4];  // 0 ends the list
  const char16_t* line;     // %s: the chosen format's name
  const char16_t* failure;  // logged when none passes
  // True makes a row without a usable format fail the whole device set-up; false leaves its slot 0
  // and goes on.
  bool fatal;
};

// The rows with candidates to test, in the order they are worked (6 to 11 first: the rows
// after them fall back on those entries).
const FormatRow kFirstRows[] = {
    {6, false, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, u"16bit カラーフォーマットは %s です",
     u"使用できる 16bit カラーフォーマットが見つかりませんでした\n", true},
    {8, false, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, u"アルファ付き 16bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n", true},
    {9, false, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, u"アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n", true},
    {10, false, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, u"アルファテスト用 16bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n", true},
    {11, false, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, u"アルファテスト用 32bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n", true},
};

// None of these rows is fatal. Row 36 has a second role: FillFormatTable works slot 35 just before
// it, so removing the row would also leave slot 35 empty.
const FormatRow kLaterRows[] = {
    {24, false, {D3DFMT_A16B16G16R16}, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n", false},
    {25, false, {D3DFMT_A16B16G16R16F}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {26, false, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {27, false, {D3DFMT_A8R8G8B8}, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false},
    {28, false, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {29, false, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {30, false, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {31, false, {D3DFMT_A8R8G8B8}, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false},
    {32, false, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {33, false, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {34, false, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    // 35 comes from the screen format (below).
    {36, true, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる描画用 32bit カラーフォーマットがありませんでした\n", false},
    {37, true, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n", false},
    {38, true, {D3DFMT_A16B16G16R16}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n", false},
    {39, true, {D3DFMT_A16B16G16R16F}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {40, true, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {41, true, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false},
    {42, true, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {43, true, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {44, true, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
    {45, true, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", false},
    {46, true, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n", false},
    {47, true, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n", false},
    {48, true, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n", false},
};

// Asks for the selected adapter with the screen in D3D9Device.ScreenFormat, so that field must
// already hold the new back buffer's format.
bool Passes(D3DFORMAT format, bool target) {
  return D3D9_CheckDeviceFormat(static_cast<UINT>(SelectedAdapter()), D3D9Device.ScreenFormat,
                                target ? D3DUSAGE_RENDERTARGET : 0, D3DRTYPE_TEXTURE, format) == S_OK;
}

// X1R5G5B5 as a render-target choice carries its older name in the log.
const char16_t* LoggedName(D3DFORMAT format, int index) {
  // The same format in slot 6 or 7 keeps its usual name.
  if (format == D3DFMT_X1R5G5B5 && (index == 35 || index == 36)) return u"D3DFMT_R5G5B5";
  return D3D9FormatName(format);
}

// The first candidate that passes, logged; -1 when none passes and the row is fatal.
int ChooseRow(int index, bool target, const D3DFORMAT* candidates, const char16_t* line, const char16_t* failure,
              bool fatal) {
  D3DFORMAT* table = D3D9Device.D3D9TextureFormatTable;
  for (int i = 0; i < 4 && candidates[i] != 0; ++i) {
    const D3DFORMAT format = candidates[i];
    // A refused candidate is passed over without a log line. If slot 8 is refused A4R4G4B4 but
    // gets A8R8G8B8, it holds the 32-bit format, still logged with the 16-bit row's text.
    if (!Passes(format, target)) continue;
    table[index] = format;
    WriteLogFormat(line, LoggedName(format, index));
    return 0;
  }
  table[index] = 0;
  WriteLogText(failure);
  return fatal ? -1 : 0;
}

// Fills slots 6 to 11 first, then 0 to 5, 12 to 18, 24 to 48 and last 49 and 50, because later
// slots copy earlier ones. Slots 19 to 23 get no format here and stay 0. Returns -1 only when one
// of the fatal rows finds nothing.
int FillFormatTable() {
  D3DFORMAT* t = D3D9Device.D3D9TextureFormatTable;
  // Cleared first, so that no format chosen for an earlier device survives in a slot this run does
  // not reach.
  for (int i = 0; i < 51; ++i) t[i] = 0;
  if (ChooseRow(6, false, kFirstRows[0].candidates, kFirstRows[0].line, kFirstRows[0].failure, true) < 0) return -1;
  // Slot 7 falls back on the 16-bit format in slot 6 instead of failing, which is why it is worked
  // here by hand and after slot 6.
  t[7] = Passes(D3DFMT_X8R8G8B8, false) ? D3DFMT_X8R8G8B8 : t[6];
  WriteLogFormat(u"32bit カラーフォーマットは %s です", LoggedName(t[7], 7));
  // Starts at 1 because row 0 (slot 6) was worked above, ahead of slot 7.
  for (std::size_t i = 1; i < std::size(kFirstRows); ++i) {
    const FormatRow& r = kFirstRows[i];
    if (ChooseRow(r.index, r.target, r.candidates, r.line, r.failure, r.fatal) < 0) return -1;
  }
  // Slots 0 to 5 follow the screen's depth. With every first choice accepted, a 16-bit screen
  // gives R5G6B5, A4R4G4B4 and A1R5G5B5 in pairs, and a 32-bit one gives X8R8G8B8 and then
  // A8R8G8B8 for the other four. The depth read is the one left by the ladder, which may have
  // changed it to 32.
  const bool sixteen = State().ScreenColourBits == 16;
  t[0] = t[1] = sixteen ? t[6] : t[7];
  t[2] = t[3] = sixteen ? t[8] : t[9];
  t[4] = t[5] = sixteen ? t[10] : t[11];
  struct Dxt {
    int index;
    D3DFORMAT format;
    // A slot number, not a format. Slots 9 and 10 come from fatal rows, so they hold a real format
    // by the time they are read.
    int fallback;
    const char16_t* line;
    // Carries the end of the sentence too, since the same %s must also take the text for an
    // unusable format.
    const char16_t* name;
  };
  // DXT1 has at most one bit of alpha, so it falls back on the alpha-test format; the others carry
  // fuller alpha and fall back on the 32-bit alpha format.
  const Dxt dxt[] = {{12, D3DFMT_DXT1, 10, u"ＤＸＴ１テクスチャフォーマットは%s", u"D3DFMT_DXT1 です"},
                     {13, D3DFMT_DXT2, 9, u"ＤＸＴ２テクスチャフォーマットは%s", u"D3DFMT_DXT2 です"},
                     {14, D3DFMT_DXT3, 9, u"ＤＸＴ３テクスチャフォーマットは%s", u"D3DFMT_DXT3 です"},
                     {15, D3DFMT_DXT4, 9, u"ＤＸＴ４テクスチャフォーマットは%s", u"D3DFMT_DXT4 です"},
                     {16, D3DFMT_DXT5, 9, u"ＤＸＴ５テクスチャフォーマットは%s", u"D3DFMT_DXT5 です"}};
  for (const Dxt& d : dxt) {
    const bool usable = Passes(d.format, false);
    // The log reports a refused format as unusable, yet its slot still gets the fallback, so a
    // reader of the table finds a format the device accepts.
    t[d.index] = usable ? d.format : t[d.fallback];
    WriteLogFormat(d.line, usable ? d.name : u"使えません");
  }
  t[17] = t[18] = t[9];
  for (const FormatRow& r : kLaterRows) {
    // Slot 35 depends on the screen format and so cannot be a constant row. It is worked here to
    // keep the log in slot order.
    if (r.index == 36) {
      // The 16-bit render target: the screen's own 16-bit format first.
      const D3DFORMAT first = D3D9Device.ScreenFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
      // Any screen other than R5G6B5 starts with X1R5G5B5, so an X8R8G8B8 screen tries X1R5G5B5,
      // R5G6B5 and then X8R8G8B8.
      const D3DFORMAT second = first == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
      const D3DFORMAT candidates[4] = {first, second, D3DFMT_X8R8G8B8, 0};
      ChooseRow(35, true, candidates, u"描画用 16bit カラーフォーマットは %s です",
                u"使用できる描画用 16bit カラーフォーマットがありませんでした\n", false);
    }
    ChooseRow(r.index, r.target, r.candidates, r.line, r.failure, r.fatal);
  }
  // Copies of the render-target and alpha-test choices for the screen's depth. They come last
  // because slots 35 and 36 are filled in the loop above; slot 49 is 0 if its source found
  // nothing.
  t[49] = State().ScreenColourBits == 32 ? t[36] : t[35];
  t[50] = State().ScreenColourBits == 32 ? t[11] : t[10];
  return 0;
}

void FillDepthFormats() {
  D3DFORMAT* depth = D3D9Device.D3D9DepthFormats;
  const UINT adapter = static_cast<UINT>(SelectedAdapter());
  const D3DFORMAT screen = D3D9Device.ScreenFormat;
  // The screen format serves as both the display format and the colour target the depth buffer has
  // to pair with.
  const auto accepted = [&](D3DFORMAT format) {
    return Graphics_D3D9_CheckDepthFormat(adapter, screen, screen, format) == 0;
  };
  // D16 is stored without a test and is also the last resort of the two deeper entries, so no
  // entry is ever left empty.
  depth[0] = D3DFMT_D16;
  WriteLogFormat(u"16bit Zバッファフォーマットは %s です", u"D3DFMT_D16");
  // Each of the two deeper entries tries its own depth first and then the other's. A card with
  // D24X8 but no D32 gets D24X8 in both entries; one with neither gets D16 in both.
  depth[1] = accepted(D3DFMT_D24X8) ? D3DFMT_D24X8 : accepted(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  WriteLogFormat(u"24bit Zバッファフォーマットは %s です", D3D9FormatName(depth[1]));
  depth[2] = accepted(D3DFMT_D32) ? D3DFMT_D32 : accepted(D3DFMT_D24X8) ? D3DFMT_D24X8 : D3DFMT_D16;
  WriteLogFormat(u"32bit Zバッファフォーマットは %s です", D3D9FormatName(depth[2]));
}

// ---- the back-buffer read test

std::int64_t Now() {
  // A steady clock does not jump when the system time is set, so a difference is never negative
  // and -1 can stand for "not measured" in ReadTest.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whatever is not listed counts as 4 bytes, which fits X8R8G8B8 screens.
int BytesPerPixel(D3DFORMAT format) {
  return format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
                 format == D3DFMT_A4R4G4B4
             ? 2
             : 4;
}

// Copies an n by n square row by row, because each locked surface has its own pitch, which may be
// wider than the pixels. With n = 256 at 4 bytes a pixel, each row moves 1024 bytes. Both surfaces
// must be locked and hold at least n rows.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int n, int bytes) {
  for (int y = 0; y < n; ++y)
    std::memcpy(static_cast<unsigned char*>(to.pBits) + static_cast<std::ptrdiff_t>(y) * to.Pitch,
                static_cast<const unsigned char*>(from.pBits) + static_cast<std::ptrdiff_t>(y) * from.Pitch,
                static_cast<std::size_t>(n) * static_cast<std::size_t>(bytes));
}

// Times two ways of bringing a square of the back buffer into system memory: locking it directly,
// or copying it through a temporary render target. The direct lock is chosen only if it works and
// is faster.
void ReadTest() {
  // Cleared first, so every early return leaves the lock switched off.
  D3D9Device.UseBackBufferLock = 0;
  if (D3D9ApiState.MultiSampleType != 0) {
    WriteLogText(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
    return;
  }
  const D3DFORMAT format = D3D9Device.ScreenFormat;
  const int bytes = BytesPerPixel(format);
  std::int64_t lockTime = -1, copyTime = -1;
  // Each pass starts its times afresh, so the last pass alone decides; the first two merely run
  // both paths beforehand. A last pass that fails counts as "cannot be locked".
  for (int pass = 0; pass < 3; ++pass) {
    lockTime = copyTime = -1;
    // Halved until the square fits the screen: 640 x 480 keeps 256, 200 x 150 gives 128. A screen
    // size of 0 brings it down to 0, which ends the test with nothing measured.
    int n = 256;
    while (n > State().ScreenWidth || n > State().ScreenHeight) n /= 2;
    if (n < 1) break;
    IDirect3DSurface9* system = nullptr;
    D3DLOCKED_RECT into{};
    if (D3D9Dev_CreateOffscreenPlainSurface(static_cast<UINT>(n), static_cast<UINT>(n), format, D3DPOOL_SYSTEMMEM,
                                            &system, nullptr) != S_OK ||
        system == nullptr)
      continue;
    // This surface is the destination of both copies. It is made and locked before the clock
    // starts, so its cost weighs on neither side.
    if (D3D9Surf_LockRect(system, &into, nullptr, 0) != S_OK) {
      system->Release();
      continue;
    }
    const RECT square{0, 0, n, n};
    std::int64_t start = Now();
    D3DLOCKED_RECT back{};
    // If the back buffer is missing or refuses the lock, the second way is not timed either, and
    // both times stay -1.
    if (D3D9Device.BackBufferSurface != nullptr &&
        D3D9Surf_LockRect(D3D9Device.BackBufferSurface, &back, &square, D3DLOCK_READONLY) == S_OK) {
      CopyRows(back, into, n, bytes);
      D3D9Surf_UnlockRect(D3D9Device.BackBufferSurface);
      lockTime = Now() - start;

      // The second time includes making and releasing the two temporary surfaces, as the clock is
      // read again only after both are gone.
      start = Now();
      IDirect3DSurface9* target = nullptr;
      IDirect3DSurface9* second = nullptr;
      D3DLOCKED_RECT read{};
      bool done = false;
      // GetRenderTargetData reads a render target into a system-memory surface of the same size
      // and format, so the square is first copied 1:1 into a target of its own. The chain stops at
      // the first step that fails and leaves done false.
      if (D3D9Dev_CreateRenderTarget(static_cast<UINT>(n), static_cast<UINT>(n), format, D3DMULTISAMPLE_NONE, 0,
                                     FALSE, &target, nullptr) == S_OK &&
          target != nullptr &&
          D3D9Dev_CreateOffscreenPlainSurface(static_cast<UINT>(n), static_cast<UINT>(n), format,
                                              D3DPOOL_SYSTEMMEM, &second, nullptr) == S_OK &&
          second != nullptr &&
          D3D9Dev_StretchRect(D3D9Device.BackBufferSurface, &square, target, nullptr, D3DTEXF_NONE) == S_OK &&
          D3D9Dev_GetRenderTargetData(target, second) == S_OK &&
          D3D9Surf_LockRect(second, &read, nullptr, D3DLOCK_READONLY) == S_OK) {
        CopyRows(read, into, n, bytes);
        D3D9Surf_UnlockRect(second);
        done = true;
      }
      // Runs whether or not the chain finished, so a surface made before a failed step is still
      // given back.
      if (second != nullptr) second->Release();
      if (target != nullptr) target->Release();
      if (done) copyTime = Now() - start;
    }
    D3D9Surf_UnlockRect(system);
    system->Release();
  }
  if (lockTime < 0 || copyTime < 0) {
    WriteLogText(u"バックバッファはロックできません\n");
    return;
  }
  WriteLogFormat(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                 static_cast<int>(lockTime), static_cast<int>(copyTime));
  // Equal times go to the temporary render target.
  if (lockTime < copyTime) {
    D3D9Device.UseBackBufferLock = 1;
    WriteLogText(u"バックバッファロックを使用します\n");
  } else {
    WriteLogText(u"バックバッファロックを使用しません\n");
  }
}

// ---- capabilities

void ReadCaps() {
  D3D9DeviceRecord& d = D3D9Device;
  GraphicsBackendState& s = State();
  D3D9Dev_GetDeviceCaps(&d.Caps);
  const D3DCAPS9& c = d.Caps;
  d.TextureBlendStages = static_cast<int>(c.MaxTextureBlendStages);
  // LogCaps applies the same limit of 8, so the logged number matches the one set here.
  const int targets = c.NumSimultaneousRTs > 8 ? 8 : static_cast<int>(c.NumSimultaneousRTs);
  SetRenderTargetCount(targets);
  d.StageTempRegister = (c.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0 ? 1 : 0;
  // A device limited to software vertex processing has all shader flags turned off, whatever
  // versions its capabilities report.
  if (d.SoftwareVertexProcessingOnly) {
    d.VS20 = d.PS20 = d.VS30 = d.PS30 = 0;
  } else {
    // The low word holds the version as major and minor bytes, 0x0300 being 3.0. The high word
    // only marks the shader type (0xFFFE0300 for a 3.0 vertex shader) and would spoil the
    // comparison.
    const DWORD vs = c.VertexShaderVersion & 0xFFFF, ps = c.PixelShaderVersion & 0xFFFF;
    d.VS20 = vs >= 0x200 ? 1 : 0;
    d.PS20 = ps >= 0x200 ? 1 : 0;
    // The two 3.0 flags rise together, because Direct3D 9 pairs a 3.0 vertex shader with a 3.0
    // pixel shader. Vertex 3.0 with pixel 2.0 sets VS20 and PS20 but neither of the 3.0 flags.
    d.VS30 = d.PS30 = vs >= 0x300 && ps >= 0x300 ? 1 : 0;
  }
  d.BlendOpSupported = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0 ? 1 : 0;
  s.BlendOperationCapability = d.BlendOpSupported;
  // The bit states a restriction, so a clear bit means any size. Cards with only conditional
  // support for other sizes set it too and count as restricted.
  s.AnySizeTextures = (c.TextureCaps & D3DPTEXTURECAPS_POW2) == 0 ? 1 : 0;
  s.SquareTexturesOnly = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0 ? 1 : 0;
  // A reported 0 is replaced in the record itself, so that LogCaps and later readers see 256 as
  // well.
  if (d.Caps.MaxTextureWidth == 0) d.Caps.MaxTextureWidth = 256;
  if (d.Caps.MaxTextureHeight == 0) d.Caps.MaxTextureHeight = 256;
  // The smaller side serves as the limit for both: 4096 x 2048 gives 2048.
  s.MaxTextureSize = static_cast<int>(d.Caps.MaxTextureWidth < d.Caps.MaxTextureHeight ? d.Caps.MaxTextureWidth
                                                                                         : d.Caps.MaxTextureHeight);
}

// Reads what ReadCaps stored and corrected, so it must run after it.
void LogCaps() {
  const D3D9DeviceRecord& d = D3D9Device;
  const D3DCAPS9& c = d.Caps;
  WriteLogFormat(u"一度に描画できるプリミティブの最大数:%d", static_cast<int>(c.MaxPrimitiveCount));
  WriteLogFormat(u"対応している最大頂点インデックス:%d", static_cast<int>(c.MaxVertexIndex));
  WriteLogFormat(u"同時にレンダリングできるバッファの数:%d",
                 c.NumSimultaneousRTs > 8 ? 8 : static_cast<int>(c.NumSimultaneousRTs));
  WriteLogFormat(u"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(c.MaxTextureWidth),
                 static_cast<int>(c.MaxTextureHeight));
  WriteLogFormat(u"テクスチャステージテンポラリレジスタ：%s", d.StageTempRegister ? u"使用可" : u"使用不可");
  WriteLogFormat(u"減算合成のハードウェア対応：%s", d.BlendOpSupported ? u"ネイティブ" : u"エミュレート");
  // With hardware vertex processing the device's own version is the hardware's. Otherwise the
  // device reports the version of the software emulation, and the hardware's comes from the
  // adapter capabilities read before the device was made.
  if (d.HardwareVertexProcessing) {
    WriteLogFormat(u"ハードウェア頂点シェーダーバージョンコード：%x", static_cast<unsigned>(c.VertexShaderVersion & 0xFFFF));
    WriteLogText(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
  } else {
    WriteLogFormat(u"ハードウェア頂点シェーダーバージョンコード：%x",
                   static_cast<unsigned>(d.AdapterVertexShaderVersion & 0xFFFF));
    WriteLogFormat(u"エミュレーション頂点シェーダーバージョンコード：%x",
                   static_cast<unsigned>(c.VertexShaderVersion & 0xFFFF));
  }
  WriteLogFormat(u"ピクセルシェーダーバージョンコード：%x", static_cast<unsigned>(c.PixelShaderVersion & 0xFFFF));
}

}  // namespace

// Covers the formats the tables above can choose, except the DXT ones, which bring their own log
// text. The result is a string literal, so nobody frees it.
const char16_t* D3D9FormatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8: return u"D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5: return u"D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5: return u"D3DFMT_X1R5G5B5";
    case D3DFMT_A4R4G4B4: return u"D3DFMT_A4R4G4B4";
    case D3DFMT_A8R8G8B8: return u"D3DFMT_A8R8G8B8";
    case D3DFMT_A1R5G5B5: return u"D3DFMT_A1R5G5B5";
    case D3DFMT_A16B16G16R16: return u"D3DFMT_A16B16G16R16";
    case D3DFMT_A16B16G16R16F: return u"D3DFMT_A16B16G16R16F";
    case D3DFMT_A32B32G32R32F: return u"D3DFMT_A32B32G32R32F";
    case D3DFMT_G16R16: return u"D3DFMT_G16R16";
    case D3DFMT_R16F: return u"D3DFMT_R16F";
    case D3DFMT_G16R16F: return u"D3DFMT_G16R16F";
    case D3DFMT_R32F: return u"D3DFMT_R32F";
    case D3DFMT_G32R32F: return u"D3DFMT_G32R32F";
    case D3DFMT_L8: return u"D3DFMT_L8";
    case D3DFMT_A8L8: return u"D3DFMT_A8L8";
    case D3DFMT_L16: return u"D3DFMT_L16";
    case D3DFMT_D16: return u"D3DFMT_D16";
    case D3DFMT_D24X8: return u"D3DFMT_D24X8";
    case D3DFMT_D32: return u"D3DFMT_D32";
    default: return u"";
  }
}

int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) {
  // Two questions are needed: whether the depth format exists in this display mode at all, and
  // whether it can be used together with the colour target's format. 0 means both hold.
  if (D3D9_CheckDeviceFormat(adapter, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) != S_OK)
    return -1;
  return D3D9_CheckDepthStencilMatch(adapter, adapterFormat, targetFormat, depthFormat) == S_OK ? 0 : -1;
}

int Graphics_D3D9_Device_CreateAndLog() {
  if (!D3D9_ObjectExists()) return -1;
  D3D9_ReleaseDeviceObject();
  D3D9DeviceRecord& d = D3D9Device;
  GraphicsBackendState& s = State();
  const UINT adapter = static_cast<UINT>(SelectedAdapter());

  // The adapter's shader model; below 2.0 there is no multisampling.
  D3DCAPS9 adapterCaps{};
  D3D9_GetDeviceCaps(adapter, &adapterCaps);
  d.AdapterVertexShaderVersion = static_cast<int>(adapterCaps.VertexShaderVersion);
  // The capabilities start zeroed, so an adapter query that fills in nothing reads as version 0
  // and also turns multisampling off. This has to happen before the device is made; ReadTest looks
  // at the same setting later.
  if ((adapterCaps.PixelShaderVersion & 0xFFFF) < 0x200) {
    D3D9ApiState.MultiSampleType = 0;
    D3D9ApiState.MultiSampleQuality = 0;
  }

  // The ladder: as asked, then 32-bit colour, 800 x 600, 1024 x 768. When every rung fails the
  // settings from before the ladder come back, so the software path runs at the game's size.
  const int keptWidth = s.ScreenWidth, keptHeight = s.ScreenHeight, keptBits = s.ScreenColourBits;
  int made = D3D9_CreateDeviceObject();
  // -2 ends the attempt at once, with no further rung tried and no settings put back; other
  // negative results move on to the next rung.
  if (made == -2) return -2;
  // The rungs build on each other, since nothing is undone between them: a 640 x 480 16-bit
  // request becomes 640 x 480, 800 x 600 and then 1024 x 768, all at 32 bits. The settings of the
  // rung that succeeds stay in force.
  for (int rung = 0; made < 0 && rung < 3; ++rung) {
    if (rung == 0) {
      s.ScreenColourBits = 32;
      // The default colour type of memory images follows the screen depth, so the two are changed
      // together, here and in the rollback.
      SetMemImgDefaultColorType(MemImgColorXrgb8);
    } else if (rung == 1) {
      SetScreenSize(800, 600);
    } else {
      SetScreenSize(1024, 768);
    }
    made = D3D9_CreateDeviceObject();
    if (made == -2) return -2;
  }
  if (made < 0) {
    SetScreenSize(keptWidth, keptHeight);
    s.ScreenColourBits = keptBits;
    // Any kept depth other than 32 brings back 565 memory images.
    SetMemImgDefaultColorType(keptBits == 32 ? MemImgColorXrgb8 : MemImgColor565);
    return -1;
  }
  d.HardwareVertexProcessing = D3D9ApiState.HardwareVertexProcessing;

  // All bits set stands for a period not yet measured. With the flag set and a period at hand, it
  // only waits for the next vertical sync; otherwise a new measurement begins.
  if (D3D9KeepMeasuredRefreshPeriod != 0 && DDraw_RefreshPeriodTicks() != ~std::uint64_t{0}) {
    DDraw_WaitVSync();
  } else {
    DDraw_BeginMeasuringRefreshPeriod();
  }
  // Nothing is bound on the new device. Bindings remembered from the old one would make the state
  // cache, which sends only changes, skip settings the new device needs.
  Graphics_D3D9_DeviceState_ClearBindings();
  if (d.BackBufferSurface != nullptr) d.BackBufferSurface->Release();
  // Emptied before the call, so a failed fetch leaves null, which the description below and
  // ReadTest both check for.
  d.BackBufferSurface = nullptr;
  D3D9Dev_GetBackBuffer(&d.BackBufferSurface);
  WriteLogText(u"成功\n");

  // The front end learns the monitor the full-screen device shows on.
  if (D3D9_IsWindowed() == 0 && s.ActiveResolutionKind != 0) {
    MONITORINFOEXW monitor{};
    // GetMonitorInfoW needs the structure's size filled in beforehand and uses it to tell the
    // extended form from the plain one.
    monitor.cbSize = sizeof monitor;
    HMONITOR handle = D3D9_GetAdapterMonitor(adapter);
    if (handle != nullptr && GetMonitorInfoW(handle, &monitor)) {
      GetGraphicsState().MonitorLeft = monitor.rcMonitor.left;
      GetGraphicsState().MonitorTop = monitor.rcMonitor.top;
    }
  }

  ReadCaps();

  D3DADAPTER_IDENTIFIER9 identifier{};
  if (D3D9_GetAdapterIdentifier(&identifier) == S_OK) {
    // Both fixed arrays are ended by force, because they are next printed and converted as
    // terminated strings.
    identifier.Driver[sizeof identifier.Driver - 1] = 0;
    identifier.Description[sizeof identifier.Description - 1] = 0;
    WriteLogFormat(u"Driver:%S  Description:%S", identifier.Driver, identifier.Description);
    StoreDriverString(identifier.Driver, GetGraphicsState().DriverName);
    StoreDriverString(identifier.Description, GetGraphicsState().DriverDescription);
  }

  // Zeroed, so without a back buffer the format is 0 and takes the unsupported branch below.
  D3DSURFACE_DESC back{};
  if (d.BackBufferSurface != nullptr) d.BackBufferSurface->GetDesc(&back);
  // Must be set before the depth, texture and vertex-texture checks and the read test, all of
  // which use it.
  d.ScreenFormat = back.Format;
  const char16_t* name = D3D9FormatName(back.Format);
  // Another format is only reported; the set-up goes on with it.
  if (back.Format == D3DFMT_X8R8G8B8 || back.Format == D3DFMT_R5G6B5 || back.Format == D3DFMT_X1R5G5B5) {
    WriteLogFormat(u"画面のフォーマットは %s です", name);
  } else {
    WriteLogFormat(u"バックバッファが対応していないフォーマット %d です", static_cast<int>(back.Format));
    WriteLogFormat(u"画面のフォーマットは %s です", u"");
  }

  FillDepthFormats();
  if (FillFormatTable() < 0) return -1;

  // These results go to the log alone; nothing stores them or depends on them.
  const struct {
    D3DFORMAT format;
    const char16_t* yes;
    const char16_t* no;
  } vertexTextures[] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
  };
  for (const auto& v : vertexTextures) {
    const bool usable = D3D9_CheckDeviceFormat(adapter, d.ScreenFormat, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                               D3DRTYPE_TEXTURE, v.format) == S_OK;
    WriteLogText(usable ? v.yes : v.no);
  }
  LogCaps();
  // Comes last, as it needs the back-buffer surface and the screen format. Its outcome sets only
  // the lock flag and never fails the creation.
  ReadTest();
  return 0;
}

}  // namespace ZeDod
