// Commands 250, 251 and 252: the script's direct access to the three databases (cells with
// an operator, record resets, names and counts), their CSV files, and the insertion, removal
// and copy of Variable DB records.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/text/TextUtil.h"
#include "engine/data/DataServices.h"
#include "engine/data/Database.h"
#include "engine/data/TextBudget.h"
#include "engine/data/VariableStore.h"
#include "engine/data/csv/DatabaseCsv.h"
#include "engine/event/EventContext.h"
#include "engine/event/EventRun.h"
#include "engine/event/CommonEventCompiler.h"
#include "engine/event/TextCodes.h"
#include "engine/event/TextExpansion.h"
#include "engine/event/VariableArithmetic.h"
#include "engine/core/Paths.h"
#include "engine/event/commands/CommandArgs.h"
#include "engine/event/commands/DataCommands.h"
#include "engine/event/commands/GameFolderFiles.h"

using datacmd::Arg;
using datacmd::StringArg;

namespace {

// These bits sit above the four 4-bit groups of the control argument: source or destination kind,
// operator, selector and mode, from the lowest up. For example 0x11210 means kind 0, operator 1,
// selector 2, mode 1, and the type given by name.
constexpr std::int32_t kTypeByName = 0x10000;
constexpr std::int32_t kDataByName = 0x20000;
constexpr std::int32_t kFieldByName = 0x40000;

bool TestPlay() { return GetDataServices().isTestPlay(); }

std::int32_t CellBase(std::int32_t selector) {
  switch (selector) {
    case kSelectVariableDb: return 1100000000;
    case kSelectSystemDb: return 1300000000;
    default: return 1000000000;
  }
}

// The cell ID of the scheme; numbers beyond its ranges wrap as 32-bit arithmetic does.
std::int32_t CellId(std::int32_t selector, std::int32_t type, std::int32_t data, std::int32_t field) {
  // Type 3, data 12, field 5 of the Variable DB gives 1100000000 + 3000000 + 1200 + 5 =
  // 1103001205. A field of 100 or more would run into the next record, and a data number of 10000
  // or more into the next type. The sum is unsigned because signed overflow is undefined.
  const std::uint32_t id = static_cast<std::uint32_t>(CellBase(selector)) +
                           static_cast<std::uint32_t>(type) * 1000000u + static_cast<std::uint32_t>(data) * 100u +
                           static_cast<std::uint32_t>(field);
  return static_cast<std::int32_t>(id);
}

// The operators of number cells, wrapping in 32 bits; false for 8-15, which write nothing.
bool ApplyOperator(std::int32_t op, std::int32_t x, std::int32_t v, std::int32_t& out) {
  // Here x is the present value and v the operand. A zero divisor is replaced by 1 for both
  // division and remainder; 6 keeps the larger value and 7 the smaller.
  switch (op) {
    case 0: out = v; return true;
    case 1: out = WrapAdd(x, v); return true;
    case 2: out = WrapSub(x, v); return true;
    case 3: out = WrapMul(x, v); return true;
    case 4: out = SafeDiv(x, v == 0 ? 1 : v); return true;
    case 5: out = SafeRem(x, v == 0 ? 1 : v); return true;
    case 6: out = x > v ? x : v; return true;
    case 7: out = x < v ? x : v; return true;
    default: return false;
  }
}

void WriteNumber(EventContext& context, std::int32_t target, std::int32_t op, std::int32_t x, std::int32_t v) {
  std::int32_t value = 0;
  if (ApplyOperator(op, x, v, value)) SetVariableFromContext(context, target, value);
}

void WriteText(EventContext& context, std::int32_t target, std::int32_t op, const std::string& text) {
  // Text knows just two operators, replace (0) and append (1); with other values the target keeps
  // its text.
  if (op == 0) {
    SetStringVariableFromContext(context, target, text);
  } else if (op == 1) {
    SetStringVariableFromContext(context, target, GetArgumentString(context, target) + text);
  }
}

std::string Decimal(std::int32_t value) { return IntToTextRing(value); }

// A selector that names no database: the command does nothing but say so.
void ReportBadSelector() {
  // No key of the UI text table: the text stands as written in either language.
  ReportDataError("DB操作：データベース指定がおかしいです", ProcessingPoint(), "");
}

// The numbers of the command and which of them came from names.
struct Operands {
  std::int32_t type = 0;
  std::int32_t data = 0;
  std::int32_t field = 0;
  // The three flags let a read that asks for a name answer with the number instead, when the
  // command itself supplied the name.
  bool typeNamed = false;
  bool dataNamed = false;
  bool fieldNamed = false;
};

// The entry of a name in the map of a type; false when the type has no map or the map
// lacks the name.
bool LookUpName(const std::vector<std::map<std::string, std::int32_t>>& maps, std::int32_t type,
                const std::string& name, std::int32_t& out) {
  if (type < 0 || static_cast<std::size_t>(type) >= maps.size()) return false;
  const auto& map = maps[static_cast<std::size_t>(type)];
  const auto found = map.find(name);
  if (found == map.end()) return false;
  out = found->second;
  return true;
}

// Names replace the numbers when a name bit is set and the command carries four texts.
// False after a report of a missing name (the command ends).
bool ResolveNames(const EventCommand& command, std::int32_t selector, std::int32_t control,
                  bool withField, Operands& o) {
  // Commands 251 and 252 pass withField as false, which masks the field bit out, so a set bit has
  // no effect there.
  const std::int32_t bits = control & (kTypeByName | kDataByName | (withField ? kFieldByName : 0));
  // With fewer than four texts the name bits are ignored and the numbers from the arguments stay
  // in force.
  if (bits == 0 || command.stringArgs.size() < 4) return true;
  // The selector is used as an index without a check, so callers must have ruled out values that
  // name no database before they come here.
  const DatabaseNameMapSet& maps = DatabaseNameMaps[static_cast<std::size_t>(selector)];
  // The type has to be resolved first, because the data and field names are looked up in the maps
  // of o.type, which this step may just have replaced.
  if (bits & kTypeByName) {
    const std::string& name = command.stringArgs[1];
    const auto found = maps.typeNames.find(name);
    if (found == maps.typeNames.end()) {
      ReportDataError(UiText("【DB操作】 以下のタイプ名は存在しません"), name, ProcessingPoint());
      return false;
    }
    o.type = found->second;
    o.typeNamed = true;
  }
  if (bits & kDataByName) {
    const std::string& name = command.stringArgs[2];
    if (!LookUpName(maps.dataNames, o.type, name, o.data)) {
      ReportDataError(FormatText(UiText("【DB操作】 タイプ%d  には以下のデータ名は存在しません").c_str(), o.type),
                      name, ProcessingPoint());
      return false;
    }
    o.dataNamed = true;
  }
  if (bits & kFieldByName) {
    const std::string& name = command.stringArgs[3];
    if (!LookUpName(maps.fieldNames, o.type, name, o.field)) {
      ReportDataError(
          FormatText(UiText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません").c_str(), o.type, o.data),
          name, ProcessingPoint());
      return false;
    }
    o.fieldNamed = true;
  }
  return true;
}

void ReportNegativeType(std::int32_t type) {
  ReportDataError(UiText("DB操作：タイプ番号がマイナスです！"), Decimal(type), ProcessingPoint());
}
void ReportNegativeData(std::int32_t data) {
  ReportDataError(FormatText(UiText("DB操作：データ番号がマイナスです！ => データ %d").c_str(), data),
                  ProcessingPoint(), "");
}

// The type and data numbers of a command over whole records (arguments 1 and 2).
Operands TypeAndDataOperands(EventContext& context, const EventCommand& command) {
  Operands o;
  o.type = GetArgumentValue(context, Arg(command, 1));
  o.data = GetArgumentValue(context, Arg(command, 2));
  return o;
}

// Reports a negative type or data number; whether the command goes on is the caller's choice.
void ReportNegativeTypeOrData(const Operands& o) {
  // Both checks run, so one call can give two reports. Nothing is returned, so callers must test
  // the signs again before they use the numbers.
  if (o.type < 0) ReportDataError(UiText("DB操作：タイプ番号がマイナスです！"), ProcessingPoint(), "");
  if (o.data < 0) ReportNegativeData(o.data);
}

// Reset forms of a write: the whole type, or one record, of the Variable DB.
void ResetRecords(const Operands& o) {
  Database& db = GetVariableDatabase();
  // The data number is tested first, so when both data and field are -2 the whole type is reset,
  // not one record.
  if (o.data == -2) {
    const auto& counts = VariableDatabaseStartTables.dataCounts;
    // The type must exist both in the start tables, which supply the count, and in the live
    // database, whose records are rewritten.
    if (o.type < 0 || static_cast<std::size_t>(o.type) >= counts.size() || o.type >= db.TypeCount()) {
      // A type the loaded tables do not hold has no counts to go back to.
      ReportDataError(FormatText(UiText("DB初期化:初期化しようとしたタイプ番号%dがありません").c_str(), o.type),
                      ProcessingPoint(), "");
      return;
    }
    const std::int32_t count = counts[static_cast<std::size_t>(o.type)];
    db.SetDatabaseDataCount(o.type, count);
    // The count is read back, so the loop covers the records that really exist after the change,
    // even if that differs from the count asked for.
    const std::int32_t now = db.GetDatabaseDataCount(o.type);
    for (std::int32_t d = 0; d < now; ++d) InitVariableDatabaseData(o.type, d);
    if (TestPlay()) {
      // The watch covers 100 cell IDs per record: type 3 with 5 records gives 1103000000 to
      // 1103000499.
      const std::int32_t first = CellId(kSelectVariableDb, o.type, 0, 0);
      LogValWatch(first, first + count * 100 - 1, nullptr);
    }
  } else if (o.field == -2) {
    InitVariableDatabaseData(o.type, o.data);
    if (TestPlay()) {
      const std::int32_t first = CellId(kSelectVariableDb, o.type, o.data, 0);
      LogValWatch(first, first + 99, nullptr);
    }
  }
}

void RunCellWrite(EventContext& context, std::int32_t selector, std::int32_t control, const Operands& o) {
  const EventCommand& command = datacmd::Current(context);
  // The raw arguments are tested, because a name may already have replaced the numbers in o. This
  // comes before the selector check, and ResetRecords works on the Variable DB whatever the
  // selector is.
  if (Arg(command, 2) == -2 || Arg(command, 3) == -2) {
    ResetRecords(o);
    return;
  }
  if (selector > 2) {
    ReportBadSelector();
    return;
  }
  // A negative type or data number is reported but does not end the command yet, so a command with
  // all three numbers negative gives three reports. The return for these two follows after the
  // field check, before a cell ID is built from them.
  if (o.type < 0) ReportNegativeType(o.type);
  if (o.data < 0) ReportNegativeData(o.data);
  if (o.field < 0) {
    ReportDataError(UiText("DB操作：内容番号がマイナスです！"), Decimal(o.field), ProcessingPoint());
    return;
  }
  if (o.type < 0 || o.data < 0) return;

  const std::int32_t cell = CellId(selector, o.type, o.data, o.field);
  // The cell's own kind decides which sources are accepted: number cells take numbers and text
  // cells take text, with no conversion. A mismatch is reported and the cell is left alone.
  const bool numberCell = IsNumericSlot(cell);
  const std::int32_t op = (control >> 4) & 0xF;
  const std::int32_t operand = Arg(command, 5);
  const std::string point = ProcessingPoint();
  switch (control & 0xF) {
    // Kind 0 takes the operand itself as the source. The cell's present value is read as well,
    // since operators such as add or maximum combine the two.
    case 0:
      if (numberCell) {
        if (!IsNumericSlot(operand)) {
          ReportDataError(UiText("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), point, "");
          return;
        }
        WriteNumber(context, cell, op, GetArgumentValue(context, cell), GetArgumentValue(context, operand));
      } else {
        if (IsNumericSlot(operand)) {
          ReportDataError(UiText("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), point,
                          Decimal(cell));
          return;
        }
        WriteText(context, cell, op, GetArgumentString(context, operand));
      }
      return;
    case 1: {
      // Kind 1 goes one step further: the operand's value is itself the reference to read from. If
      // the operand yields 1103001205, the source is that cell, so the kind check looks at p and
      // not at the operand.
      const std::int32_t p = GetArgumentValue(context, operand);
      if (numberCell) {
        if (!IsNumericSlot(p)) {
          ReportDataError(UiText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                          FormatText(UiText("代入先 %d").c_str(), cell), point);
          return;
        }
        WriteNumber(context, cell, op, GetArgumentValue(context, cell), GetArgumentValue(context, p));
      } else {
        if (IsNumericSlot(p)) {
          ReportDataError(UiText("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), point, "");
          return;
        }
        WriteText(context, cell, op, GetArgumentString(context, p));
      }
      return;
    }
    // Kind 2 stores the command's first text, with its codes expanded at the moment of writing, so
    // it suits text cells alone.
    case 2:
      if (numberCell) {
        ReportDataError(UiText("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), point, "");
        return;
      }
      WriteText(context, cell, op, ExpandForContext(context, StringArg(command, 0)));
      return;
    default:
      return;
  }
}

// "\d[n]" in a field name becomes the field number plus n.
std::string FillFieldNumbers(std::string name, std::int32_t fieldValue) {
  // Each pass removes one marker and searches again from the start. With a field value of 10,
  // "Item\d[2]" becomes "Item12". A marker without a closing bracket loses its "\d" and keeps the
  // "[", which is enough to stop it from matching again. The sum is made in 64 bits so that it
  // can't overflow.
  for (std::size_t p = name.find("\\d["); p != std::string::npos; p = name.find("\\d[")) {
    const std::size_t close = name.find(']', p);
    if (close == std::string::npos) {
      name.erase(p, 2);
      continue;
    }
    const std::int32_t n = ReadLeadingInteger(name, p + 3);
    name.replace(p, close - p + 1, std::to_string(static_cast<std::int64_t>(fieldValue) + n));
  }
  return name;
}

void RunCellRead(EventContext& context, std::int32_t selector, std::int32_t control, const Operands& o) {
  const EventCommand& command = datacmd::Current(context);
  std::int32_t dest = Arg(command, 5);
  // With kind 1 the argument holds a reference to the destination, not the destination itself;
  // this must be settled before the kind checks on dest below.
  if ((control & 0xF) == 1) dest = GetArgumentValue(context, dest);
  const std::int32_t op = (control >> 4) & 0xF;
  Database* db = DatabaseBySelector(selector);
  if (!db) {
    ReportBadSelector();
    return;
  }
  // The special values -3 and -1 are looked for in the raw arguments, because o may hold numbers
  // that came from names.
  const std::int32_t a2 = Arg(command, 2);
  const std::int32_t a3 = Arg(command, 3);
  const std::string point = ProcessingPoint();

  if (a2 == -3 || a3 == -3) {
    // Type (both -3), data (field -3) or field (data -3) name, or its number when it was named.
    const int form = (a2 == -3 && a3 == -3) ? 0 : (a3 == -3 ? 1 : 2);
    // Asking for the name of something that was given by name would return what the command
    // already has, so its number is written instead. For example, field -3 with a named data
    // record writes that record's number, which needs a number destination.
    const bool named = form == 0 ? o.typeNamed : (form == 1 ? o.dataNamed : o.fieldNamed);
    if (named) {
      if (!IsNumericSlot(dest)) {
        ReportDataError(UiText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), point, "");
        return;
      }
      const std::int32_t number = form == 0 ? o.type : (form == 1 ? o.data : o.field);
      WriteNumber(context, dest, op, GetArgumentValue(context, dest), number);
      return;
    }
    // The order must match form: type, data, field.
    static const char* const kRefusals[] = {
        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)",
        "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)",
    };
    if (IsNumericSlot(dest)) {
      ReportDataError(FormatText(UiText(kRefusals[form]).c_str(), dest), point, "");
      return;
    }
    std::string name;
    if (form == 0) {
      name = db->GetDatabaseTypeName(o.type);
    } else if (form == 1) {
      name = db->GetDatabaseDataName(o.type, o.data, 0);
    } else {
      // The name is looked up with the resolved field number, while its number markers are filled
      // from the value of argument 3.
      name = FillFieldNumbers(db->GetDatabaseFieldName(o.type, o.field), GetArgumentValue(context, a3));
    }
    WriteText(context, dest, op, ExpandForContext(context, name));
    return;
  }

  // Field -1 asks for the number of fields and is tested first, so it also wins when both are -1;
  // data -1 alone asks for the number of records.
  if (a2 == -1 || a3 == -1) {
    std::int32_t n = 0;
    if (a3 == -1) {
      n = db->GetDatabaseFieldCount(o.type);
    } else {
      n = db->GetDatabaseDataCount(o.type);
      // The ten records the start-up adds to the sound types are not the game's.
      if (selector == kSelectSystemDb && o.type >= 1 && o.type <= 3) n -= 10;
    }
    if (n == -1) {
      // Indexed by selector: Variable DB, System DB, User DB. The selector is in range here
      // because DatabaseBySelector found a database for it.
      static const char* const kDetails[] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"};
      ReportDataError(UiText("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                      FormatText(UiText(kDetails[selector]).c_str(), o.type), point);
      return;
    }
    WriteNumber(context, dest, op, GetArgumentValue(context, dest), n);
    return;
  }

  if (o.type < 0) ReportDataError(UiText("DB操作：タイプ番号がマイナスです！"), point, "");
  if (o.data < 0) ReportDataError(FormatText(UiText("DB操作：データ番号がマイナスです！ => データ %d").c_str(), o.data), point, "");
  if (o.field < 0) {
    ReportDataError(UiText("DB操作：内容番号がマイナスです！"), point, "");
    return;
  }
  if (o.type < 0 || o.data < 0) return;
  const std::int32_t cell = CellId(selector, o.type, o.data, o.field);
  // From here on it is a plain cell read. Source and destination must be of the same kind,
  // otherwise the read is reported and the destination keeps its value.
  if (IsNumericSlot(cell)) {
    if (!IsNumericSlot(dest)) {
      ReportDataError(UiText("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                      FormatText(UiText("代入先 %d 代入元 %d").c_str(), dest, cell), point);
      return;
    }
    const std::int32_t value = GetArgumentValue(context, cell);
    WriteNumber(context, dest, op, GetArgumentValue(context, dest), value);
    return;
  }
  if (IsNumericSlot(dest)) {
    ReportDataError(FormatText(UiText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)").c_str(),
                               cell, dest),
                    point, "");
    return;
  }
  // Codes inside the stored text are expanded on reading, so the destination receives the finished
  // text and not the cell's raw contents.
  WriteText(context, dest, op, ExpandForContext(context, GetArgumentString(context, cell)));
}

// The bytes of a record's texts.
std::size_t RecordTextBytes(const DatabaseDataRecord& record) {
  std::size_t bytes = 0;
  for (const std::string& text : record.strings) bytes += text.size();
  return bytes;
}

// The type must be one of the database's; otherwise the command does nothing but say so.
bool TypeExists(const Database& db, std::int32_t selector, std::int32_t type) {
  // Callers must already have a database for the selector, since it also indexes the message table
  // below.
  if (type >= 0 && type < db.TypeCount()) return true;
  static const char* const kDetails[] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"};
  ReportDataError(UiText("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                  FormatText(UiText(kDetails[selector]).c_str(), type), ProcessingPoint());
  return false;
}

}  // namespace

bool RunDatabaseCommand(EventContext& context) {
  EventCommand& command = *context.currentCommand;
  // The first argument is swapped for the opcode during the call and then put back, because the
  // command is changed in place and must look the same the next time it runs. The fourth compiled
  // operand chooses reading when it is present and not 0.
  if (!command.compiledOperands().empty()) {
    // A compiled command runs exactly as its fast opcode.
    const std::int32_t code = command.args[0];
    const bool read = command.compiledOperands().size() > 3 && command.compiledOperands()[3] != 0;
    command.args[0] = read ? 250101 : 250100;
    RunDatabaseOpcode(command, context.commonEventIndex);
    command.args[0] = code;
    return true;
  }
  const std::int32_t control = Arg(command, 4);
  const std::int32_t selector = (control >> 8) & 0xF;
  Operands o;
  o.type = GetArgumentValue(context, Arg(command, 1));
  o.data = GetArgumentValue(context, Arg(command, 2));
  o.field = GetArgumentValue(context, Arg(command, 3));
  // This stops a bad selector before it can be used to index the name maps. Without names the
  // command goes on, and the read or write function deals with the selector itself.
  if (selector > 2 && (control & (kTypeByName | kDataByName | kFieldByName)) != 0 &&
      command.stringArgs.size() >= 4) {
    ReportBadSelector();
    return true;
  }
  if (selector <= 2 && !ResolveNames(command, selector, control, true, o)) return true;
  // Mode 0 writes and mode 1 reads; other modes end without doing anything.
  switch ((control >> 12) & 0xF) {
    case 0: RunCellWrite(context, selector, control, o); break;
    case 1: RunCellRead(context, selector, control, o); break;
    default: break;
  }
  return true;
}

bool RunDatabaseCsvCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t control = Arg(command, 4);
  const std::int32_t selector = (control >> 8) & 0xF;
  Operands o = TypeAndDataOperands(context, command);
  Database* db = DatabaseBySelector(selector);
  if (!db) {
    ReportDataError(UiText("DB操作：CSV読み書き　データベース指定がおかしいです"), ProcessingPoint(), "");
    return true;
  }
  if (!ResolveNames(command, selector, control, false, o)) return true;
  ReportNegativeTypeOrData(o);
  // Negative numbers name no records: after their report the command does nothing.
  if (o.type < 0 || o.data < 0) return true;
  const std::int32_t count = GetArgumentValue(context, Arg(command, 5));
  if (count <= 0) return true;
  // The name is expanded and converted before the path checks, so that they judge the path that
  // will really be opened.
  const std::string name = ConvertTextControls(ExpandForContext(context, StringArg(command, 0)));
  if (!engine::IsSafeFilePath(name, 1) || !LinksStayInGameFolder(name)) {
    ReportDataError(UiText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                    ProcessingPoint());
    return true;
  }
  const std::int32_t mode = (control >> 12) & 0xF;
  if (mode > 1) return true;
  if (!TypeExists(*db, selector, o.type)) return true;
  // Every row is a command's worth of work and its bytes more: a run of millions of rows
  // fills the frame's limit and hears a close as a loop of commands does, and stops there.
  bool stopped = false;
  // Once stopped is set it stays set, and the short circuit then skips further counting. The
  // import and export receive the result for each row, and this function reads the same flag
  // afterwards through the captured reference.
  const CsvRowWork work = [&stopped](std::size_t bytes) {
    stopped = stopped || CountCommandWork(1) || CountBytesMoved(bytes);
    return stopped;
  };
  if (mode == 0) {
    const std::int32_t have = db->GetDatabaseDataCount(o.type);
    // Rows that reach the end of the table may need more records, so a first pass with the store
    // flag off finds out how many rows there are. With 10 records, start 8 and count 5, the test
    // is 13 >= 10; if that pass returns 4, the table grows to 12 and the second pass fills 8 to
    // 11. The sums are 64-bit because start plus count can exceed 32 bits.
    if (static_cast<std::int64_t>(o.data) + count >= have) {
      const std::int64_t m =
          static_cast<std::int64_t>(o.data) + ImportDatabaseCsv(*db, name, o.type, o.data, count, false, work);
      // A file whose read the texts' budget refused (reported) is not read again.
      MemoryBudget::Refusal refused;
      // A stopped or refused first pass gives no reliable row count, so the table is neither
      // resized nor filled.
      if (stopped || TextMemoryBudget().LastRefused(refused)) return true;
      // Records the texts' budget refuses are not made, and no row is read into them.
      if (m >= have && m <= 0x7FFFFFFF && !db->SetDatabaseDataCount(o.type, static_cast<std::int32_t>(m))) {
        return true;
      }
    }
    ImportDatabaseCsv(*db, name, o.type, o.data, count, true, work);
    return true;
  }
  std::int32_t run = count;
  const std::int32_t have = db->GetDatabaseDataCount(o.type);
  // The export is cut at the last record: with 10 records, start 8 and count 5, two are written.
  if (static_cast<std::int64_t>(run) >= static_cast<std::int64_t>(have) - o.data) run = have - o.data;
  // The refusal comes before the folders are made, so a protected target leaves nothing behind on
  // the disk.
  if (RefuseProtectedWriteTarget(name)) return true;
  const bool folders = CreateFoldersOfPath(name);
  if (!folders || !ExportDatabaseCsv(*db, name, o.type, o.data, run, work)) {
    // The file did not receive the records: said, not passed over.
    ReportDataError(UiText("【テキスト出力】 ファイルを出力できませんでした。"),
                    UiText("フォルダが存在しないか、アクセス制限されている可能性があります"), name);
  }
  return true;
}

bool RunDatabaseRecordCommand(EventContext& context) {
  const EventCommand& command = datacmd::Current(context);
  const std::int32_t control = Arg(command, 4);
  const std::int32_t selector = (control >> 8) & 0xF;
  Operands o = TypeAndDataOperands(context, command);
  if (selector != kSelectVariableDb) {
    ReportDataError(UiText("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"), ProcessingPoint(), "");
    return true;
  }
  if (!ResolveNames(command, selector, control, false, o)) return true;
  ReportNegativeTypeOrData(o);
  std::int32_t n = GetArgumentValue(context, Arg(command, 5));
  Database& db = GetVariableDatabase();
  const std::int32_t mode = (control >> 12) & 0xF;
  // First cell of the addressed record, where the watched range of all three modes begins.
  const std::int32_t first = CellId(kSelectVariableDb, o.type, o.data, 0);
  switch (mode) {
    case 0:
    case 1: {
      if (n <= 0 || o.type < 0 || o.data < 0) return true;
      const std::int32_t have = db.GetDatabaseDataCount(o.type);
      if (mode == 0) {
        // A type holds at most 10000 records, which is what its ID range allows: 10000 records of
        // 100 cells fill the step of 1000000 between types. With 9990 records, a request for 50
        // inserts 10.
        if (n >= 10000 - have) n = 10000 - have;
        if (n <= 0 || !InsertVariableDatabaseData(o.type, o.data, n)) return true;
        // The name map follows only after the insertion has succeeded. Records behind the
        // insertion point have moved up by n, and their names must lead to the new numbers;
        // removal passes -n for the same reason.
        ShiftDataNameMap(kSelectVariableDb, o.type, o.data, n);
      } else {
        // With 10 records, start 7 and n 5, three are removed. A start at or past the end leaves n
        // at 0 or below, which the next test turns into no action.
        if (static_cast<std::int64_t>(n) >= static_cast<std::int64_t>(have) - o.data) n = have - o.data;
        if (n <= 0 || !RemoveVariableDatabaseData(o.type, o.data, n)) return true;
        ShiftDataNameMap(kSelectVariableDb, o.type, o.data, -n);
      }
      if (TestPlay()) {
        // Everything behind the starting point has moved, so the watch runs to the last cell of
        // the type, using the count after the change.
        LogValWatch(first, CellId(kSelectVariableDb, o.type, db.GetDatabaseDataCount(o.type), 0) - 1, nullptr);
      }
      return true;
    }
    case 2: {
      // In this mode n is the number of the source record, not a count, and a negative one means
      // record 0.
      const std::int32_t source = n < 0 ? 0 : n;
      if (o.type < 0 || o.type >= db.TypeCount() || o.data < 0 || o.data > 9999 ||
          source >= db.GetDatabaseDataCount(o.type)) {
        // No key of the UI text table: the text stands as written in either language.
        ReportDataError("DB操作：データのコピー　コピー元かコピー先のデータ番号がおかしいです",
                        ProcessingPoint(), "");
        return true;
      }
      // A destination past the end extends the table just far enough to hold it: copying to 12
      // makes 13 records. The size is tested again below because the growth may be refused.
      if (db.GetDatabaseDataCount(o.type) <= o.data) db.SetDatabaseDataCount(o.type, o.data + 1);
      auto& records = db.types[static_cast<std::size_t>(o.type)].records;
      if (static_cast<std::size_t>(o.data) < records.size()) {
        const std::size_t added = RecordTextBytes(records[static_cast<std::size_t>(source)]);
        const std::size_t removed = RecordTextBytes(records[static_cast<std::size_t>(o.data)]);
        // The budget is asked about the change from the old texts to the new ones before anything
        // is overwritten, so a refusal leaves the destination record intact.
        if (HeldTextsRefuse(removed, added)) return true;
        const DatabaseDataRecord copy = records[static_cast<std::size_t>(source)];
        records[static_cast<std::size_t>(o.data)] = copy;
        CountBytesMoved(2 * added);  // copied twice
      }
      if (TestPlay()) LogValWatch(first, first + 99, nullptr);
      return true;
    }
    default:
      return true;
  }
}
