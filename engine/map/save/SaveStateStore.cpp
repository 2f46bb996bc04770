#include "engine/map/save/SaveStateStore.h"

#include <lz4.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "engine/core/EngineGlobals.h"
#include "engine/core/EngineServices.h"
#include "engine/core/replay/ReplayStream.h"
#include "engine/data/DataFileCursor.h"
#include "engine/data/DataServices.h"
#include "engine/data/TextBudget.h"
#include "engine/data/VariableDatabaseSave.h"
#include "engine/map/MapWorld.h"
#include "engine/map/save/SaveFormat.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/ScreenStateSave.h"

namespace engine::save {

namespace {

bool NameMayLeaveFolder(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
  return name.find(':') != std::string::npos || name.find("..") != std::string::npos;
}

bool InRange(std::int32_t id, std::int32_t first, std::int32_t last) { return id >= first && id <= last; }

bool IntIdRefused(std::int32_t id) {
  return InRange(id, 1100000, 1199999) || InRange(id, 1600000, 1699999);
}

bool StringIdRefused(std::int32_t id) { return InRange(id, 1600000, 1699999); }

void Report(bool flush, const std::string& message, const std::string& detail, const std::string& third) {
  if (SaveHooks().reportError) SaveHooks().reportError(flush, message, detail, third);
}

std::string Point() { return SaveHooks().processingPoint ? SaveHooks().processingPoint() : std::string(); }

std::string ModeText(int mode) {
  if (mode == kWriteFromFlush) return UiText("セーブデータへの変数の書き込み(フレーム終了時処理)");
  return Point();
}

void SetRunningScreenValue(std::int32_t kind, std::int32_t value) {
  if (ScreenStateValues* running = GetRunningScreenState()) running->SetGameStateValue(kind, value);
}

// The pass of the writer over the body (each pass runs it), from `start` in the buffer.
void WriteBody(SaveBuffer& save, const SaveBodySource& source, const std::string& title, std::int32_t start) {
  save.overflow = 0;
  save.position = start;
  save.WriteByte(kBodyMarker);
  save.WriteInt16(static_cast<std::int16_t>(title.size() + 1));
  save.WriteBytes(title.c_str(), static_cast<std::int32_t>(title.size() + 1));
  save.version = kSaveFormatVersion;
  save.WriteInt16(static_cast<std::int16_t>(kSaveFormatVersion));
  WriteBodySections(save, source);
  WriteReplayStream(save, nullptr);
  save.WriteByte(kBodyMarker);
}

// The pieces of a body written to the file as they are made.
struct PiecesToFile final : SaveBufferSink {
  StreamedSaveImage& image;
  bool quit = false;
  explicit PiecesToFile(StreamedSaveImage& to) : image(to) {}
  bool Take(const std::uint8_t* bytes, std::size_t count) override {
    // Between pieces: a program asked to end leaves the old file and goes.
    if (SaveHooks().quitRequested && SaveHooks().quitRequested()) {
      quit = true;
      return false;
    }
    return image.Feed(bytes, count);
  }
};

// The room of one piece of a body written to the file.
constexpr std::int32_t kBodyPiece = 1 << 20;

// What a read keeps of a save's texts: those the texts' budget has room for, each noted as
// held as it is read (what is held is counted again once, when the room seems not to cover
// one). Past the room the read keeps no more of them, but for the text of the variable a peek
// asks for (found where the read puts it); the snapshot is then given up.
class SnapshotTexts final : public SaveTextFilter {
 public:
  SnapshotTexts(GameStateSnapshot& snapshot, const std::int32_t* variable) : snapshot_(snapshot), variable_(variable) {}
  bool Keep(const std::string& into, std::int64_t length) override {
    const std::size_t bytes = static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
    all_ += bytes;
    if (!over_ && Charge(bytes)) return true;
    over_ = true;
    return variable_ != nullptr && &into == snapshot_.variables.StoredText(*variable_, &snapshot_.variableDb);
  }
  bool Over() const { return over_; }
  // The stored bytes of every text the read met.
  std::size_t All() const { return all_; }

