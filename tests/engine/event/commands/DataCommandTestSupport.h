// A running game for the data command tests: the data services recorded, a variable store
// with 200 normal variables, three small databases, a game folder of its own as the current
// folder, the plain map state, fake neighbours (sound, touch, text input) and scripts run as
// common events through the interpreter.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/ProgramExit.h"
#include "engine/core/input/InputState.h"
#include "platform/fileio/FileIo.h"
#include "engine/data/BasicData.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/GameStateInterfaces.h"
#include "engine/data/VariableStore.h"
#include "engine/data/events/CommonEvent.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/EventSystemState.h"
#include "engine/event/commands/DataCommandServices.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/DataMapAccess.h"
#include "tests/engine/event/EventRunReset.h"
#include "tests/support/DataServicesFake.h"
#include "tools/eventdata/EventDataWriter.h"
#include "tools/scripts/ScriptWriter.h"

namespace datacmdtest {

using Report = ReportedError;

class FakeServices : public DataCommandServices {
 public:
  std::string folder;
  std::int32_t confirmRepeat = 0;
  std::int32_t cancelRepeat = 0;
  std::int32_t nextHandle = 0;  // 0: no field can be opened
  std::int32_t openedLimit = 0;
  bool openedCancel = false;
  std::string startText;
  std::string fontFace;
  std::int32_t fontType = -1;
  struct Touch {
    std::int32_t x, y, id;
  };
  std::vector<Touch> touches;
  double scale = 1.0;

  std::int32_t ConfirmRepeat() override { return confirmRepeat; }
  std::int32_t CancelRepeat() override { return cancelRepeat; }
  std::int32_t OpenTextInput(std::int32_t limit, bool cancelAllowed) override {
    openedLimit = limit;
    openedCancel = cancelAllowed;
    return nextHandle;
  }
  void SetTextInputText(std::int32_t, const std::string& text) override { startText = text; }
  void SetTextInputFont(const std::string& face, std::int32_t type) override {
    fontFace = face;
    fontType = type;
  }
  std::int32_t TouchPointCount() override { return static_cast<std::int32_t>(touches.size()); }
  bool TouchPoint(std::int32_t index, std::int32_t& x, std::int32_t& y, std::int32_t& id) override {
    const Touch& t = touches[static_cast<std::size_t>(index)];
    x = t.x;
    y = t.y;
    id = t.id;
    return true;
  }
  double WindowScale() override { return scale; }
  std::int32_t ScreenWidth() override { return 640; }
  std::int32_t ScreenHeight() override { return 480; }
  std::int32_t SoundLengthMs(const std::string& name) override { return name == "Sound/bgm.ogg" ? 83250 : -1; }
  std::string PictureNameOrText(std::int32_t id) override { return id == 5 ? "Picture/face.png" : "<<NotFound>>"; }
  std::string GameFolder() override { return folder; }
};

// A folder beside the game folder ("<game>_outside"), made empty, and removed with the object:
// where a link in the game folder leads outside it.
struct OutsideFolder {
  std::filesystem::path path;
  explicit OutsideFolder(const std::filesystem::path& game) : path(game.string() + "_outside") {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~OutsideFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
};

class DataCommandTest : public ::testing::Test, protected DataServicesFake {
 protected:
  PlainScreenStateValues screen;
  FakeServices services;
  std::filesystem::path folder;
  std::filesystem::path previousFolder;

  void SetUp() override {
    GetBasicData() = BasicData();
    GetBasicData().ApplyDefaults();
    GetBasicData().shortSettings[15] = 350;
    GetBasicData().textIsUtf8 = 1;
    DatabaseErrorFlag = 0;
    SetUpDatabases();
    SetRunningScreenState(&screen);
    ResetEventRunState();
    GetEventTextInput().inputOpen = 0;
    GetEventTextInput().inputState = 0;
    GetPlainDataMapState() = PlainDataMapState();
    SetDataMapAccess(nullptr);
    engine::GetInputState() = engine::InputState();
    RegisterDataCommands();

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::temp_directory_path() /
             (std::string("datacmd_") + info->test_suite_name() + "_" + info->name() + "_" +
              std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    services.folder = folder.string();
    SetDataCommandServices(&services);
  }

  void TearDown() override {
    std::filesystem::current_path(previousFolder);
    std::filesystem::remove_all(folder);
    SetDataCommandServices(nullptr);
    SetRunningScreenState(nullptr);
    CommonEvents().Clear();
  }

  // System DB type 14 sizes the normal variables; the other databases are filled by tests.
  static void SetUpDatabases() {
    ResetSystemDatabase();
    GetUserDatabase() = Database();
    GetUserDatabase().kind = kUserDb;
    GetVariableDatabase() = Database();
    GetVariableDatabase().kind = kVariableDb;
    for (auto& set : DatabaseNameMaps) set = DatabaseNameMapSet();
    VariableDatabaseStartTables = VariableDatabaseStartTablesRecord();
  }

  // Runs the commands as common event 0 in a top-level context until it ends.
  void Run(std::vector<EventCommand> commands, int frames = 5) {
    EXPECT_NE(RunFor(std::move(commands), frames), -1) << "the script did not end";
  }
  // The same for at most `frames` frames: the frames it took to end, or -1.
  int RunFor(std::vector<EventCommand> commands, int frames) {
    EXPECT_EQ(script::LoadCommonEvents({script::MakeCommonEvent(std::move(commands))}), 1);
    EventContext context;
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    for (int i = 0; i < frames; ++i) {
      engine::World().commandsThisFrame = 0;
      RunEventContext(context);
      if (context.Idle()) return i + 1;
    }
    return -1;
  }

  // Runs the commands as common event 0 in `context`, once, with an exit handler that throws:
  // the exit code, or -1 (the test failed) when the game went on.
  static int RunUntilExit(std::vector<EventCommand> commands, EventContext& context) {
    struct Exited {
      int code;
    };
    engine::SetExitHandler([](int code) { throw Exited{code}; });
    if (script::LoadCommonEvents({script::MakeCommonEvent(std::move(commands))}) != 1) {
      ADD_FAILURE() << "the script did not load";
      return -1;
    }
    StartEventContext(context, &CommonEvents()[0].commands, -1, 0);
    try {
      RunEventContext(context);
    } catch (const Exited& e) {
      return e.code;
    }
    ADD_FAILURE() << "the game went on";
    return -1;
  }

  static std::int32_t V(std::int32_t n) { return GetVariable(2000000 + n); }
  static void SetV(std::int32_t n, std::int32_t value) { SetVariable(2000000 + n, value); }
  static std::string S(std::int32_t n) { return GetStringVariable(3000000 + n); }
  static void SetS(std::int32_t n, const std::string& text) { SetStringVariable(3000000 + n, nullptr, text); }

  // The file on disk, once the writes behind the frame are in place.
  std::string ReadBytes(const std::string& name) const {
    ZdFinishWritesBehind();
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteBytes(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const Report& r : reports) out.push_back(r.message);
    return out;
  }
};

// Command 122: destination, control word, source, texts; the character code only when given.
inline EventCommand StringOp(std::int32_t destination, std::int32_t control, std::int32_t source = 0,
                             const std::string& text = "", const std::string& replacement = "",
                             std::int32_t characterCode = -1) {
  std::vector<std::int32_t> args{destination, control, source};
  if (characterCode >= 0) args.push_back(characterCode);
  return MakeCommand(cmd::kStringOperation, 0, args, {text, replacement});
}

inline constexpr std::int32_t kStr = 3000000;
inline constexpr std::int32_t kVar = 2000000;

}  // namespace datacmdtest
