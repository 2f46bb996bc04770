// Command 270: the party's six members (the player and the five followers) set, inserted,
// removed and cleared by graphic name, compacted, saved and restored with their overlays,
// gathered on the player, and the party-wide display and following switches.
#include <array>
#include <string>
#include <vector>

#include "engine/data/DataServices.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/MapCommandAccess.h"
#include "engine/event/commands/MapCommands.h"

namespace {

using datacmd::Arg;

constexpr std::int32_t kMembers = 6;

// The party as a saved pair of lists (the screen state's copy travels with saves).
struct SavedParty {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> overlays;
};
// Both lists are empty until the first save, which the restore reads as a party without graphics.
SavedParty& Saved() {
  static SavedParty saved;
  return saved;
}

// Members are numbered from 1 here and from 0 in PartyMember. The result is null when there is no
// character access, so callers test it.
GameCharacterAccess* Member(std::int32_t n) {
  MapCharacterAccess* characters = GetMapCharacterAccess();
  return characters ? characters->PartyMember(n - 1) : nullptr;
}

void SetName(GameCharacterAccess& member, const std::string& name) {
  if (MapCharacterAccess* characters = GetMapCharacterAccess()) {
    characters->SetCharacterGraphic(member, name);
  }
}

void Assign(GameCharacterAccess& member, const std::string& name,
            const std::vector<std::string>& overlays) {
  MapCommandAccess& map = GetMapCommandAccess();
  SetName(member, name);
  // All overlays are cleared first, so none of the old ones remain in slots the new list does not
  // reach. Slots count from 1: overlays[0] goes into slot 1.
  map.SetOverlayName(member, "", -1);
  for (std::size_t slot = 0; slot < overlays.size(); ++slot) {
    map.SetOverlayName(member, overlays[slot], static_cast<std::int32_t>(slot + 1));
  }
}

void Clear(GameCharacterAccess& member) { Assign(member, "", {}); }

void CopyMember(std::int32_t from, std::int32_t to) {
  GameCharacterAccess* source = Member(from);
  GameCharacterAccess* target = Member(to);
  if (!source || !target) return;
  Assign(*target, source->GraphicName(), GetMapCommandAccess().OverlayNames(*source));
}

// The three-byte codes become backslashes first and pairs of backslashes are folded after that, so
// two codes in a row end as a single backslash. Each search resumes behind the last replacement,
// which keeps a result from being folded again: four backslashes become two.
std::string UnescapedName(std::string name) {
  const std::string code("\x01\x02\x01", 3);
  for (std::size_t at = name.find(code); at != std::string::npos; at = name.find(code, at + 1)) {
    name.replace(at, code.size(), "\\");
  }
  for (std::size_t at = name.find("\\\\"); at != std::string::npos; at = name.find("\\\\", at + 1)) {
    name.replace(at, 2, "\\");
  }
  return name;
}

std::string NameOperand(EventContext& context, const EventCommand& command, std::int32_t word) {
  if (!(word & 0x100)) return UnescapedName(datacmd::StringArg(command, 0));
  std::string name = GetArgumentString(context, Arg(command, 3));
  // This text in place of a string makes the argument count as a number, whose digits become the
  // name: 12 gives "12".
  if (name == "<<ERROR>>") name = std::to_string(GetArgumentValue(context, Arg(command, 3)));
  return UnescapedName(name);
}

// Clears each match where it stands, without closing the gap. A matching member loses only its
// graphic name; its overlays go only where they match as well.
void RemoveByName(const std::string& name) {
  MapCommandAccess& map = GetMapCommandAccess();
  for (std::int32_t n = 1; n <= kMembers; ++n) {
    GameCharacterAccess* member = Member(n);
    if (!member) continue;
    if (member->GraphicName() == name) SetName(*member, "");
    for (std::size_t slot = 0; slot < map.OverlayNames(*member).size(); ++slot) {
      if (map.OverlayNames(*member)[slot] == name) {
        map.SetOverlayName(*member, "", static_cast<std::int32_t>(slot + 1));
      }
    }
  }
}

// Moves the named members forward in their order, with next as the first place not yet filled. For
// A, empty, B: A stays, the empty place is skipped, B is copied to place 2 and place 3 is cleared.
// Only the graphic name decides whether a place is empty.
void Compact() {
  std::int32_t next = 1;
  for (std::int32_t n = 1; n <= kMembers; ++n) {
    GameCharacterAccess* member = Member(n);
    if (!member || member->GraphicName().empty()) continue;
    if (n != next) {
      CopyMember(n, next);
      Clear(*member);
    }
    ++next;
  }
}

void PartyOperation(std::int32_t kind) {
  MapCommandAccess& map = GetMapCommandAccess();
  SavedParty& saved = Saved();
  switch (kind) {
    case 0:
      Compact();
      break;
    case 1:
      for (std::int32_t n = 1; n <= kMembers; ++n) {
        if (GameCharacterAccess* member = Member(n)) Clear(*member);
      }
      break;
    case 2:
      map.GatherPartyFollowers();
      break;
    case 3:
    case 4:
      map.SetTrailPause(kind == 3);
      break;
    case 5:
    case 6:
      for (std::int32_t n = 1; n <= kMembers; ++n) {
        if (GameCharacterAccess* member = Member(n)) map.SetOpacity(*member, kind == 5 ? 0 : 255);
      }
      break;
    case 7:
      // Both lists are filled with empty entries first, so a member that cannot be reached is
      // saved as empty and the indexes still match the member numbers.
      saved.names.assign(kMembers, "");
      saved.overlays.assign(kMembers, {});
      for (std::int32_t n = 1; n <= kMembers; ++n) {
        GameCharacterAccess* member = Member(n);
        if (!member) continue;
        saved.names[static_cast<std::size_t>(n - 1)] = member->GraphicName();
        saved.overlays[static_cast<std::size_t>(n - 1)] = map.OverlayNames(*member);
      }
      break;
    case 8:
      for (std::int32_t n = 1; n <= kMembers; ++n) {
        GameCharacterAccess* member = Member(n);
        if (!member) continue;
        const std::size_t i = static_cast<std::size_t>(n - 1);
        // A member without a saved entry is cleared, so a restore before any save empties the
        // party.
        if (i < saved.names.size()) {
          Assign(*member, saved.names[i], i < saved.overlays.size() ? saved.overlays[i] : std::vector<std::string>());
        } else {
          Clear(*member);
        }
      }
      break;
    case 9:
    case 10:
      map.SetPartyFollowing(kind == 9);
      break;
    default:
      break;
  }
}

// Reports a number outside 1 to 6 as a data error; the caller then leaves the members as they are.
bool MemberNumberValid(std::int32_t n) {
  if (n < 1) {
    ReportDataError(UiText("キャラ操作エラー：「0」人目以下の値が指定されました"),
                    UiText("この指定は「1」人目以上でなければなりません"), ProcessingPoint());
    return false;
  }
  if (n > kMembers) {
    ReportDataError(UiText("キャラ操作エラー：「7」人目以上の値が指定されました"),
                    UiText("この指定は「6」人目以下でなければなりません"), ProcessingPoint());
    return false;
  }
  return true;
}

}  // namespace