 private:
  bool Charge(std::size_t bytes) {
    if (bytes > HeldTextRoom && !recounted_) {
      recounted_ = true;
      RecountHeldTexts();
    }
    if (bytes > HeldTextRoom) return false;
    HeldTextRoom -= bytes;
    return true;
  }
  GameStateSnapshot& snapshot_;
  const std::int32_t* variable_;
  std::size_t all_ = 0;
  bool over_ = false;
  bool recounted_ = false;
};

std::size_t PictureTextBytes(const engine::PictureList& list) {
  std::size_t bytes = 0;
  for (const engine::Picture& p : list.pictures) {
    bytes += p.source.size() + p.text.source.size();
    if (const engine::MessageText* layout = p.text.MadeLayout()) bytes += layout->source.size();
  }
  return bytes;
}

// The texts of the running game that the save command's copy would give a snapshot.
std::size_t RunningCopyTextBytes() {
  return HeldTextBytesOf(GetVariableStore(), &GetVariableDatabase()) + PictureTextBytes(engine::ThePictureList());
}

}  // namespace

std::size_t SnapshotTextBytes(const GameStateSnapshot& snapshot) {
  return HeldTextBytesOf(snapshot.variables, &snapshot.variableDb) + PictureTextBytes(snapshot.pictures);
}

SaveOutside& SaveHooks() {
  static SaveOutside hooks = [] {
    SaveOutside connected;
    ConnectSaveOutside(connected);
    return connected;
  }();
  return hooks;
}

SaveStateStore& GetSaveStateStore() {
  static std::unique_ptr<SaveStateStore> store = [] {
    ConnectSavedTextsToBudget();
    return std::make_unique<SaveStateStore>();
  }();
  return *store;
}

void ConnectSavedTextsToBudget() {
  // The snapshots' texts count into the texts' budget with the running game's: peeks, the
  // save command's copies and variable writes waiting for the end of the frame.
  GetDataServices().savedTextBytes = [] {
    std::size_t bytes = 0;
    for (const auto& entry : GetSaveStateStore().snapshots) bytes += SnapshotTextBytes(entry.second);
    return bytes;
  };
  GetDataServices().releaseSavedTexts = [] { return GetSaveStateStore().GiveUpCopiedSnapshots(); };
}

void RenewSaveStateStore() {
  SaveStateStore& store = GetSaveStateStore();
  store.FlushPendingSaveWrites();
  // A write a request to quit cut short stays, with its snapshot, for the end's flush.
  store.ClearSaveStateCache(true);
  store.ReleaseKeptRecords();
  store.readingPath.clear();
}

void SaveStateStore::ClearSaveStateCache(bool keepPending) {
  if (keepPending) {
    // A snapshot whose write is still pending is that save's content until the write lands.
    for (auto it = snapshots.begin(); it != snapshots.end();) {
      if (PendingFor(it->first)) {
        ++it;
        continue;
      }
      kept_.TakeFrom(it->second, true);
      valid.erase(it->first);
      missing.erase(it->first);
      unheld.erase(it->first);
      it = snapshots.erase(it);
    }
    return;
  }
  for (auto& entry : snapshots) kept_.TakeFrom(entry.second, true);
  snapshots.clear();
  valid.clear();
  missing.clear();
  unheld.clear();
}

bool SaveStateStore::PendingFor(const std::string& key) const {
  for (const auto& [path, mark] : pending) {
    if (mark == 1 && SaveKey(path) == key) return true;
  }
  return false;
}

std::string SaveStateStore::SavePath(std::int32_t slot, const std::string& name) const {
  const std::string fileName = SaveSlotFileName(name, slot);
  // A drive, an upper folder or the root would reach outside the game folder; a name that
  // holds ":\" is no whole path of its own.
  if (fileName.empty() || NameMayLeaveFolder(fileName)) return std::string();
  const std::string path = (SaveHooks().gameFolder ? SaveHooks().gameFolder() : std::string()) + fileName;
  if (SaveHooks().pathStaysInGameFolder && !SaveHooks().pathStaysInGameFolder(path)) return std::string();
  return path;
}

namespace {

// Room for a body of save.size bytes. Every byte up to the body's end is written by the pass
// that follows, and nothing past it is read, so room kept from the last save is not cleared
// again (clearing it cost a tenth of a large save's write).
void GrowBodyRoom(SaveBuffer& save) {
  if (save.buffer.size() < static_cast<std::size_t>(save.size)) save.buffer.resize(static_cast<std::size_t>(save.size));
}

}  // namespace

bool SaveStateStore::WriteSaveFile(int mode, const std::string& path) {
  return WriteSaveFileFrom(mode, path, snapshots[SaveKey(path)].Source());
}

void SaveStateStore::ReportNotWritten(const std::string& path, int mode) {
  ClearSaveWritePending(path);
  Report(false, UiText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"), path,
         ModeText(mode));
}

void SaveStateStore::ReportNoRoom(const std::string& path, int mode) {
  ClearSaveWritePending(path);
  Report(false, UiText("セーブ処理エラー：ハードディスク容量が足りませんでした"),
         UiText("不要なデータを削除して、ファイル容量を増やしてください"), ModeText(mode));
}

bool SaveStateStore::WriteSaveFileFrom(int mode, const std::string& path, const SaveBodySource& source) {
  SaveOutside& hooks = SaveHooks();
  const std::string key = SaveKey(path);
  GameStateSnapshot& snapshot = snapshots[key];
  std::string title = hooks.gameTitle ? hooks.gameTitle() : std::string();
  title = std::string(title.c_str());
  // The reader takes the title length as a signed 16-bit value.
  if (title.size() > static_cast<std::size_t>(kMaxTitleBytes)) title.resize(kMaxTitleBytes);

  SaveBuffer save;
  // The buffers of the last write are reused: fresh pages for every save cost more than
  // writing the body.
  save.buffer = std::move(bodyScratch_);
  // A body seldom differs much from the last one written: it is written once into room for
  // the last size and a quarter more. Only a body that does not fit there (the first save, or
  // one that grew) is measured first and written again into room of its measured size. A
  // body larger than the whole-body limit is never held whole: it goes to the file in pieces.
  bool written = false;
  const bool tried = lastBodySize_ > 0 && lastBodySize_ <= wholeBodyLimit;
  if (tried) {
    save.size = LZ4_compressBound(lastBodySize_ + lastBodySize_ / 4) + 1000;
    GrowBodyRoom(save);
    save.position = 0;
    save.measuring = 0;
    save.overflow = 0;
    WriteBody(save, source, title, kPackedBodyStart);
    written = save.overflow == 0;
  }
  if (!written) {
    // The problems are told by the first pass only: the one above when it ran, else this one.
    save.quiet = tried ? 1 : 0;
    save.BeginMeasuring();
    WriteBody(save, source, title, kPackedBodyStart);
    save.quiet = 1;
    const std::int32_t measured = save.position;
    save.measuring = 0;
    if (measured > wholeBodyLimit && measured - kPackedBodyStart >= kSmallestStreamedBody) {
      // The room of the last whole body goes: this one is not held whole, nor is the next.
      save.buffer = std::vector<std::uint8_t>();
      imageScratch_ = std::vector<std::uint8_t>();
      lastBodySize_ = measured;
      return WriteStreamed(mode, path, source, title, measured);
    }
    save.size = LZ4_compressBound(measured) + 1000;
    GrowBodyRoom(save);
    save.position = 0;
    WriteBody(save, source, title, kPackedBodyStart);
  }
  const std::int32_t bodyEnd = save.position;
  if (save.overflow == 0) lastBodySize_ = bodyEnd;
  snapshot.SetSavePresent(1);

  std::vector<std::uint8_t> image = std::move(imageScratch_);
  const SaveImageRandom random = DrawSaveImageRandom(hooks.tickCount ? hooks.tickCount() : 0);
  std::size_t imageSize = 0;
  const bool built = save.overflow == 0 && BuildSaveImage(save.buffer, bodyEnd, random, image, imageSize);
  bodyScratch_ = std::move(save.buffer);
  save.position = 0;
  // Handed back to the scratch on every way out of this function.
  struct KeepImage {
    std::vector<std::uint8_t>& from;
    std::vector<std::uint8_t>& to;
    ~KeepImage() { to = std::move(from); }
  } keepImage{image, imageScratch_};

  if (hooks.createFolders) hooks.createFolders(path);
  const std::uint64_t needed = imageSize > 200 ? imageSize - 200 : 0;
  if (built && hooks.freeBytes && hooks.freeBytes(path) < needed) {
    ReportNoRoom(path, mode);
    return false;
  }
  const SaveWriteResult result = built && hooks.writeFile
                                     ? hooks.writeFile(path, std::span<const std::uint8_t>(image.data(), imageSize))
                                     : SaveWriteResult::kFailed;
  if (result != SaveWriteResult::kWritten) {
    // The free space asked for before is no promise: the disk may fill meanwhile, and the
    // file takes whole blocks.
    if (result == SaveWriteResult::kNoRoom) {
      ReportNoRoom(path, mode);
    } else {
      ReportNotWritten(path, mode);
    }
    return false;
  }
  valid[key] = true;
  missing[key] = false;
  snapshot.SetSavePresent(1);
  snapshot.fileTime = hooks.fileWriteTime ? hooks.fileWriteTime(path) : 0;
  ClearSaveWritePending(path);
  return true;
}

bool SaveStateStore::WriteStreamed(int mode, const std::string& path, const SaveBodySource& source,
                                   const std::string& title, std::int32_t bodyEnd) {
  SaveOutside& hooks = SaveHooks();
  const std::string key = SaveKey(path);
  const SaveImageRandom random = DrawSaveImageRandom(hooks.tickCount ? hooks.tickCount() : 0);
  if (hooks.createFolders) hooks.createFolders(path);
  // The free space is the one before the write; the image's size is known once it is made.
  const std::uint64_t free = hooks.freeBytes ? hooks.freeBytes(path) : ~std::uint64_t{0};
  std::unique_ptr<SaveFileWriter> file = hooks.openFileWriter ? hooks.openFileWriter(path) : nullptr;
  if (!file) {
    ReportNotWritten(path, mode);
    return false;
  }
  StreamedSaveImage image(*file, bodyEnd - kPackedBodyStart, random);
  PiecesToFile pieces(image);
  SaveBuffer save;
  save.buffer.resize(kBodyPiece);
  save.size = kBodyPiece;
  save.quiet = 1;
  save.sink = &pieces;
  WriteBody(save, source, title, 0);
  save.HandToSink();
  snapshots[key].SetSavePresent(1);
  std::uint64_t fileSize = 0;
  const bool made = !pieces.quit && save.sink != nullptr && image.Finish(fileSize);
  if (pieces.quit) {
    // The program ends: the old file stays whole and nothing is told. A write that was pending
    // stays so: the end's flush lands it.
    return false;
  }
  if (made && free < (fileSize > 200 ? fileSize - 200 : 0)) {
    ReportNoRoom(path, mode);
    return false;
  }
  if (!made || !file->Commit()) {
    // A write, the sync or the rename that found the disk full is told as too little room.
    if (file->LackedRoom()) {
      ReportNoRoom(path, mode);
    } else {
      ReportNotWritten(path, mode);
    }
    return false;
  }
  valid[key] = true;
  missing[key] = false;
  GameStateSnapshot& snapshot = snapshots[key];
  snapshot.SetSavePresent(1);
  snapshot.fileTime = hooks.fileWriteTime ? hooks.fileWriteTime(path) : 0;
  ClearSaveWritePending(path);
  return true;
}

bool SaveStateStore::ReadSaveFile(std::int32_t slot, bool load, bool replay, const std::string& name) {
  const std::string path = SavePath(slot, name);
  if (path.empty()) return false;
  if (load) return ReadSaveFileAt(path, slot, load, replay);
  // A replay takes only the replay data: the snapshot keeps what the texts' budget has room
  // for, and is given up when that is not all.
  const TextsKept texts;
  if (!ReadSaveFileAt(path, slot, false, replay, &texts)) return false;
  if (lastReadOver_) GiveUpSnapshot(SaveKey(path));
  return true;
}

bool SaveStateStore::GiveUpCopiedSnapshots() {
  if (busy_ != 0) return false;
  const std::string* const inUse = inUse_;
  std::set<std::string> waiting;
  for (const auto& [path, mark] : pending) {
    if (mark == 1) waiting.insert(SaveKey(path));
  }
  std::vector<std::string> given;
  for (const auto& [key, snapshot] : snapshots) {
    // A snapshot holds its file's content when it is valid and not given up already; one with
    // a write waiting holds the only copy of the values written.
    const auto isValid = valid.find(key);
    const auto isUnheld = unheld.find(key);
    if (isValid == valid.end() || !isValid->second || (isUnheld != unheld.end() && isUnheld->second) ||
        waiting.count(key) != 0 || (inUse != nullptr && key == *inUse) || SnapshotTextBytes(snapshot) == 0) {
      continue;
    }
    given.push_back(key);
  }
  for (const std::string& key : given) GiveUpSnapshot(key);
  return !given.empty();
}

void SaveStateStore::GiveUpSnapshot(const std::string& key) {
  GameStateSnapshot& snapshot = snapshots[key];
  const std::int32_t lastSlot = snapshot.screen.lastSlot;
  const std::int32_t present = snapshot.SavePresent();
  kept_.TakeFrom(snapshot, true);
  snapshot.ResetToFresh();
  snapshot.screen.lastSlot = lastSlot;
  snapshot.SetSavePresent(present);
  unheld[key] = true;
}

bool SaveStateStore::ReadSaveFileAt(const std::string& path, std::int32_t slot, bool load, bool replay,
                                    const TextsKept* texts) {
  const Busy busy(*this);
  SaveOutside& hooks = SaveHooks();
  const std::string key = SaveKey(path);
  const std::int32_t stamp = hooks.secondMark ? hooks.secondMark() : 0;
  lastReadOver_ = false;
  if (!load && !replay) {
    GameStateSnapshot& cached = snapshots[key];
    const bool isValid = valid[key];
    if (!isValid && cached.stamp != stamp && (!hooks.fileSize || hooks.fileSize(path) <= 0)) {
      cached.SetSavePresent(0);
      return false;
    }
    if (isValid) {
      // A save that left no copy in the snapshot is read from its file.
      const bool changed = unheld[key] || (cached.stamp != stamp &&
                                           (hooks.fileWriteTime ? hooks.fileWriteTime(path) : 0) != cached.fileTime);
      if (!changed) {
        cached.stamp = stamp;
        return true;
      }
    } else if (missing[key]) {
      return false;
    }
  }
  readingPath = key;
  CheckPathLength(path);
  // A body past the whole-body limit is unpacked as it is read (a load reads its body twice,
  // into the snapshot and into the running game, so it takes it whole).
  std::unique_ptr<SaveImageSource> file = !load && hooks.openFileReader ? hooks.openFileReader(path) : nullptr;
  std::optional<StreamedSaveBody> streamed;
  if (file) {
    streamed.emplace(*file);
    if (streamed->Layout() != kNewestLayout || streamed->DeclaredBodySize() <= wholeBodyLimit) streamed.reset();
  }
  std::vector<std::uint8_t> bytes;
  if (!streamed && (!hooks.readFile || !hooks.readFile(path, bytes))) {
    missing[key] = true;
    GameStateSnapshot& snapshot = snapshots[key];
    snapshot.ResetToFresh();
    snapshot.SetSavePresent(0);
    snapshot.fileTime = hooks.fileWriteTime ? hooks.fileWriteTime(path) : 0;
    return false;
  }
  missing[key] = false;
  GameStateSnapshot& snapshot = snapshots[key];
  // The last slot is the store's own value, not the file's: a snapshot the save command left
  // without its copy keeps the one the copy would have had.
  const bool wasUnheld = unheld[key];
  const std::int32_t keptLastSlot = snapshot.screen.lastSlot;
  unheld.erase(key);
  // Its events and pictures go for new ones anyway: the read fills them again.
  kept_.TakeFrom(snapshot, false);
  snapshot.ResetToFresh();

  auto broken = [&] {
    kept_.TakeFrom(snapshots[key], true);
    snapshots[key].ReplaceByFresh();
    // The snapshot no longer holds the file's content: a later peek must not serve it.
    valid[key] = false;
    RenameBrokenSave(path);
    return false;
  };

  SaveBuffer save;
  // Whatever way the read ends, its body buffer serves the next read (a whole body's only
  // up to the whole-body limit: a large load's is not kept for the rest of the run).
  struct ScratchReturn {
    SaveBuffer& save;
    std::vector<std::uint8_t>& scratch;
    std::size_t most;
    ~ScratchReturn() {
      scratch = std::move(save.buffer);
      if (scratch.capacity() > most) scratch = std::vector<std::uint8_t>();
    }
  } scratchReturn{save, readScratch_, static_cast<std::size_t>(kPackedBodyStart) + static_cast<std::size_t>(wholeBodyLimit)};
  SnapshotTexts kept(snapshot, texts != nullptr && !texts->whole ? &texts->variable : nullptr);
  if (texts != nullptr) save.texts = &kept;
  switch (streamed ? streamed->Begin(save) : UnpackSaveImage(std::move(bytes), save, &readScratch_)) {
    case SaveUnpack::kNewerLayout:
      // A layout this program does not know: a peek sees no save (the file stays for a newer
      // program), only a load refuses it and ends the game as an error end.
      if (!load && !replay) return false;
      Report(true,
             UiText("エラー:Tarnel.exeが古いためこのセーブデータは読み込めませんでした。新しいTarnel.exeにしてみてください。"),
             Point(), "");
      World().sceneIndex = -1;
      ++FailedDataFileReads();
      return false;
    case SaveUnpack::kOverrun:
      return false;
    case SaveUnpack::kBroken:
      return broken();
    case SaveUnpack::kReady:
      break;
  }
  // Taken now, while the unpacked body is still in the cache (a streamed body's as it comes).
  const std::uint32_t bodyXor = streamed ? 0 : SaveBodyXor(save);
  std::uint8_t marker = 0;
  if (!save.ReadByte(marker)) return false;
  if (marker != kBodyMarker) return broken();
  if (!CheckSaveOrigin(save, path)) return false;

  // The whole body is read and tested in the snapshot first: the running game changes only
  // once the file has proved whole.
  const std::int32_t sectionsStart = save.position;
  snapshot.ReadSections(save, &kept_);
  save.texts = nullptr;
  if (save.overflow) return broken();
  // A streamed body that does not unpack to its end, or leaves more than a writer does, is
  // broken as the whole one is.
  if (streamed && !streamed->Finish(save)) return broken();
  if (save.size - kUnreadBodyLimit > save.position) return broken();
  if (!save.ReadByte(marker)) return false;
  if (marker != kBodyMarker) return broken();
  if (!(streamed ? streamed->Intact(save) : SaveImageIntact(save, save.position, bodyXor))) return broken();

  if (load) {
    ApplyLoad(save, sectionsStart, snapshot);
    // A save without Variable DB data keeps the game's own: only a game left with no types at
    // all cannot go on. The report is shown although the state is being replaced.
    if (GetVariableDatabase().TypeCount() <= 0) {
      LoopState().StateReloadFlag = false;
      World().sceneIndex = 1;
      Report(true, UiText("マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
             Point(), "");
      World().sceneIndex = -1;
      return false;
    }
  }

  snapshot.variables.owner = &snapshot.screen;
  snapshot.SetSavePresent(1);
  if (wasUnheld) snapshot.screen.lastSlot = keptLastSlot;
  valid[key] = true;
  snapshot.fileTime = hooks.fileWriteTime ? hooks.fileWriteTime(path) : 0;
  snapshot.stamp = stamp;
  if (kept.Over()) {
    // Its texts did not fit beside those held: a peek takes its value and gives the snapshot
    // up; a variable write, which needs all of it, is refused as any store past the budget.
    lastReadOver_ = true;
    unheld[key] = true;
    if (texts->whole) {
      if (!HeldTextsRefuse(0, kept.All())) NoteHeldTextsFreed(kept.All());
      GiveUpSnapshot(key);
    }
  }

  if (replay) {
    World().sceneIndex = 0;
    World().replayPlaying = true;
    World().replayEnded = false;
    LiveReplayStream() = snapshot.replay;
    return true;
  }
  if (load) {
    SetRunningScreenValue(kLastSlotValue, slot);
    // The load command flushed the pending writes first; one a request to quit cut short
    // keeps its snapshot for the end's flush.
    ClearSaveStateCache(true);
  }
  return true;
}

bool SaveStateStore::CheckSaveOrigin(SaveBuffer& save, const std::string& path) {
  std::int16_t length = 0;
  if (!save.ReadInt16(length)) return false;
  // The title is bounded by the bytes there, never by what the length claims.
  if (length < 0 || !save.Fits(length)) {
    save.overflow = 1;
    return false;
  }
  std::string stored(static_cast<std::size_t>(length), '\0');
  save.ReadBytes(stored.data(), length);
  std::string title(stored.c_str());
  if (!save.textIsUtf8 && GetDataServices().codedTextToUtf8) {
    title = GetDataServices().codedTextToUtf8(title, GameLocaleName());
  }
  std::int16_t version = 0;
  if (!save.ReadInt16(version)) return false;
  save.version = static_cast<std::uint16_t>(version);
  const std::string gameTitle = SaveHooks().gameTitle ? SaveHooks().gameTitle() : std::string();
  if (title != gameTitle) {
    const std::string renamed = RenameAway(path, ".anotherGame");
    Report(true, UiText("【セーブエラー】"),
           FormatText(UiText("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します").c_str(),
                      title.c_str()),
           FormatText(UiText("ファイル 「%s」 を削除して下さい").c_str(), renamed.c_str()));
    return false;
  }
  if (save.version > kSaveFormatVersion) {
    const std::string renamed = RenameAway(path, ".anotherGame");
    Report(true, UiText("【セーブエラー】"),
           UiText("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"),
           FormatText(UiText("ファイル 「%s」 を削除して下さい").c_str(), renamed.c_str()));
    return false;
  }
  return true;
}

std::string SaveStateStore::RenameAway(const std::string& path, const std::string& ending) {
  // The file is found under its own name (case-insensitively); the new name is the lower-case
  // path. A rename that keeps failing for another reason ends after a bounded number of names.
  std::string target = SaveKey(path) + ending;
  for (int attempt = 0; attempt < kBrokenRenameTries; ++attempt) {
    if (SaveHooks().renameNoReplace && SaveHooks().renameNoReplace(path, target)) break;
    target += "x";
  }
  return target;
}

void SaveStateStore::RenameBrokenSave(const std::string& path) {
  const std::string renamed = RenameAway(path, ".broken");
  Report(true, UiText("セーブデータが破損しています、.brokenファイルに置き換えました"), renamed, "");
}

bool SaveStateStore::ApplyLoad(SaveBuffer& save, std::int32_t sectionsStart, GameStateSnapshot& snapshot) {
  World().runningContext = nullptr;
  const SaveOutside& hooks = SaveHooks();
  auto step = [&](LoadStep number) {
    if (hooks.loadStep) hooks.loadStep(number);
  };
  const bool testPlay = hooks.testPlay && hooks.testPlay();
  // Nothing plays and no graph of the replaced game stays; the next frame rebuilds the
  // windows, the music and the map (the state-reload flag stops the events at once).
  step(kLoadStopMusic);
  step(kLoadReleaseGraphics);
  LoopState().StateReloadFlag = true;
  MapWorld& world = GetMapWorld();
  world.manager.events.clear();
  world.manager.parallelSlots.clear();
  world.manager.ResetMapManager();
  step(kLoadFonts);

  // The running records take the content of new ones: the screen state (its captures
  // released), the variables, the party, the pictures (their files released) and the DB.
  engine::ScreenState& screen = engine::TheScreenState();
  screen.ReleaseCaptures();
  static_cast<engine::ScreenState&>(screen) = engine::ScreenState();
  {
    // The kinds of the saved list start fresh: a save without the list leaves them so.
    const engine::ScreenState fresh;
    for (std::int32_t kind : engine::kSavedListKinds) screen.SetGameStateValue(kind, fresh.GameStateValue(kind));
  }
  ScreenStateValues* running = GetRunningScreenState();
  VariableStore& variables = GetVariableStore();
  variables = VariableStore();
  engine::ClearPictures(engine::ThePictureList(), true);
  if (testPlay) step(kLoadCommonEvents);
  step(kLoadFrameSkip);
  step(kLoadSoundLists);
  step(kLoadDatabases);

  save.position = sectionsStart;
  save.overflow = 0;
  world.manager.ReadMapStateFromSave(save, true);
  engine::ReadScreenStateFromSave(save, screen);
  variables.owner = running;
  variables.ReadVariablesFromSave(save, true);
  variables.owner = running;
  SavedParty party;
  ReadPartyFromSave(save, party);
  world.player = std::move(party.player);
  world.followers = std::move(party.followers);
  // The pictures are set up again: their files loaded, string pictures measured.
  if (!engine::ReadPictureListFromSave(save, engine::ThePictureList(), true)) save.overflow = 1;
  // The Variable DB read into a new record that keeps the links the database set-up gave. A
  // save without one (written by the variable-writing command alone) leaves the game's own as
  // the set-up just read it; the reader's report of that belongs to the load and is shown,
  // although the state is being replaced.
  Database& variableDb = GetVariableDatabase();
  Database loaded;
  loaded.systemDb = variableDb.systemDb;
  loaded.userDb = variableDb.userDb;
  loaded.variableDb = variableDb.variableDb;
  bool read = false;
  {
    struct ReportsShown {
      bool& reload;
      explicit ReportsShown(bool& flag) : reload(flag) { reload = false; }
      ~ReportsShown() { reload = true; }
    } shown(LoopState().StateReloadFlag);
    read = ReadVariableDatabaseFromSave(save, loaded, true);
  }
  if (read) variableDb = std::move(loaded);
  // The input permissions come back; the key configuration is the screen state's own words.
  CopyScreenStateToInputPermissions(screen);
  // The settings that the running game keeps live (input, pointer, sound corrections) take
  // the loaded values.
  if (running != nullptr) ApplyScreenValuesTo(*running, screen);
  world.manager.pageRefreshRequest = 1;
  step(kLoadTransition);
  step(kLoadFontNames);
  if (!testPlay) step(kLoadWindowTitle);
  ReadReplayStream(LiveReplayStream(), save);
  (void)snapshot;
  return save.overflow == 0;
}

void CopyRunningGameInto(GameStateSnapshot& snapshot) {
  snapshot.variables = GetVariableStore();
  const std::int32_t present = snapshot.SavePresent();
  // Every field copied, the last slot too: the save command sets the running one afterwards,
  // so the snapshot keeps the slot of the save or load before this one.
  snapshot.screen = engine::TheScreenState();
  if (const ScreenStateValues* running = GetRunningScreenState()) CopyScreenValuesFrom(*running, snapshot.screen);
  snapshot.SetSavePresent(present);
  snapshot.map = TheMap();
  snapshot.party.player = ThePlayer();
  snapshot.party.followers = GetMapWorld().followers;
  snapshot.pictures = engine::ThePictureList();
  snapshot.variableDb = GetVariableDatabase();
  snapshot.variables.owner = &snapshot.screen;
}

// The path a slot's name gives below the game folder before the folder's links are
// followed; empty when the name itself could leave the folder.
std::string SaveStateStore::NamedSavePath(std::int32_t slot, const std::string& name) const {
  const std::string fileName = SaveSlotFileName(name, slot);
  if (fileName.empty() || NameMayLeaveFolder(fileName)) return std::string();
  return (SaveHooks().gameFolder ? SaveHooks().gameFolder() : std::string()) + fileName;
}

bool SaveStateStore::SaveGame(std::int32_t slot, const std::string& name) {
  const Busy busy(*this);
  if (World().replayPlaying) return true;
  if (slot == 0 && (name.find(':') != std::string::npos || name.find("..") != std::string::npos)) {
    if (SaveHooks().testPlay && SaveHooks().testPlay()) {
      Report(true,
             UiText("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
             UiText("ゲームフォルダ外部にはファイル出力できません。"), Point());
    }
    return false;
  }
  const std::string path = SavePath(slot, name);
  if (path.empty()) {
    // A name of the folder whose place leads out of it (a link to elsewhere, to a device) can
    // take no save: told as any save that could not be written.
    const std::string named = NamedSavePath(slot, name);
    if (!named.empty()) ReportNotWritten(named, kWriteFromCommand);
    return false;
  }
  const std::string key = SaveKey(path);
  GameStateSnapshot& snapshot = snapshots[key];
  // The snapshot keeps a copy of the running game's texts only while the copy fits the texts'
  // budget beside those held (its own old ones go for it); otherwise the file is written from
  // the running game itself and the next peek reads it back.
  const std::size_t copy = RunningCopyTextBytes();
  const std::size_t all = RecountHeldTexts();
  const std::size_t held = all - std::min(all, SnapshotTextBytes(snapshot));
  if (held <= HeldTextBudget() && copy <= HeldTextBudget() - held) {
    unheld.erase(key);
    CopyRunningGameInto(snapshot);
    // The copy is held from now on.
    RecountHeldTexts();
    // After the copy: the snapshot keeps the slot of the save or load before this one.
    SetRunningScreenValue(kLastSlotValue, slot);
    return WriteSaveFile(kWriteFromCommand, path);
  }
  // What the copy would have given the snapshot beside the file's content: the slot before
  // this save, its save-present flag, and the party's trail and shifts it keeps.
  SavedParty rest;
  rest.parallelMode = snapshot.party.parallelMode;
  rest.steppedThisFrame = snapshot.party.steppedThisFrame;
  rest.trail = std::move(snapshot.party.trail);
  rest.shifts = std::move(snapshot.party.shifts);
  engine::ScreenState screen = engine::TheScreenState();
  if (const ScreenStateValues* running = GetRunningScreenState()) CopyScreenValuesFrom(*running, screen);
  screen.savePresent = snapshot.SavePresent();
  kept_.TakeFrom(snapshot, true);
  snapshot.ResetToFresh();
  snapshot.screen.lastSlot = screen.lastSlot;
  snapshot.SetSavePresent(screen.savePresent);
  unheld[key] = true;
  SetRunningScreenValue(kLastSlotValue, slot);
  const SaveBodySource running{TheMap(),           screen,       GetVariableStore(),         ThePlayer(),
                               GetMapWorld().followers, rest, engine::ThePictureList(), GetVariableDatabase()};
  return WriteSaveFileFrom(kWriteFromCommand, path, running);
}

std::int32_t SaveStateStore::ReadSaveIntVariable(std::int32_t slot, std::int32_t id, const std::string& name) {
  if (slot < 0 || IntIdRefused(id)) return 0;
  const std::string path = SavePath(slot, name);
  const TextsKept texts{false, id};
  if (path.empty() || !ReadSaveFileAt(path, slot, false, false, &texts)) return 0;
  const std::string key = SaveKey(path);
  GameStateSnapshot& snapshot = snapshots[key];
  const std::int32_t value = snapshot.variables.GetVariable(id, &snapshot.variableDb);
  if (lastReadOver_) GiveUpSnapshot(key);
  return value;
}

std::string SaveStateStore::ReadSaveStringVariable(std::int32_t slot, std::int32_t id, const std::string& name) {
  if (slot < 0) return UiText("ERROR -1番目以下のデータを読みに行っています");
  if (StringIdRefused(id)) return std::string();
  const std::string path = SavePath(slot, name);
  const TextsKept texts{false, id};
  if (path.empty() || !ReadSaveFileAt(path, slot, false, false, &texts)) return std::string();
  const std::string key = SaveKey(path);
  GameStateSnapshot& snapshot = snapshots[key];
  std::string value = snapshot.variables.GetStringVariable(id, &snapshot.variableDb);
  if (lastReadOver_) GiveUpSnapshot(key);
  return value;
}

bool SaveStateStore::PrepareVariableWrite(std::int32_t slot, const std::string& name, std::string& path,
                                          std::string& key) {
  path = SavePath(slot, name);
  if (path.empty()) {
    const std::string named = NamedSavePath(slot, name);
    if (!named.empty()) ReportNotWritten(named, kWriteFromCommand);
    return false;
  }
  key = SaveKey(path);
  const bool wasValid = valid[key];
  // The write needs the whole save in the snapshot: one whose texts do not fit beside those
  // held is refused (the budget reported it) and the file stays as it is.
  const TextsKept whole{true, 0};
  ReadSaveFileAt(path, slot, false, false, &whole);
  if (lastReadOver_) return false;
  GameStateSnapshot& snapshot = snapshots[key];
  if (!valid[key]) {
    snapshot.map = MapManager();
    snapshot.ResetToFresh();
  }
  if (!wasValid) {
    SaveOutside& hooks = SaveHooks();
    if (hooks.createFolders) hooks.createFolders(path);
    // Only a missing file is created here: an existing save keeps its bytes until the new
    // image has been written in full.
    if (!hooks.touchFile || !hooks.touchFile(path)) {
      Report(false, UiText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
             path, Point());
    }
    WriteSaveFile(kWriteFromCommand, path);
  }
  return true;
}

void SaveStateStore::WriteSaveIntVariable(std::int32_t slot, std::int32_t id, std::int32_t value,
                                          const std::string& name) {
  if (slot < 0 || IntIdRefused(id)) return;
  std::string path, key;
  {
    const Busy busy(*this);
    if (!PrepareVariableWrite(slot, name, path, key)) return;
  }
  // Other saves' snapshots that only copy their files may give way to this value; this one
  // stays.
  const InUse inUse(*this, key);
  GameStateSnapshot& snapshot = snapshots[key];
  // A text (or a record) the texts' budget refuses is not stored: nothing is left to write.
  const std::uint64_t refusals = HeldTextRefusals();
  snapshot.variables.SetVariable(id, value, &snapshot.variableDb);
  if (HeldTextRefusals() != refusals) return;
  snapshot.SetSavePresent(1);
  MarkSaveWritePending(path);
  missing[key] = false;
  valid[key] = true;
}

void SaveStateStore::WriteSaveStringVariable(std::int32_t slot, std::int32_t id, const std::string& value,
                                             const std::string& name) {
  if (slot < 0 || StringIdRefused(id)) return;
  std::string path, key;
  {
    const Busy busy(*this);
    if (!PrepareVariableWrite(slot, name, path, key)) return;
  }
  // Other saves' snapshots that only copy their files may give way to this value; this one
  // stays.
  const InUse inUse(*this, key);
  GameStateSnapshot& snapshot = snapshots[key];
  // A text (or a record) the texts' budget refuses is not stored: nothing is left to write.
  const std::uint64_t refusals = HeldTextRefusals();
  snapshot.variables.SetStringVariable(id, &snapshot.variableDb, value);
  if (HeldTextRefusals() != refusals) return;
  snapshot.SetSavePresent(1);
  MarkSaveWritePending(path);
  missing[key] = false;
  valid[key] = true;
}

void SaveStateStore::FlushPendingSaveWrites() {
  const Busy busy(*this);
  const std::map<std::string, std::int32_t> marks = pending;
  for (const auto& [path, mark] : marks) {
    if (mark == 1) WriteSaveFile(kWriteFromFlush, path);
  }
  // A write a request to quit cut short stays marked for the end's flush.
  std::erase_if(pending, [](const auto& entry) { return entry.second != 1; });
}

}  // namespace engine::save
