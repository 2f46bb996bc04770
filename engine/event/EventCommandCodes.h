// The command codes of event scripts (args[0] of a command record) and the fast opcodes that
// the common-event pre-compiler writes in their place. Only constants: the script writers
// of tools/ and the tests use them without linking the interpreter. Which handler runs a
// code, and how, is the command table's business (EventCommandTable.h).
#pragma once

#include <cstdint>

namespace cmd {

// Codes of the records that data files and the script writers hold.
inline constexpr std::int32_t kEndOfList = -1;  // closes every list
inline constexpr std::int32_t kEmptyLine = 0;   // a fresh record; passed over
inline constexpr std::int32_t kMessage = 101;
inline constexpr std::int32_t kChoice = 102;
inline constexpr std::int32_t kComment = 103;
inline constexpr std::int32_t kCloseChoice = 104;
inline constexpr std::int32_t kCloseMessage = 105;
inline constexpr std::int32_t kDebugText = 106;
inline constexpr std::int32_t kClearDebugText = 107;
inline constexpr std::int32_t kNumberBranch = 111;
inline constexpr std::int32_t kStringBranch = 112;
inline constexpr std::int32_t kVariableOperation = 121;
inline constexpr std::int32_t kStringOperation = 122;
inline constexpr std::int32_t kKeyInput = 123;
inline constexpr std::int32_t kVariableOperationPlus = 124;
inline constexpr std::int32_t kInputSimulation = 125;
inline constexpr std::int32_t kInputEnable = 126;
inline constexpr std::int32_t kTransfer = 130;
inline constexpr std::int32_t kSound = 140;
inline constexpr std::int32_t kSpeech = 141;  // removed speech synthesis
inline constexpr std::int32_t kPicture = 150;
inline constexpr std::int32_t kToneOrFlash = 151;
inline constexpr std::int32_t kTransitionSetUp = 160;
inline constexpr std::int32_t kScreenCapture = 161;
inline constexpr std::int32_t kTransition = 162;
inline constexpr std::int32_t kLoop = 170;
inline constexpr std::int32_t kBreak = 171;
inline constexpr std::int32_t kEndEvent = 172;
inline constexpr std::int32_t kEraseEvent = 173;
inline constexpr std::int32_t kReturnToTitle = 174;
inline constexpr std::int32_t kEndGame = 175;
inline constexpr std::int32_t kContinue = 176;
inline constexpr std::int32_t kFreezeMapView = 177;
inline constexpr std::int32_t kUnfreezeMapView = 178;
inline constexpr std::int32_t kCountedLoop = 179;
inline constexpr std::int32_t kWait = 180;
inline constexpr std::int32_t kMoveRoute = 201;
inline constexpr std::int32_t kWaitForMoves = 202;
inline constexpr std::int32_t kCall = 210;
inline constexpr std::int32_t kReserveCall = 211;
inline constexpr std::int32_t kLabel = 212;
inline constexpr std::int32_t kJumpToLabel = 213;
inline constexpr std::int32_t kSaveLoad = 220;
inline constexpr std::int32_t kReadSaveVariable = 221;
inline constexpr std::int32_t kWriteSaveVariable = 222;
inline constexpr std::int32_t kRouteSwitchOn = 230;
inline constexpr std::int32_t kRouteSwitchOff = 231;
inline constexpr std::int32_t kChipSetting = 240;
inline constexpr std::int32_t kTilesetChange = 241;
inline constexpr std::int32_t kTilePaint = 242;
inline constexpr std::int32_t kDatabase = 250;
inline constexpr std::int32_t kDatabaseCsv = 251;
inline constexpr std::int32_t kDatabaseRecord = 252;
inline constexpr std::int32_t kDownload = 260;
inline constexpr std::int32_t kParty = 270;
inline constexpr std::int32_t kShake = 280;
inline constexpr std::int32_t kScroll = 281;
inline constexpr std::int32_t kEffect = 290;
inline constexpr std::int32_t kCommonEventByName = 300;
// The cases of a branch or choice. A compiled number branch jumps to a 401 by the condition
// it names; a 420 takes a case number but no jump of its own, so the else case (value 0) is
// written as one.
inline constexpr std::int32_t kCase = 401;
inline constexpr std::int32_t kOtherCase = 402;
inline constexpr std::int32_t kElseCase = 420;
inline constexpr std::int32_t kOtherElseCase = 421;
inline constexpr std::int32_t kLoopEnd = 498;
inline constexpr std::int32_t kBranchEnd = 499;
inline constexpr std::int32_t kEndOfPass = 1002;
inline constexpr std::int32_t kSystemCommand = 10001;

// Fast opcodes of compiled common events; every code from the first one on is tried as one.
inline constexpr std::int32_t kFirstFastOpcode = 103000;
inline constexpr std::int32_t kCommentJump = 103000;  // the first of a run of comments
// 111000 + operator: a number branch with one condition (operators 0 >, 1 >=, 2 =, 3 <=,
// 4 <, 5 !=, 6 AND).
inline constexpr std::int32_t kFastNumberBranch = 111000;
inline constexpr std::int32_t kFastNumberBranchLast = 111006;
inline constexpr std::int32_t kFastBreak = 171000;
inline constexpr std::int32_t kFastContinue = 176000;
inline constexpr std::int32_t kSkippedLoop = 179000;  // a counted loop of the literal 0
// 210000 + 10a + b: s0 (a) (s1 (b) s2) with a: 0 =, 1 +=, 2 -=, 3 *=, 4 /= and b: 0 +, 1 -,
// 2 x; the division forms are 210040 and 210041 only.
inline constexpr std::int32_t kFastOperation = 210000;
inline constexpr std::int32_t kFastOperationLast = 210041;
// A compiled list may also hold the codes up to here (a form the next compilation undoes).
inline constexpr std::int32_t kFastOperationFormsLast = 210043;
constexpr std::int32_t FastOperation(std::int32_t assign, std::int32_t calc) {
  return kFastOperation + 10 * assign + calc;
}
inline constexpr std::int32_t kFastCellWrite = 250100;  // a variable side into a database cell
inline constexpr std::int32_t kFastCellRead = 250101;   // a database cell into a variable
inline constexpr std::int32_t kFastElseCase = 420000;
inline constexpr std::int32_t kEndlessLoopEnd = 498000;  // the loop end of a plain loop
inline constexpr std::int32_t kCountedLoopEnd = 498001;  // the loop end of a counted loop
// The loop-end search of a break takes every code of this range as a loop end.
inline constexpr std::int32_t kLoopEndFormsLast = 498999;

}  // namespace cmd
