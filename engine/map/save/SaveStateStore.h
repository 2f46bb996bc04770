// The save-state store: one snapshot per save path with its valid and missing flags, the
// deferred writes of one-variable changes, and the two ends of the save file (WriteSaveFile,
// ReadSaveFile). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/map/save/GameStateSnapshot.h"
#include "engine/map/save/SaveStream.h"

namespace engine::save {

// A file replaced by a save written in pieces: a new file beside the old one that takes its
// place at Commit, once written and on the disk. Dropped without Commit, it leaves the old
// file as it was.
class SaveFileWriter : public SaveImageFile {
 public:
  // False when the new file could not be put in place (the old one stays).
  virtual bool Commit() = 0;
  // Whether a write, the sync or the rename failed for want of room on the disk (a full disk
  // or a quota reached).
  virtual bool LackedRoom() const { return false; }
};

// How a save's write ended.
enum class SaveWriteResult { kWritten, kFailed, kNoRoom };

// What the store does outside itself; tests replace the pieces they watch.
struct SaveOutside {
  // The game folder with its trailing separator ("" : the current folder).
  std::function<std::string()> gameFolder;
  // Whether the file name (below the game folder) stays inside it, links followed.
  std::function<bool(const std::string& path)> pathStaysInGameFolder;
  std::function<bool(const std::string& path, std::vector<std::uint8_t>& out)> readFile;
  // The file opened to be read in pieces (a save whose body passes the whole-body limit is
  // unpacked as it is read); null when it cannot be opened, or no such reader is given: the
  // file is then read whole through readFile.
  std::function<std::unique_ptr<SaveImageSource>(const std::string& path)> openFileReader;
  // Replaces the file whole: a new file that takes the old one's place once written, so a
  // failure keeps the old save.
  std::function<SaveWriteResult(const std::string& path, std::span<const std::uint8_t> bytes)> writeFile;
  // The same replacement for a save written in pieces; null when the file cannot be made.
  std::function<std::unique_ptr<SaveFileWriter>(const std::string& path)> openFileWriter;
  // Whether the program was asked to end and its end has not begun: a save written in pieces
  // stops between them and leaves the old file (a pending write stays pending, for the end).
  std::function<bool()> quitRequested;
  // Creates the file empty when it does not exist; false when it cannot be made.
  std::function<bool(const std::string& path)> touchFile;
  // Creates the missing folders of a path below the game folder.
  std::function<void(const std::string& path)> createFolders;
  // Last-write time (0 for a missing file) and size (-1 missing) of a file.
  std::function<std::uint64_t(const std::string& path)> fileWriteTime;
  std::function<std::int64_t(const std::string& path)> fileSize;
  // Free bytes for the caller on the volume the file at path goes to (Save/ may be a mount
  // of its own).
  std::function<std::uint64_t(const std::string& path)> freeBytes;
  // Renames a file; false when the target exists already (it is never replaced).
  std::function<bool(const std::string& from, const std::string& to)> renameNoReplace;
  // The millisecond tick count and the play-time clock's second mark.
  std::function<std::uint32_t()> tickCount;
  std::function<std::int32_t()> secondMark;
  std::function<std::string()> gameTitle;
  // ReportError with its flush flag and three texts, and the processing point.
  std::function<void(bool flush, const std::string& message, const std::string& detail,
                     const std::string& third)>
      reportError;
  std::function<std::string()> processingPoint;
  std::function<bool()> testPlay;
  // The steps of a load that belong to other subsystems, by their number in the load's order
  // (LoadStep). Null: nothing to do.
  std::function<void(int step)> loadStep;
};

// The load's steps that the store asks of the running game's other subsystems, numbered by
// their place in the order of a load.
enum LoadStep : int {
  kLoadStopMusic = 1,         // the BGM and BGS stop at once
  kLoadReleaseGraphics = 2,   // graphics cache and every graph released, transition screens anew
  kLoadFonts = 5,             // game fonts set up, font cache emptied, icons loaded again
  kLoadCommonEvents = 7,      // test play only: CommonEvent.dat read again
  kLoadFrameSkip = 8,         // the frame-skip level of the fresh screen state applied
  kLoadSoundLists = 9,        // the sound manager's per-frame lists emptied
  kLoadDatabases = 10,        // the System and User DB read again, the name maps built
  kLoadTransition = 15,       // the saved transition choice applied
  kLoadFontNames = 16,        // the saved font requests asked again
  kLoadWindowTitle = 17,      // outside test play: the title bar rebuilt on the next frame
};

SaveOutside& SaveHooks();
// Back to the running engine's services and files (the store starts connected).
void ConnectSaveOutside();
void ConnectSaveOutside(SaveOutside& hooks);

// The save text of the third report line that mode 2 (the end-of-frame flush) gives.
inline constexpr int kWriteFromCommand = 1;
inline constexpr int kWriteFromFlush = 2;

class SaveStateStore {
 public:
  std::map<std::string, GameStateSnapshot> snapshots;
  std::map<std::string, bool> valid;
  std::map<std::string, bool> missing;
  std::string readingPath;
  std::map<std::string, std::int32_t> pending;
  // Keys whose snapshot holds no copy of the file's content although the file is valid: the
  // save command wrote it from the running game, or a peek read it whose texts did not fit
  // the texts' budget beside those held. The next peek reads the file.
  std::map<std::string, bool> unheld;
  // Bodies up to this size are built whole in memory and written at once; larger ones are
  // written to the file in pieces as they are made.
  std::int32_t wholeBodyLimit = kWholeBodyLimit;
  static constexpr std::int32_t kWholeBodyLimit = 8 << 20;

