// The texts of the start-up's message boxes (keys of the UI text table).
#pragma once

namespace engine {

// Pairs each start-up message with the caption of its box. The Japanese wording is itself the
// look-up key, so an edit here, even to a line break, needs the same edit in the UI text table or
// the translation is no longer found. The %s slots belong to the key too, and a translation has to
// keep their number and order.
inline constexpr const char* kTooLongFolder =
    "起動されたフォルダのパスが長すぎて起動できませんでした。\r\n起動を中断します。\r\n\r\n%s\r\n\r\n上のフォルダにゲームデータファイルを移動させて起動し直してみてください。";
inline constexpr const char* kTooLongFolderCaption = "エラー";
// Two slots: the argument's name first, then the folder text that held the ".." or the colon.
inline constexpr const char* kBadBasicFolder =
    "引数 %s に「..」や「:」の文字は使用できません。\r\n起動を中断します。\r\n\r\n[ %s ]";
inline constexpr const char* kBadBasicFolderCaption = "Error!";
inline constexpr const char* kDataFolderMissing =
    "以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s";
inline constexpr const char* kDataFolderMissingCaption = "Error!";
inline constexpr const char* kArchiveUnreadable =
    "以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s";
inline constexpr const char* kArchiveUnreadableCaption = "Error!";
// Two slots, one per archive, because the conflict lies in the pair and not in a single file.
inline constexpr const char* kArchiveVersionsDiffer =
    "以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s";
inline constexpr const char* kArchiveVersionsDifferCaption = "Error!";
inline constexpr const char* kArchiveTooOld =
    "以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s";
inline constexpr const char* kArchiveTooOldCaption = "Error!";
inline constexpr const char* kArchiveUnknownVersion =
    "以下の暗号化データは、現在の Rizeved.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s";
inline constexpr const char* kArchiveUnknownVersionCaption = "Error!";
inline constexpr const char* kSingleArchiveUnusable =
    "以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s";
inline constexpr const char* kSingleArchiveUnusableCaption = "Error!";
inline constexpr const char* kLibraryStartFailed =
    "起動に失敗しました。\r\nすでにRizeved.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもRizevedを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からRizevedプロセスを切ってください。";
inline constexpr const char* kLibraryStartFailedCaption = "エラー";
// Unlike the failures above, this announces a forced full screen and the start goes on.
inline constexpr const char* kForcedFullScreen =
    "24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。";
inline constexpr const char* kForcedFullScreenCaption = "画面モード調整";
// A warning and not a failure: it tells the player what to change should this start fail too. It
// spells out SoftModeFlag, so a rename of that Game.ini key has to reach this text.
inline constexpr const char* kPreviousStartFailed =
    "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。";
inline constexpr const char* kPreviousStartFailedCaption = "起動中です、初期化処理を行っています";
inline constexpr const char* kMidiPlayerMissing =
    "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。";
inline constexpr const char* kMidiPlayerMissingCaption = "初期化失敗";

}  // namespace engine