void ForgetSavedParty() { Saved() = SavedParty(); }

bool RunPartyCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t word = Arg(command, 1);
  const std::int32_t operation = word & 15;
  MapCommandAccess& map = GetMapCommandAccess();
  // This runs before the operation is looked at, so even a rejected member number or an unknown
  // operation refreshes the shadows.
  map.RefreshFollowerShadows();
  if (operation == 4) {
    // The kind sits in the four bits above the operation: 0x74 is operation 4 with kind 7, the
    // save.
    PartyOperation((word >> 4) & 15);
    return true;
  }
  if (operation > 4) return true;
  std::int32_t p = 0;
  if (operation <= 2) {
    p = GetArgumentValue(context, Arg(command, 2));
    if (!MemberNumberValid(p)) return true;
  }
  const std::string name = operation == 0 ? std::string() : NameOperand(context, command, word);
  switch (operation) {
    case 0:
      if (GameCharacterAccess* member = Member(p)) Clear(*member);
      break;
    case 1:
      // Copying starts at the back so that no member is overwritten before it has moved on: for p
      // = 3 it goes 5 to 6, 4 to 5, 3 to 4. The former sixth member drops out, and for p = 6
      // nothing is copied.
      for (std::int32_t j = kMembers - 1; j >= p; --j) CopyMember(j, j + 1);
      if (GameCharacterAccess* member = Member(p)) Assign(*member, name, {});
      break;
    case 2:
      if (GameCharacterAccess* member = Member(p)) Assign(*member, name, {});
      break;
    case 3:
      RemoveByName(name);
      break;
  }
  return true;
}