  SaveStateStore() { ClearSaveStateCache(); }

  // Every snapshot dropped (their records kept for the next read to fill); with keepPending,
  // those whose write is still pending stay.
  void ClearSaveStateCache(bool keepPending = false);
  // The kept records given back too (a new game).
  void ReleaseKeptRecords() { kept_ = SnapshotStorage(); }
  GameStateSnapshot& Snapshot(const std::string& key) { return snapshots[key]; }

  // The path of a save: the game folder and the slot's file name; empty when the name could
  // leave the game folder.
  std::string SavePath(std::int32_t slot, const std::string& name) const;

  bool WriteSaveFile(int mode, const std::string& path);
  // The same with the body's sections from their owners (the running game's, for a save
  // that leaves no copy in the snapshot).
  bool WriteSaveFileFrom(int mode, const std::string& path, const SaveBodySource& source);
  bool ReadSaveFile(std::int32_t slot, bool load, bool replay, const std::string& name);

  bool SaveGame(std::int32_t slot, const std::string& name);
  std::int32_t ReadSaveIntVariable(std::int32_t slot, std::int32_t id, const std::string& name);
  std::string ReadSaveStringVariable(std::int32_t slot, std::int32_t id, const std::string& name);
  void WriteSaveIntVariable(std::int32_t slot, std::int32_t id, std::int32_t value,
                            const std::string& name);
  void WriteSaveStringVariable(std::int32_t slot, std::int32_t id, const std::string& value,
                               const std::string& name);
  void MarkSaveWritePending(const std::string& path) { pending[path] = 1; }
  void ClearSaveWritePending(const std::string& path) { pending[path] = 0; }
  void FlushPendingSaveWrites();
  // The snapshots that only copy their files (no write of theirs pending) give their texts up,
  // for a store of the running game the texts' budget would refuse otherwise; never while the
  // store itself works on a snapshot. False when none could.
  bool GiveUpCopiedSnapshots();

 private:
  std::string NamedSavePath(std::int32_t slot, const std::string& name) const;
  bool PendingFor(const std::string& key) const;
  // What a read of a save for the store keeps of its texts (a load or a replay keeps all).
  struct TextsKept {
    // A peek: the texts that fit the budget's room, and always the text of this variable;
    // past the room the snapshot is given up once the value is read (unheld). A variable
    // write: all of them, or the read is refused with the budget's report (unheld too).
    bool whole = false;
    std::int32_t variable = 0;
  };
  bool ReadSaveFileAt(const std::string& path, std::int32_t slot, bool load, bool replay,
                      const TextsKept* texts = nullptr);
  // A peek's snapshot that did not fit is given up (its last slot and save-present flag kept).
  void GiveUpSnapshot(const std::string& key);

  // Set while an operation of the store works on its snapshots (none gives way), or stores a
  // value in one (that one does not).
  int busy_ = 0;
  const std::string* inUse_ = nullptr;
  struct InUse {
    InUse(SaveStateStore& store, const std::string& key) : store_(store) { store_.inUse_ = &key; }
    ~InUse() { store_.inUse_ = nullptr; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;
    SaveStateStore& store_;
  };
  struct Busy {
    explicit Busy(SaveStateStore& store) : store_(store) { ++store_.busy_; }
    ~Busy() { --store_.busy_; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    SaveStateStore& store_;
  };
  bool CheckSaveOrigin(SaveBuffer& save, const std::string& path);
  void RenameBrokenSave(const std::string& path);
  bool WriteStreamed(int mode, const std::string& path, const SaveBodySource& source, const std::string& title,
                     std::int32_t bodyEnd);
  void ReportNotWritten(const std::string& path, int mode);
  void ReportNoRoom(const std::string& path, int mode);
  std::string RenameAway(const std::string& path, const std::string& ending);
  bool ApplyLoad(SaveBuffer& save, std::int32_t bodyStart, GameStateSnapshot& snapshot);
  bool PrepareVariableWrite(std::int32_t slot, const std::string& name, std::string& path,
                            std::string& key);

  // Body and image buffers of the last write, reused by the next one.
  std::vector<std::uint8_t> bodyScratch_;
  std::vector<std::uint8_t> imageScratch_;
  // The body size of the last write: the room the next write tries first.
  std::int32_t lastBodySize_ = 0;
  // The unpacked body of the last read, reused by the next one.
  std::vector<std::uint8_t> readScratch_;
  // The records of snapshots made fresh or dropped, filled by the next read.
  SnapshotStorage kept_;
  // The last read met more texts than the budget had room for (TextsKept).
  bool lastReadOver_ = false;
};

// The store of the running game (replaced by a fresh one at every new game).
SaveStateStore& GetSaveStateStore();
void RenewSaveStateStore();
// The data services that let the texts' budget count the store's snapshots and have them give
// way (done when the store is made; again after the services were reset).
void ConnectSavedTextsToBudget();

// The running game's state copied into a snapshot (the save command's copy).
void CopyRunningGameInto(GameStateSnapshot& snapshot);

// The texts a snapshot holds, as the texts' budget counts them: its variables, its Variable
// DB and its pictures' texts.
std::size_t SnapshotTextBytes(const GameStateSnapshot& snapshot);

}  // namespace engine::save
