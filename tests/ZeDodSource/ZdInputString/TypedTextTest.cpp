// Typed text through a real SDL event queue (a virtual X display in CI, SDL's dummy video
// elsewhere): key, text and IME editing events are pushed into SDL, pumped out again, turned
// into window messages, edited by the active key-input field and read back.
#include "tests/support/SdlSubsystem.h"
#include "ZeDodSource/ZdInputString/ZdInputString.h"
#include "tests/ZeDodSource/Windows/ZdIME/TextInputFixture.h"

namespace ZeDod::test {
namespace {

class TypedTextTest : public TextInputFixture {
 protected:
  void SetUp() override {
    TextInputFixture::SetUp();
    if (zd_test::InitSdlSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
    window_ = SDL_CreateWindow("input", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    SDL_StartTextInput();
    Pump();  // whatever the window system queued at creation
    OpenInputDevices();
  }
  void TearDown() override {
    DeleteAllKeyInputHandles();
    if (window_) SDL_DestroyWindow(window_);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    TextInputFixture::TearDown();
  }
  Uint32 WindowId() const { return SDL_GetWindowID(window_); }
  void PushKey(SDL_Scancode sc, bool down, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void PushTap(SDL_Scancode sc, Uint16 mod = KMOD_NONE) {
    PushKey(sc, true, mod);
    PushKey(sc, false, mod);
  }
  void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WindowId();
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void PushEditing(const char* utf8, int start, int length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = WindowId();
    std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
    e.edit.start = start;
    e.edit.length = length;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  // One frame: every queued event becomes window messages, then the field edits; the key
  // table moves on a millisecond so held modifiers are seen.
  void Frame() {
    Pump();
    ++FakeSide::now;
    ProcessActiveKeyInput();
  }
  void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Feed(e);
  }
  std::string Text(int handle) {
    char buffer[256] = {};
    EXPECT_EQ(GetKeyInputHandleText(buffer, handle), 0);
    return buffer;
  }

  SDL_Window* window_ = nullptr;
};

TEST_F(TypedTextTest, TypedAndComposedTextIsEditedAndReadBackExactly) {
  int h = CreateKeyInputHandle(64, 1);
  ASSERT_NE(h, -1);
  ASSERT_EQ(ActivateKeyInputHandle(h), 0);
  Frame();
  ASSERT_EQ(GetTextInputState().ImeOn, 1) << "the field turned the IME on";

  PushText("Hello");
  Frame();
  EXPECT_EQ(Text(h), "Hello");

  // A Japanese composition: reading, conversion of the whole clause, commit.
  PushEditing("にほんご", 4, 0);
  Frame();
  EXPECT_EQ(std::u16string(GetTextInputState().CompositionString), u"にほんご");
  EXPECT_EQ(IsImeOnAndOpen(), 1);
  EXPECT_EQ(Text(h), "Hello") << "a composition is not text yet";
  PushEditing("日本語", 0, 3);
  Frame();
  FakeSide::texts.clear();
  EXPECT_EQ(DrawKeyInputHandle(10, 10, h), 0);
  std::u16string drawn;
  for (const auto& t : FakeSide::texts) drawn += t.Text;
  EXPECT_EQ(drawn, u"Hello日本語") << "the field and the composition at its cursor";
  PushText("日本語");
  PushEditing("", 0, 0);
  Frame();
  EXPECT_EQ(Text(h), "Hello日本語");

  // Home, Shift+Right selects "H", typing replaces it; End, Backspace, Left, Delete.
  // The field reads Shift when it takes each code, so Home goes in a frame of its own.
  PushTap(SDL_SCANCODE_HOME);
  Frame();
  PushKey(SDL_SCANCODE_LSHIFT, true);
  Frame();
  PushTap(SDL_SCANCODE_RIGHT, KMOD_LSHIFT);
  Frame();
  PushKey(SDL_SCANCODE_LSHIFT, false);
  PushText("J");
  Frame();
  EXPECT_EQ(Text(h), "Jello日本語");
  PushTap(SDL_SCANCODE_END);
  PushTap(SDL_SCANCODE_BACKSPACE);
  PushTap(SDL_SCANCODE_LEFT);
  PushTap(SDL_SCANCODE_LEFT);
  PushTap(SDL_SCANCODE_DELETE);
  Frame();
  EXPECT_EQ(Text(h), "Jello本");

  // Enter confirms; what comes after it is not taken.
  PushTap(SDL_SCANCODE_RETURN);
  PushText("ignored after the end");
  Frame();
  EXPECT_EQ(GetKeyInputHandleState(h), 1);
  EXPECT_EQ(Text(h), "Jello本");
  char exact[32] = {};
  ASSERT_EQ(GetKeyInputHandleText(exact, h), 0);
  EXPECT_EQ(std::string(exact), "Jello\xE6\x9C\xAC");
}

TEST_F(TypedTextTest, WithoutTheImeTextArrivesAsCharacters) {
  int h = CreateKeyInputHandle(16, 1);
  ActivateKeyInputHandle(h);
  // Turn the field's IME off the way the library does for single-byte fields.
  GetTextInputState().HandleWantsIme = 0;
  ApplyImeEnableState();
  Frame();
  ASSERT_EQ(IsImeOnAndOpen(), 0);
  PushText("abc");
  PushEditing("あ", 1, 0);  // the platform IME composes on its own; the field sees nothing
  PushText("あ");
  PushTap(SDL_SCANCODE_ESCAPE);
  Frame();
  EXPECT_EQ(Text(h), "abcあ");
  EXPECT_EQ(GetKeyInputHandleState(h), 2);
}

}  // namespace
}  // namespace ZeDod::test
