// A stand-in for the window side of text input: the SDL events a pump forwards, turned into
// window messages and handed to a small window procedure that treats the keyboard and IME
// messages the way the library's procedure does (editing keys and accepted characters into
// the ring, IME messages to OnImeMessage). The drawing calls are recorded.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ZeDodSource/Windows/ZdIME/ZdIME.h"
#include "ZeDodSource/Windows/ZdInputWin/ZdInputWin.h"
#include "platform/imm/ImeEvents.h"
#include "platform/input/KeyboardState.h"
#include "platform/input/SdlInputEvents.h"

namespace ZeDod::test {

struct DrawnText {
  int X, Y;
  std::u16string Text;
  unsigned int Colour;
};

struct DrawnBox {
  int X1, Y1, X2, Y2;
  unsigned int Colour;
  int Fill;
};

// The host hooks set in SetUp are lambdas without captures, so what they read and record has to
// live in statics. Statics outlive a single test, so SetUp puts every one of them back to its
// starting value; a field added here needs a line there too.
struct FakeSide {
  static inline DWORD now = 1000;
  static inline std::string log;
  static inline std::deque<ZdInputMessage> posted;
  static inline std::vector<DrawnText> texts;
  static inline std::vector<DrawnBox> boxes;
  static inline bool failMalloc = false;
  static inline std::u16string clipboard;
  static inline int area[4] = {0, 0, 640, 480};
};

inline HWND TestWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x77)); }

// The keyboard and IME part of the library's window procedure.
inline LRESULT TestWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case ZD_WM_KEYDOWN: {
      // Both cases drop the key before the table is searched: during a composition the key belongs
      // to the IME, and a full ring has no room for its code.
      if (IsImeComposing() || IsInputCharRingFull()) return 0;
      // Pairs of virtual key and ring code. The left arrow, 0x25, goes into the ring as 0x1D,
      // which is the 29 the tests look for. A key without a row pushes nothing here.
      static const std::pair<WPARAM, WCHAR> kEdit[] = {{0x2E, 0x10}, {0x25, 0x1D}, {0x27, 0x1C},
                                                        {0x26, 0x1E}, {0x28, 0x1F}, {0x24, 0x1A},
                                                        {0x23, 0x19}, {0x21, 0x17}, {0x22, 0x15}};
      for (const auto& [vk, code] : kEdit)
        if (wParam == vk) PushInputChar(code);
      return 0;
    }
    case ZD_WM_CHAR: {
      if (IsImeComposing()) return 0;
      // The test is above 0x20, so a space and the control codes still go on to the ring while the
      // IME is open.
      if (wParam > 0x20 && IsImeOnAndOpen()) return 0;  // arrives through the IME instead
      // Ctrl+Return comes in as 0x0A and is folded into 0x0D, so readers of the ring meet one code
      // for both forms of Return.
      WCHAR c = static_cast<WCHAR>(wParam == 0x0A ? 0x0D : wParam);
      static const WCHAR kControls[] = {0x01, 0x03, 0x08, 0x09, 0x0D, 0x10, 0x16, 0x18, 0x1B};
      // Below 0x20 only the listed codes pass: Ctrl+V (0x16) is pushed, Ctrl+B (0x02) is dropped.
      bool accepted = c >= 0x20 || std::find(std::begin(kControls), std::end(kControls), c) != std::end(kControls);
      if (accepted) PushInputChar(c);
      return 0;
    }
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case WM_IME_REQUEST:
      return OnImeMessage(window, message, wParam, lParam);
    default:
      return 0;
  }
}

class TextInputFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSide::now = 1000;
    FakeSide::log.clear();
    FakeSide::posted.clear();
    FakeSide::texts.clear();
    FakeSide::boxes.clear();
    FakeSide::failMalloc = false;
    FakeSide::clipboard.clear();
    FakeSide::area[0] = FakeSide::area[1] = 0;
    FakeSide::area[2] = 640;
    FakeSide::area[3] = 480;
    InputHost& h = GetInputHost();
    // Assigning a fresh host first removes hooks that an earlier test replaced; the hooks below
    // then go on top of the defaults.
    h = InputHost{};
    h.TimeGetTime = [] { return FakeSide::now; };
    h.GetTimeMilliseconds = [] { return static_cast<int>(FakeSide::now); };
    h.WriteLog = [](const char* text) { FakeSide::log += text; };
    h.GetMainWindow = [] { return TestWindow(); };
    // Library code that pumps messages empties the same queue as DeliverPosted, so posted messages
    // can also arrive in the middle of a library call.
    h.ProcessWindowMessages = [] {
      DeliverPosted();
      return 0;
    };
    h.Malloc = [](std::size_t bytes, const char*, int) -> void* {
      // malloc(0) may return null, which a caller would take for a failed allocation, so at least
      // one byte is requested.
      return FakeSide::failMalloc ? nullptr : std::malloc(bytes ? bytes : 1);
    };
    h.Free = [](void* p) { std::free(p); };
    h.GetDrawArea = [](int* l, int* t, int* r, int* b) {
      *l = FakeSide::area[0];
      *t = FakeSide::area[1];
      *r = FakeSide::area[2];
      *b = FakeSide::area[3];
      return 0;
    };
    h.SetDrawClipRect = [](int l, int t, int r, int b) {
      FakeSide::area[0] = l;
      FakeSide::area[1] = t;
      FakeSide::area[2] = r;
      FakeSide::area[3] = b;
      return 0;
    };
    h.GetFontSizeOfHandle = [](int) { return 16; };
    h.GetWideStringWidth = [](const WCHAR* text, int units, int) {
      int w = 0;
      // Units below 0x80 are 8 wide and others 16, so "aか" measures 24. A surrogate pair counts as
      // two units and measures 32.
      for (int i = 0; i < units; ++i) w += text[i] < 0x80 ? 8 : 16;
      return w;
    };
    h.DrawWideStringWithFont = [](int x, int y, const WCHAR* text, int units, unsigned int colour, int, unsigned int) {
      FakeSide::texts.push_back({x, y, std::u16string(text, units), colour});
      return 0;
    };
    h.DrawBoxShape = [](int x1, int y1, int x2, int y2, unsigned int colour, int fill) {
      FakeSide::boxes.push_back({x1, y1, x2, y2, colour, fill});
      return 0;
    };
    h.SetClipboardText = [](const WCHAR* text) {
      FakeSide::clipboard = text;
      return 0;
    };
    h.GetClipboardText = [](WCHAR* buffer, int units) {
      int length = static_cast<int>(FakeSide::clipboard.size());
      if (FakeSide::clipboard.empty()) return -1;
      // Copies only if the terminator fits as well: "ab" needs a buffer of 3 units. The length is
      // returned either way, so a call with a null buffer can ask for the size first.
      if (buffer && units > length) std::copy_n(FakeSide::clipboard.c_str(), length + 1, buffer);
      return length;
    };
    ZdImmReset();
    ZdImmSetCandidateList({}, 0);
    ZdImmSetPoster([](HWND w, UINT m, WPARAM wp, LPARAM lp) { FakeSide::posted.push_back({m, wp, lp}); (void)w; });
    ZdKeyboardReleaseAll();
    // The state is cleared before StartTextInput, because clearing it afterwards would wipe what
    // the start has set up. The poster is already in place by then, so messages posted during the
    // start reach the queue and are delivered below.
    std::memset(&GetTextInputState(), 0, sizeof(TextInputState));
    StartTextInput();
    DeliverPosted();
  }
  void TearDown() override {
    // Must run before the memset, which would lose the list pointer, and before the host and its
    // memory hooks are replaced. The slot texts below are freed ahead of the memset for the same
    // reason.
    ReleaseCandidateList();
    for (auto& slot : GetTextInputState().Slots)
      if (slot.Used) std::free(slot.Text);
    std::memset(&GetTextInputState(), 0, sizeof(TextInputState));
    ZdImmSetPoster(nullptr);
    ZdImmSetCandidateList({}, 0);
    CloseInputDevices();
    GetInputHost() = InputHost{};
  }
  static void DeliverPosted() {
    while (!FakeSide::posted.empty()) {
      // The message is copied and taken off the queue before it is handled, because handling it
      // may post more or pump the queue again. The loop goes on until those later messages are
      // gone too.
      ZdInputMessage m = FakeSide::posted.front();
      FakeSide::posted.pop_front();
      TestWindowProcedure(TestWindow(), m.message, m.wParam, m.lParam);
    }
  }
  // One SDL event through the translation and the window procedure, as the pump does it.
  static void Feed(const SDL_Event& e) {
    std::vector<ZdInputMessage> out;
    ZdInputTranslateSdlEvent(e, out);
    for (const auto& m : out) TestWindowProcedure(TestWindow(), m.message, m.wParam, m.lParam);
    // Messages posted while the event was handled are delivered before returning, so a test can
    // check the state right after Feed.
    DeliverPosted();
  }
  // Sends a press and its release with the same scancode and modifiers. The keycode stays 0, so
  // the translation has only those two to work from.
  static void KeyDown(SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    Feed(e);
    e.type = SDL_KEYUP;
    Feed(e);
  }
  static void Type(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event starts zeroed and the copy stops one byte short, so the text stays terminated.
    // Longer text is cut by bytes, possibly inside a character.
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    Feed(e);
  }
  // The start and length count characters, not UTF-8 bytes: three kana with the cursor at their
  // end are passed with a start of 3. An empty text ends the composition.
  static void Compose(const char* utf8, int start, int length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
    e.edit.start = start;
    e.edit.length = length;
    Feed(e);
  }
  // Reading empties the ring, so a second call returns only what was pushed in between. It stops
  // at the first pop that yields 0, which also happens at a high surrogate without its low half.
  static std::u16string RingContents() {
    std::u16string s;
    WCHAR units[2];
    for (int n; (n = PopInputChar(units)) != 0;) s.append(units, units + n);
    return s;
  }
};

}  // namespace ZeDod::test
