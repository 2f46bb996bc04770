// The sound command (140): play, preload and release BGM, BGS and sound effects chosen by
// number, by a variable or by a file name registered on the fly; and the removed speech
// command (141), which only reports that it no longer runs.
#include <cstdint>
#include <string>

#include "engine/core/EngineServices.h"
#include "engine/data/DataServices.h"
#include "engine/event/EventContext.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommands.h"

using datacmd::Arg;
using datacmd::Current;
using datacmd::StringArg;

namespace {

constexpr std::int32_t kPlay = 0;
constexpr std::int32_t kLoad = 1;
constexpr std::int32_t kRelease = 2;
constexpr std::int32_t kReleaseUnused = 3;
constexpr std::int32_t kSe = 2;

// Only zero is replaced, so a volume or tempo of 0 becomes 100, while negative values pass
// unchanged.
std::int32_t ValueOrHundred(std::int32_t value) { return value == 0 ? 100 : value; }

}  // namespace

bool RunSoundCommand(EventContext& context) {
  const EventCommand& command = Current(context);
  const std::size_t count = command.args.size();
  // Bits 0-3 hold the operation, 4-7 the kind, 8-23 a direct number and 24-27 the source: 0x510
  // plays (0) kind 1, number 5, source 0.
  const std::int32_t flags = Arg(command, 1);
  const std::int32_t operation = flags & 0xF;
  const std::int32_t kind = (flags >> 4) & 0xF;
  const std::int32_t source = (flags >> 24) & 0xF;
  const std::int32_t time = GetArgumentValue(context, Arg(command, 2));
  const std::int32_t position = count >= 5 ? GetArgumentValue(context, Arg(command, 4)) : 0;
  engine::SoundServices& sound = engine::Services().Sound();

  // A source other than 0, 1 or 2 leaves -1 here, and the operation still runs with it.
  std::int32_t number = -1;
  if (source == 0) {
    number = (flags >> 8) & 0xFFFF;
    // The masked 16-bit field cannot hold a negative number, so 65535 stands for -1.
    if (number == 65535) number = -1;
  } else if (source == 1) {
    number = GetArgumentValue(context, Arg(command, 3));
    // Only a -1 read through a variable ends a release here; a direct 65535 still reaches
    // FreeLoadedSound as -1.
    if (number == -1 && operation == kRelease) return true;
  } else if (source == 2) {
    const std::string name = ConvertTextControls(ExpandForContext(context, StringArg(command, 0)));
    const std::int32_t volume = ValueOrHundred(GetArgumentValue(context, Arg(command, 5)));
    const std::int32_t tempo = ValueOrHundred(GetArgumentValue(context, Arg(command, 6)));
    // Argument 7 has two uses: other kinds hand it to the registration, while kind 2 reads it when
    // the sound is played.
    const std::int32_t setting =
        kind != kSe && count >= 8 ? GetArgumentValue(context, Arg(command, 7)) : 0;
    std::int32_t recorded = volume;
    // Registration comes before the operation is looked at, so even a release by file name passes
    // through it.
    number = sound.RegisterSoundByFileName(kind, time, setting, volume, tempo, position, name,
                                           recorded);
    // -10 ends the command whatever the operation, while -2 skips only play and load below.
    if (number == -10) return true;
  }

  switch (operation) {
    case kPlay:
      if (number != -2) {
        const std::int32_t extra =
            kind == kSe && count >= 8 ? GetArgumentValue(context, Arg(command, 7)) : 0;
        sound.PlayGameSound(kind, number, time, position, extra);
      }
      break;
    case kLoad:
      if (number != -2) sound.LoadSystemSound(kind, number);
      break;
    case kRelease:
      sound.FreeLoadedSound(kind, number);
      break;
    case kReleaseUnused:
      // Kind and number play no part here, though the number was still resolved above.
      sound.FreeUnusedSounds(0);
      break;
    default:
      break;
  }
  return true;
}

bool RunRemovedVoiceCommand(EventContext& context) {
  ReportDataError(UiText("この処理は実行されません。"),
                  UiText("【合成音声】＜エラー＞ MOSS RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
                  ProcessingPoint());
  return true;
}
