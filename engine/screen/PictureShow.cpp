/*
 * Turns a show command into the state of one or more picture records. A range call walks the
 * ordered picture list, inserts missing records, and runs one of three setups on each: image or
 * shape, image on four corners, or text. A delayed show is only queued. Otherwise the setup loads
 * the source, rebases the current motion into new start values, and then writes the new targets
 * and frame count, in that order, because each step reads what the next one overwrites. Loaded
 * files are kept in a shared list so that pictures with the same name and divisions share one
 * graph and its cells.
 */
#include "engine/screen/PictureShow.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/data/TextBudget.h"
#include "engine/screen/PictureEffect.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/PictureWatch.h"
#include "engine/screen/PictureList.h"
#include "engine/screen/ScreenGraphics.h"

namespace engine {

namespace {

// Passed through LookupUiText wherever it is used, so the literal is a lookup key and not only
// display text.
const char kLoadErrorDetail[] = "【ピクチャ表示】ファイル読み込みエラー";

// A report names the command that asked for the picture: the running event and line.
void ReportAtCommand(PictureHost& host, const std::string& message, const std::string& detail) {
  host.ReportError(message, detail, host.ProcessingPointText());
}

// The limit is 250 bytes, not characters; shorter text comes back unchanged.
std::string Cut250(const std::string& text) { return text.size() > 250 ? text.substr(0, 250) : text; }

// Fills %s and %d from left to right; both take the next string as it is, so numbers are converted
// by the caller. "%d x %d" with {"4", "3"} gives "4 x 3". Placeholders left over once the values
// run out stay in the text.
std::string Format(std::string pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd') &&
        value != values.end()) {
      // The value goes straight to the output and is not scanned again, so a file name that
      // contains "%s" can't use up a later value.
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Picture files are read only inside the game's data folder: no absolute path, no drive, no
// parent step.
bool PictureNameIsSafe(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  // Checks the name part by part, splitting at either kind of slash. Only a part that is exactly
  // ".." refuses the name: "a/../b" fails, "a..b/c" passes. After a trailing slash, start equals
  // the size and the last part is empty, which is accepted.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

// Opens name, or its value-expanded form; reports a miss. The found name is returned in found.
bool FindPictureFile(const std::string& name, std::string& found) {
  PictureHost& host = ThePictureHost();
  // The name as written wins over its expanded form, so a file whose real name looks like a value
  // code is still found. Both forms go through the same path check.
  if (PictureNameIsSafe(name) && host.PictureFileExists(name)) {
    found = name;
    return true;
  }
  const std::string expanded = host.ExpandTextValues(name);
  if (PictureNameIsSafe(expanded) && host.PictureFileExists(expanded)) {
    found = expanded;
    return true;
  }
  // The messages are looked up first and formatted after: a formatted text is no key.
  if (!expanded.empty() && expanded[0] == '<') {
    // The callers deal with names that begin with "<" before they come here, so a "<" at this
    // point was produced by the value expansion. Keyword sources have to be written out literally.
    ReportAtCommand(
        host,
        Format(
            host.LookupUiText(
                "\\s[?]や\\cself[?]などの代入特殊文字を使って<～>が付くコマンド指定はできません！ %s"),
            {Cut250(expanded)}),
        host.LookupUiText(kLoadErrorDetail));
  } else if (!expanded.empty() && expanded != "<<ERROR>>") {
    ReportAtCommand(
        host,
        Format(host.LookupUiText("%s が見つかりません"), {Cut250(host.DataPath() + expanded)}),
        host.LookupUiText(kLoadErrorDetail));
  }
  return false;
}

// Names already found on disk, kept for the life of the process and never removed here. Only the
// presence of the key counts; the stored number is not read.
std::map<std::string, int>& FoundPictureFiles() {
  static std::map<std::string, int> found;
  return found;
}

// Copies a loaded file's graph, cells and sizes into the picture. The former cells and cell sizes
// are saved as previous and start values before they are overwritten, so the order of these lines
// matters.
void ApplyLoadedFile(Picture& picture, const LoadedPictureFile& file) {
  picture.graph = file.graph;
  picture.previousCellGraphs = picture.cellGraphs;
  picture.cellGraphs = file.cells;
  picture.cellWidthStart = picture.cellWidthTarget;
  picture.cellHeightStart = picture.cellHeightTarget;
  picture.imageWidth = file.width;
  picture.imageHeight = file.height;
  picture.cellWidthTarget = file.cellWidth;
  picture.cellHeightTarget = file.cellHeight;
  // Bit 0 of kind marks a movie and bit 1 a looping one: kind 3 gives movie 1 and movieLoop 1,
  // kind 1 gives a movie that plays once.
  picture.movie = file.kind & 1;
  picture.movieLoop = (file.kind >> 1) & 1;
  // A file replaces any shape the picture showed before, so the shape state is cleared here.
  picture.shapeKind = -1;
  picture.filled = 1;
  picture.divisionsX = file.divisionsX;
  picture.divisionsY = file.divisionsY;
}

}  // namespace

namespace {

// Steps shared by both loads: the file found (or its expanded name) and its graph made.
bool LoadFileGraph(const std::string& name, LoadedPictureFile& file) {
  PictureHost& host = ThePictureHost();
  std::string found;
  if (!FindPictureFile(name, found)) return false;
  // Movies are loaded by path (the library opens them through the file layer, archives too);
  // images through the host, which may read them whole first.
  file.graph = host.IsMovieFileName(found) ? GetScreenGraphics().LoadGraphFile(host.DataPath() + found)
                                           : host.LoadGraphFile(found);
  if (file.graph == -1) {
    const std::string refusal = host.LoadMemoryRefusal();
    if (!refusal.empty()) {
      // Refused for memory: the report says so, with what is held and the budget.
      ReportAtCommand(host,
                      Format(host.LookupUiText("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                             {Cut250(host.DataPath() + found)}),
                      refusal);
      return false;
    }
    // The file was found and read: what failed is its content (damaged, a form no decoder
    // takes, a size beyond what may be loaded), which the image loaders' own report says.
    ReportAtCommand(
        host,
        Format(host.LookupUiText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"),
               {Cut250(host.DataPath() + found)}),
        host.LookupUiText(kLoadErrorDetail));
    return false;
  }
  // The record keeps the name that was found, which may be the expanded form. The movie check and
  // the later search of the loaded list go by this name.
  file.name = found;
  return true;
}

// A freshly opened movie plays from its start at the music's volume; a name with "_loop."
// or "_LOOP." in it loops: it is played to wrap by itself, so that the next loop's first frame
// and first sample follow the last without a gap (a restart by the step that finds it stopped
// would come a frame or two late, and its sound later still).
void StartLoadedMovie(Picture& picture, LoadedPictureFile& file) {
  PictureHost& host = ThePictureHost();
  const std::string path = host.DataPath() + file.name;
  const bool loop = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos;
  host.SeekMovie(file.graph, 0);
  host.PlayMovie(file.graph, loop);
  host.SetMovieVolume(file.graph, PictureMovieVolume(100));
  // Has to be set before ApplyLoadedFile runs, since that takes movie and movieLoop from these
  // bits.
  file.kind = 1 + (loop ? 2 : 0);
  picture.moviePosition = 0;
  picture.moviePlaying = 1;
  picture.movieVolume = 100;
  picture.movieSpeed = 100;
}

// The image's size, the division check (1 x 1 after a report) and the cells, row by row.
void CutFileCells(LoadedPictureFile& file, int dx, int dy) {
  PictureHost& host = ThePictureHost();
  host.QueryGraphSize(file.graph, file.width, file.height);
  if (dx > file.width || dy > file.height) {
    host.ReportError(
        Format(host.LookupUiText(
                   "分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
               {std::to_string(dx), std::to_string(dy), std::to_string(file.width),
                std::to_string(file.height)}),
        host.ProcessingPointText(), "");
    // The divisions fall back to a single cell, so the picture is still shown whole after the
    // report.
    dx = dy = 1;
  }
  // Zero or negative divisions become 1, which also keeps the divisions below from dividing by
  // zero.
  dx = std::max(dx, 1);
  dy = std::max(dy, 1);
  file.divisionsX = dx;
  file.divisionsY = dy;
  // Integer division: a width of 100 cut in 3 gives cells of 33, and the last pixel column belongs
  // to no cell.
  file.cellWidth = file.width / dx;
  file.cellHeight = file.height / dy;
  // Cell order is row by row, so a cell's index is row * dx + column. A 640 x 480 image cut 4 x 3
  // gives twelve 160 x 160 cells, and row 1, column 2 is index 6.
  for (int row = 0; row < dy; ++row)
    for (int column = 0; column < dx; ++column)
      file.cells.push_back(host.CutGraph(column * file.cellWidth, row * file.cellHeight, file.cellWidth,
                                         file.cellHeight, file.graph));
}

}  // namespace

// Gives the picture an image from the shared list, loading and adding it when no record fits.
// Returns false for an empty name or a failed load, and in those cases ApplyLoadedFile has not
// run, so the picture keeps its old graph and cells.
bool LoadPictureImage(Picture& picture, int dx, int dy, const std::string& name) {
  if (name.empty()) return false;
  auto& files = LoadedFileReferences();
  // A capture is taken anew for each show: its cells are cut again from the current graph.
  const bool capture = name[0] == '<';
  // The divisions are part of the match because the cells are stored with the record: the same
  // file at 4 x 3 and at 1 x 1 makes two records.
  for (const LoadedPictureFile& file : files) {
    if (!capture && file.name == name && file.divisionsX == dx && file.divisionsY == dy) {
      ApplyLoadedFile(picture, file);
      return true;
    }
  }
  PictureHost& host = ThePictureHost();
  LoadedPictureFile file;
  file.name = name;
  if (name[0] == '<') {
    // Only the two captures name a graph; anything else beginning with "<" loads nothing.
    if (name == "<SCREENSHOT>") file.graph = host.ScreenShotGraph();
    else if (name == "<MAP_SCREENSHOT>") file.graph = host.MapShotGraph();
    // Both 0 and -1 count as no graph here.
    if (file.graph == 0 || file.graph == -1) return false;
  } else if (!LoadFileGraph(name, file)) {
    return false;
  }
  picture.movie = 0;
  picture.movieLoop = -1;
  // Only a fresh load comes this way. A movie taken from the list above is not started here;
  // SetUpPicture rewinds and plays it on every show.
  if (name[0] != '<' && host.IsMovieFileName(file.name)) StartLoadedMovie(picture, file);
  CutFileCells(file, dx, dy);
  files.push_back(file);
  ApplyLoadedFile(picture, files.back());
  return true;
}

// Loads an image for this picture alone: the record is not added to the shared list, so no other
// picture is given its graph or cells. Captures and shapes, whose names begin with "<", are
// refused.
bool LoadPicturePrivateImage(Picture& picture, int dx, int dy, const std::string& name) {
  if (name.empty() || name[0] == '<') return false;
  LoadedPictureFile file;
  if (!LoadFileGraph(name, file)) return false;
  CutFileCells(file, dx, dy);
  ApplyLoadedFile(picture, file);
  // StartLoadedMovie is not called on this path, so kind doesn't tell whether the file is a movie.
  // The flag is set from the file name, after ApplyLoadedFile so that it isn't overwritten.
  picture.movie = ThePictureHost().IsMovieFileName(file.name) ? 1 : 0;
  picture.movieLoop = 0;
  return true;
}

// Checks a delayed show's source when the command runs, so a missing file is reported at once and
// the show is not queued. Names that begin with "<" pass without a file check.
bool CheckPictureSource(std::string& name) {
  auto& found = FoundPictureFiles();
  if (found.count(name) != 0) return true;
  if (!name.empty() && name[0] == '<') return true;
  std::string real;
  if (!FindPictureFile(name, real)) return false;
  // The caller's name is replaced by the one found, so values in it are fixed now and not when the
  // delay ends.
  name = real;
  found[name] = 1;
  return true;
}

bool PictureDivisionsRefused(int id, int dx, int dy) {
  PictureHost& host = ThePictureHost();
  // Multiplied in 64 bits, since two large int divisions could overflow an int.
  const std::int64_t cells = static_cast<std::int64_t>(dx) * dy;
  // The limit itself is refused: 100 x 100 makes 10000 cells and fails, 99 x 101 makes 9999 and
  // passes.
  if (cells >= 10000) {
    ReportAtCommand(
        host,
        Format(host.LookupUiText("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
               {std::to_string(id), std::to_string(dx), std::to_string(dy)}),
        host.LookupUiText("このピクチャは表示されません。分割数は1万個以内にしてください！"));
    return true;
  }
  // Counts the handles already held plus the cells this picture would add: 31000 held and 1000 new
  // reach 32000 and are refused.
  if (host.GraphHandleCount() + cells >= 32000) {
    host.ReportError(
        host.LookupUiText(
            "総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
        host.ProcessingPointText(), "");
    return true;
  }
  return false;
}

// Distance from the image's top left to its anchor. The anchors are 0 top left, 1 centre, 2 bottom
// left, 3 top right, 4 bottom right, 5 top centre and 6 bottom centre; other values count as 0.
// For a 101 x 60 image, anchor 6 gives (50, 60), the half being cut down.
void PictureAnchorOffset(int anchor, int w, int h, int& ax, int& ay) {
  static const int kFx[7] = {0, 1, 0, 2, 2, 1, 1};  // 0 none, 1 half, 2 whole
  static const int kFy[7] = {0, 1, 2, 0, 2, 0, 2};
  const int a = (anchor >= 0 && anchor <= 6) ? anchor : 0;
  ax = kFx[a] == 0 ? 0 : kFx[a] == 1 ? w / 2 : w;
  ay = kFy[a] == 0 ? 0 : kFy[a] == 1 ? h / 2 : h;
}

// Splits a colour packed one byte per channel, highest first, into signed offsets where 100 means
// no change. 0x966400 holds 150, 100 and 0, which become 127, 0 and -255.
void UnpackPictureColour(int packed, int out[3]) {
  const int channel[3] = {packed / 65536, (packed % 65536) / 256, packed % 256};
  // (channel - 100) x 2.55 in integers: exact at the ends (0 -> -255, 200 -> +255).
  for (int i = 0; i < 3; ++i) out[i] = (channel[i] - 100) * 255 / 100;
}

namespace {

// Stores the show as a row of 16 numbers, delay first, with its text in a second list. The two
// lists are pushed together so that entries pair up by position, and whoever reads the row relies
// on this field order.
void QueueShow(Picture& picture, int kind, const PictureShowArgs& a, const std::string& text) {
  picture.queue.push_back({a.delay, kind, a.divisionsX, a.divisionsY, a.x, a.y, a.pattern, a.opacity, a.flags,
                           a.frames, a.zoomX, a.zoomY, a.angle, a.anchor, a.colour, a.relative});
  picture.queuedStrings.push_back({text, PictureWatchLine(picture, 0)});
}

// Step 4 of a show: the map's scroll joins or leaves the position of a map-linked picture.
void ApplyMapLink(Picture& p, const PictureShowArgs& a, double& x, double& y) {
  // The host's scroll value is divided by 4 before it is added to the position.
  int sx = 0, sy = 0;
  ThePictureHost().MapScroll(sx, sy);
  sx /= 4;
  sy /= 4;
  if (a.flags & 0x100) {
    // A relative show of a picture that is already linked starts from a position that includes the
    // scroll, so adding it again would count it twice.
    if (!(a.relative && p.mapLinked)) x += sx, y += sy;
    p.mapLinked = true;
  } else if (p.mapLinked) {
    p.mapLinked = false;
    // Only a relative show needs the scroll taken out, because its base position still contains
    // it. With a scroll of 100 after the division and a picture at 150, a relative move of 10
    // becomes -90 and ends at 60. An absolute position is already on the screen.
    if (a.relative) x -= sx, y -= sy;
  }
}

// Makes the place the picture has reached the start of the next motion. It reads the former
// targets and frame counts, so it has to run before SetTargets and before framesLeft and
// framesTotal are replaced.
void Rebase(Picture& p, bool stringShow) {
  if (p.framesLeft < 1) {
    p.xStart = p.xTarget;
    p.yStart = p.yTarget;
    p.patternStart = p.patternTarget;
    p.opacityStart = stringShow ? 0 : p.opacityTarget;
    p.blendStart = p.blendTarget;
    p.zoomXStart = p.zoomXTarget;
    p.zoomYStart = p.zoomYTarget;
    p.angleStart = p.angleTarget;
    for (int i = 0; i < 3; ++i) p.colourStart[i] = p.colourTarget[i];
  } else {
    // Still moving: the starts become the interpolated values of this moment, so the picture turns
    // towards its new target without a jump. The pattern, opacity and blend starts are left as
    // they are.
    const int l = p.framesLeft, n = p.framesTotal;
    p.xStart = PictureCurrent(PictureTruncate(p.xTarget), PictureTruncate(p.xStart), l, n);
    p.yStart = PictureCurrent(PictureTruncate(p.yTarget), PictureTruncate(p.yStart), l, n);
    p.zoomXStart = PictureCurrentZoom(p.zoomXTarget, p.zoomXStart, l, n);
    p.zoomYStart = PictureCurrentZoom(p.zoomYTarget, p.zoomYStart, l, n);
    p.angleStart = PictureCurrent(p.angleTarget, p.angleStart, l, n);
    for (int i = 0; i < 3; ++i) p.colourStart[i] = PictureCurrent(p.colourTarget[i], p.colourStart[i], l, n);
  }
}

// Overwrites the targets that the command gives and leaves those marked kPictureKeep. The anchor
// has no keep value and is always taken.
void SetTargets(Picture& p, const PictureShowArgs& a) {
  if (a.pattern != kPictureKeep) p.patternTarget = a.pattern;
  if (a.opacity != kPictureKeep) p.opacityTarget = StoredPictureOpacity(a.opacity);
  if (a.zoomX != kPictureKeep) p.zoomXTarget = a.zoomX;
  if (a.zoomY != kPictureKeep) p.zoomYTarget = a.zoomY;
  if (a.angle != kPictureKeep) p.angleTarget = a.angle;
  // The low four bits of flags hold the blend mode, and 15 there means keep the present one. The
  // higher bits are separate switches: 0x102 is blend 2 with the map link.
  if ((a.flags & 15) != 15) p.blendTarget = a.flags & 15;
  p.anchorTarget = static_cast<std::int16_t>(a.anchor);
  // Bit 0x1000000 lies above the three colour bytes and means keep the colour.
  if (!(a.colour & 0x1000000)) UnpackPictureColour(a.colour, p.colourTarget);
}

// Starts for a picture with nothing to move from: they equal the targets, so nothing slides or
// grows, while opacity starts at 0 and so fades in over the frames. Zoom and angle are copied from
// the targets, so SetTargets has to run first.
void FirstShowStarts(Picture& p, const PictureShowArgs& a, double x, double y) {
  p.blendStart = a.flags & 15;
  p.patternStart = a.pattern;
  p.opacityStart = 0;
  p.xStart = x;
  p.yStart = y;
  p.zoomXStart = p.zoomXTarget;
  p.zoomYStart = p.zoomYTarget;
  p.angleStart = p.angleTarget;
  p.cellWidthStart = p.cellWidthTarget;
  p.cellHeightStart = p.cellHeightTarget;
  p.anchorStart = static_cast<std::int16_t>(a.anchor);
  if (!(a.colour & 0x1000000)) UnpackPictureColour(a.colour, p.colourStart);
}

// Size-mode sources beginning with "<": the shape keywords. False (after the report) for an
// unknown keyword.
bool ParseShape(Picture& p, const std::string& s) {
  PictureHost& host = ThePictureHost();
  // Matches the beginning only, so words may follow the keyword, such as the FRAME looked for
  // below.
  auto begins = [&](const char* word) { return s.rfind(word, 0) == 0; };
  if (begins("<SQUARE>")) {
    p.shapeKind = 0;
  } else if (begins("<LINE>")) {
    p.shapeKind = 1;
    p.lineWidth = 1;
  } else if (begins("<LINE-")) {
    p.shapeKind = 1;
    // Reading stops at the first character that is no digit: "<LINE-5>" gives 5. Zero or no number
    // gives the smallest width, 1.
    p.lineWidth = std::max(std::atoi(s.c_str() + 6), 1);
  } else if (begins("<CIRCLE>")) {
    p.shapeKind = 2;
  } else if (begins("<TRI-")) {
    p.shapeKind = 3;
    static const char* const kWords[4] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
    bool found = false;
    // The direction begins at index 5, after "<TRI-", and is stored from 1: DOWN 1, LEFT 2, RIGHT
    // 3, UP 4.
    for (int i = 0; i < 4; ++i)
      if (s.compare(5, std::string(kWords[i]).size(), kWords[i]) == 0) p.shapeParameter = i + 1, found = true;
    if (!found)
      ReportAtCommand(host,
                      host.LookupUiText("[ピクチャ表示] <TRI-??"
                                        "?>で入力可能な???は DOWN,LEFT,RIGHT,UP のみです"),
                      s);
  } else if ((begins("<GRADX-") || begins("<GRADY-")) && s.size() == 15 && s[10] == '-' && s[14] == '>') {
    p.shapeKind = s[5] == 'X' ? 4 : 5;
    // Joins the two three-digit groups into one number: "<GRADX-999-000>" gives 999000. The exact
    // length of 15 tested above keeps both groups at fixed places.
    p.shapeParameter = std::atoi((s.substr(7, 3) + s.substr(11, 3)).c_str());
  } else {
    ReportAtCommand(
        host, host.LookupUiText("[ピクチャ表示]対応する図形モードがありません　＞　") + "FileName",
        host.LookupUiText("選択例一覧=>[<SQUARE><LINE><TRI-?"
                          "?>(?"
                          "?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"));
    return false;
  }
  // FRAME anywhere in the text draws these three shapes as outlines. SetUpPicture sets filled back
  // to 1 at every show.
  if (p.shapeKind == 0 || p.shapeKind == 2 || p.shapeKind == 3)
    if (s.find("FRAME") != std::string::npos) p.filled = 0;
  return true;
}

// Reads digits from at and moves it past them. With no digit there it returns 0 and at stays put.
int ParseNumber(const std::string& s, std::size_t& at) {
  int value = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') value = value * 10 + (s[at++] - '0');
  return value;
}

// "<CUT/X" x1 "-" x2 "/Y" y1 "-" y2 ">" rest: the rectangle into cut, the rest returned.
std::string ParseCut(Picture& p, const std::string& s) {
  // Starts after the six characters of "<CUT/X". "<CUT/X10-50/Y20-80>a.png" gives cut {1, 10, 40,
  // 20, 60}, stored as position and length on each axis, and returns "a.png". A missing separator
  // moves at to the end, so the numbers after it read as 0.
  std::size_t at = 6;
  const int x1 = ParseNumber(s, at);
  at = s.find('-', at);
  at = at == std::string::npos ? s.size() : at + 1;
  const int x2 = ParseNumber(s, at);
  at = s.find("/Y", at);
  at = at == std::string::npos ? s.size() : at + 2;
  const int y1 = ParseNumber(s, at);
  at = s.find('-', at);
  at = at == std::string::npos ? s.size() : at + 1;
  const int y2 = ParseNumber(s, at);
  const std::size_t close = s.find('>', at);
  p.cut[0] = 1;
  p.cut[1] = x1;
  p.cut[2] = x2 - x1;
  p.cut[3] = y1;
  p.cut[4] = y2 - y1;
  return close == std::string::npos ? std::string() : s.substr(close + 1);
}

}  // namespace

bool PicturePatternTooLarge(const Picture& p) {
  // A pattern equal to the cell count is still accepted: with 12 cells, 12 passes and 13 is
  // reported. A picture without cells is not checked.
  if (p.cellGraphs.empty() || p.patternTarget <= static_cast<int>(p.cellGraphs.size())) return false;
  PictureHost& host = ThePictureHost();
  ReportAtCommand(host,
                  Format(host.LookupUiText(
                             "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                         {std::to_string(p.id), std::to_string(p.patternTarget),
                          std::to_string(p.cellGraphs.size())}),
                  host.LookupUiText("※ディレイが設定されていた場合は、↓の位置とは異なります"));
  return true;
}

namespace {

bool LoadShowSource(Picture& p, const PictureShowArgs& a, std::string& source) {
  if (a.kind == 4) {
    p.fourCorner = false;
    if (source.empty() || source[0] != '<') {
      // In size mode the image is always cut into nine cells, whatever the command's division
      // fields hold.
      if (!LoadPictureImage(p, 3, 3, source)) return false;
    } else if (!ParseShape(p, source)) {
      return false;
    }
    // Loading has just set the divisions to 3 x 3. In size mode these fields carry the command's
    // size, so they are put back.
    p.divisionsX = a.divisionsX;
    p.divisionsY = a.divisionsY;
    return true;
  }
  if (source.empty() || source[0] != '<') return LoadPictureImage(p, p.divisionsX, p.divisionsY, source);
  if (source.rfind("<CUT/X", 0) == 0 && source.size() >= 14) {
    // Removes the cut prefix from the caller's source too, so p.source later holds the name
    // without the rectangle.
    source = ParseCut(p, source);
    if ((source.empty() || source[0] != '<') && !LoadPictureImage(p, p.divisionsX, p.divisionsY, source))
      return false;
  }
  if (source.rfind("<SCREENSHOT>", 0) == 0) {
    p.captureKind = 2;
    // The capture has to be taken before the load below, which fetches the graph of the latest
    // one.
    ThePictureHost().CaptureScreenShot();
    LoadPictureImage(p, p.divisionsX, p.divisionsY, source);
  } else if (!source.empty() && source[0] == '<' && !LoadPictureImage(p, p.divisionsX, p.divisionsY, source)) {
    return false;
  }
  if (p.cut[0]) {
    // Fits the rectangle into one cell. Positions are limited first, because the lengths depend on
    // them, and the cell size is replaced last, because the earlier lines need the full one. In a
    // 32-pixel cell, a cut from 10 to 50 keeps position 10 and its length drops from 40 to 22,
    // which becomes the cell width.
    p.cut[1] = std::min(p.cut[1], p.cellWidthTarget - 1);
    p.cut[3] = std::min(p.cut[3], p.cellHeightTarget - 1);
    p.cut[2] = std::min(p.cut[2], std::max(p.cellWidthTarget - p.cut[1], 1));
    p.cut[4] = std::min(p.cut[4], std::max(p.cellHeightTarget - p.cut[3], 1));
    p.cellWidthTarget = std::min(p.cut[2], p.cellWidthTarget);
    p.cellHeightTarget = std::min(p.cut[4], p.cellHeightTarget);
  }
  return true;
}

}  // namespace

void SetUpPicture(Picture& p, const PictureShowArgs& a, const std::string& sourceArg) {
  PictureHost& host = ThePictureHost();
  std::string source = sourceArg;
  if (a.delay >= 1) {
    // The check may replace source with the expanded name, and that is the form queued.
    if (CheckPictureSource(source)) QueueShow(p, a.kind, a, source);
    return;
  }
  p.erased = p.imagePending = p.erasing = false;
  p.isString = false;
  p.sizeMode = a.kind == 4;
  p.filled = 1;
  p.captureKind = -1;
  p.cut[0] = 0;
  ThePictureStepHooks().restoreBaseImage(p);
  p.nearestFilter = host.PictureFilterSetting();
  p.divisionsX = a.divisionsX;
  p.divisionsY = a.divisionsY;
  // Size mode skips these checks because its division fields hold a size, not a number of cells.
  if (!p.sizeMode) {
    if (p.divisionsX < 1 || p.divisionsY < 1) {
      if (host.IsTestPlay())
        ReportAtCommand(
            host,
            Format(
                host.LookupUiText("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                {std::to_string(p.id), std::to_string(p.divisionsX), std::to_string(p.divisionsY)}),
            host.LookupUiText("ディレイを使用していた場合は↓と位置が変わることがあります"));
      p.divisionsX = std::max(p.divisionsX, 1);
      p.divisionsY = std::max(p.divisionsY, 1);
    }
    if (PictureDivisionsRefused(p.id, p.divisionsX, p.divisionsY)) {
      p.erased = true;
      return;
    }
  }
  double x = a.x, y = a.y;
  ApplyMapLink(p, a, x, y);
  p.frameTiled = (a.flags & 0x200) != 0;
  // Taken before the load replaces graph. A value of 0 is what later tells a first show from a
  // change to a picture already on screen.
  p.previousGraph = p.graph;
  const int framesBefore = p.framesLeft;
  if (!LoadShowSource(p, a, source)) {
    p.erased = true;
    return;
  }
  // A movie starts from its beginning at every show.
  if (p.movie == 1) {
    host.SeekMovie(p.graph, 0);
    host.PlayMovie(p.graph, p.movieLoop == 1);
  }
  if (source != p.source) NoteLoadedFileUse(p.id, 0, p.loadedFileName);
  // A new image on a picture that stood on four corners returns it to a single position, the mean
  // of the corners where they are now: corner x values of 0, 100, 0 and 100 give 50. Start and
  // target both get it, so Rebase yields the same point whether or not a motion was running.
  if (source != p.source && p.fourCorner) {
    p.fourCorner = false;
    double mx = 0, my = 0;
    for (int i = 0; i < 4; ++i) {
      if (framesBefore < 1) {
        p.cornerXStart[i] = p.cornerXTarget[i];
        p.cornerYStart[i] = p.cornerYTarget[i];
      } else {
        p.cornerXStart[i] = PictureCurrent(PictureTruncate(p.cornerXTarget[i]), PictureTruncate(p.cornerXStart[i]),
                                           framesBefore, p.framesTotal);
        p.cornerYStart[i] = PictureCurrent(PictureTruncate(p.cornerYTarget[i]), PictureTruncate(p.cornerYStart[i]),
                                           framesBefore, p.framesTotal);
      }
      mx += p.cornerXStart[i] / 4;
      my += p.cornerYStart[i] / 4;
    }
    p.xTarget = p.xStart = mx;
    p.yTarget = p.yStart = my;
  }
  p.source = source;
  p.loadedFileName = source;
  NoteLoadedFileUse(p.id, -1, source);
  // One frame step is taken off first, so the new starts are those of the motion after this step.
  // The count doesn't go below -1.
  p.framesLeft = std::max(p.framesLeft - host.FrameStep(), -1);
  Rebase(p, false);
  const int oldAnchor = p.anchorStart;
  p.anchorStart = p.anchorTarget;
  // A relative show counts from the present position, not from the old target: at 120, a move of
  // 30 aims at 150. This is worked out before the anchor correction below changes the starts.
  p.xTarget = x + (a.relative ? p.xStart : 0);
  p.yTarget = y + (a.relative ? p.yStart : 0);
  if (p.previousGraph != 0) {
    int ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    PictureAnchorOffset(p.anchorTarget, p.cellWidthTarget, p.cellHeightTarget, ax0, ay0);
    PictureAnchorOffset(a.anchor, p.cellWidthTarget, p.cellHeightTarget, ax1, ay1);
    // Moves the start so that the image stays where it is when the anchor changes. For a 100 x 100
    // cell at zoom 100, going from top left to centre adds 50 to both starts. It needs the old
    // anchorTarget, so it has to come before SetTargets.
    p.xStart -= static_cast<int>((ax0 - ax1) * p.zoomXStart / 100);
    p.yStart -= static_cast<int>((ay0 - ay1) * p.zoomYStart / 100);
  }
  (void)oldAnchor;
  SetTargets(p, a);
  if (p.previousGraph == 0) {
    FirstShowStarts(p, a, x, y);
  } else {
    p.anchorStart = static_cast<std::int16_t>(a.anchor);
    p.cellWidthStart = p.cellWidthTarget;
    p.cellHeightStart = p.cellHeightTarget;
  }
  if (!p.isString && !p.sizeMode && PicturePatternTooLarge(p)) return;
  p.loopShiftX = p.loopShiftY = 0;
  // Both counts are set together to begin the new motion. With 0 frames the motion counts as
  // finished, and the next Rebase starts from the targets.
  p.framesLeft = p.framesTotal = a.frames;
}

void SetUpPictureFourCorner(Picture& p, const PictureShowArgs& a, const int corners[8], const std::string& sourceArg) {
  PictureHost& host = ThePictureHost();
  std::string source = sourceArg;
  if (a.delay >= 1) {
    if (CheckPictureSource(source)) {
      QueueShow(p, 5, a, source);
      // The eight corner values follow the common 16 numbers, at positions 16 to 23 of the row.
      p.queue.back().insert(p.queue.back().end(), corners, corners + 8);
    }
    return;
  }
  p.erased = p.imagePending = p.erasing = false;
  p.isString = p.sizeMode = false;
  p.shapeKind = -1;
  p.captureKind = -1;
  p.cut[0] = 0;
  p.nearestFilter = host.PictureFilterSetting();
  p.divisionsX = std::max(a.divisionsX, 1);
  p.divisionsY = std::max(a.divisionsY, 1);
  if (PictureDivisionsRefused(p.id, p.divisionsX, p.divisionsY)) {
    p.erased = true;
    return;
  }
  if (!p.fourCorner) {
    // The corners start from the box of the last draw.
    const double* box = p.drawnBox;
    // Corner order is first both x edges at box[2], then both at box[3]. The corners array and the
    // cornerX and cornerY fields use the same indices.
    const double xs[4] = {box[0], box[1], box[0], box[1]}, ys[4] = {box[2], box[2], box[3], box[3]};
    for (int i = 0; i < 4; ++i) p.cornerXTarget[i] = xs[i], p.cornerYTarget[i] = ys[i];
  }
  // The map link is decided once from the picture's state before the show, for all corners.
  double cx[4], cy[4];
  const bool wasLinked = p.mapLinked;
  for (int i = 0; i < 4; ++i) {
    cx[i] = corners[2 * i];
    cy[i] = corners[2 * i + 1];
    // The first call changes mapLinked. Without this reset, a relative show that leaves the map
    // would take the scroll off the first corner only and bend the picture.
    p.mapLinked = wasLinked;
    ApplyMapLink(p, a, cx[i], cy[i]);
  }
  ThePictureStepHooks().restoreBaseImage(p);
  p.previousGraph = p.graph;
  if (!LoadShowSource(p, PictureShowArgs{a.divisionsX, a.divisionsY}, source)) {
    p.erased = true;
    return;
  }
  if (source != p.source) NoteLoadedFileUse(p.id, 0, p.loadedFileName);
  p.source = source;
  p.loadedFileName = source;
  NoteLoadedFileUse(p.id, -1, source);
  p.framesLeft = std::max(p.framesLeft - host.FrameStep(), -1);
  const int l = p.framesLeft, n = p.framesTotal;
  for (int i = 0; i < 4; ++i) {
    if (l < 1) {
      p.cornerXStart[i] = p.cornerXTarget[i];
      p.cornerYStart[i] = p.cornerYTarget[i];
    } else {
      p.cornerXStart[i] = PictureCurrent(PictureTruncate(p.cornerXTarget[i]), PictureTruncate(p.cornerXStart[i]), l, n);
      p.cornerYStart[i] = PictureCurrent(PictureTruncate(p.cornerYTarget[i]), PictureTruncate(p.cornerYStart[i]), l, n);
    }
    // In a relative show each corner moves from its own present place, so the same offset for all
    // four keeps the shape.
    p.cornerXTarget[i] = cx[i] + (a.relative ? p.cornerXStart[i] : 0);
    p.cornerYTarget[i] = cy[i] + (a.relative ? p.cornerYStart[i] : 0);
  }
  Rebase(p, false);
  PictureShowArgs targets = a;
  // From edit version 312 on, the command's zoom and angle are replaced by 100 and 0 for a picture
  // on four corners.
  if (host.EditVersion() >= 312) targets.zoomX = targets.zoomY = 100, targets.angle = 0;
  SetTargets(p, targets);
  if (p.previousGraph == 0) {
    FirstShowStarts(p, targets, p.xTarget, p.yTarget);
    // On a first show the corners start at their targets, so the picture doesn't slide in from the
    // box set above.
    for (int i = 0; i < 4; ++i) p.cornerXStart[i] = p.cornerXTarget[i], p.cornerYStart[i] = p.cornerYTarget[i];
    p.angleStart = a.angle == kPictureKeep ? 0 : targets.angle;
  } else {
    p.anchorStart = static_cast<std::int16_t>(a.anchor);
    p.cellWidthStart = p.cellWidthTarget;
    p.cellHeightStart = p.cellHeightTarget;
  }
  if (PicturePatternTooLarge(p)) return;
  p.loopShiftX = p.loopShiftY = 0;
  p.framesLeft = p.framesTotal = a.frames;
  // Set only once the show has succeeded. The next four-corner show then continues from these
  // corners and not from the last drawn box.
  p.fourCorner = true;
}

// Shows a text as a picture. No file is involved, so a delayed text is queued without a source
// check, and the starts are those of a first show every time.
void SetUpStringPicture(Picture& p, const PictureShowArgs& a, const std::string& text) {
  PictureHost& host = ThePictureHost();
  if (a.delay >= 1) {
    QueueShow(p, 1, a, text);
    return;
  }
  p.erased = p.imagePending = p.erasing = false;
  p.isString = true;
  // A text shown where a picture on four corners was is placed by its own position: kept on
  // the corners, it was drawn from the old corners' geometry instead.
  p.sizeMode = p.fourCorner = false;
  p.shapeKind = -1;
  p.filled = 1;
  ThePictureStepHooks().restoreBaseImage(p);
  p.captureKind = -1;
  p.cut[0] = 0;
  p.nearestFilter = host.PictureFilterSetting();
  double x = a.x, y = a.y;
  ApplyMapLink(p, a, x, y);
  p.text.source = text;
  // The layout starts anew (typing from nothing) and knows which command set it, for the
  // renderer's reports.
  MessageText& layout = p.text.Layout();
  layout.instant = false;
  layout.source = text;
  layout.prepared.clear();
  layout.keepNearestFilter = p.nearestFilter;
  int point[4];
  host.ProcessingPoint(point);
  layout.pointMapEvent = point[1];
  layout.pointCommonEvent = point[2];
  layout.pointLine = point[3];
  NoteLoadedFileUse(-1, 1, p.loadedFileName);
  p.loadedFileName.clear();
  p.source.clear();
  // With graph at 0, an image shown later in this picture counts as a first show and doesn't move
  // on from the text.
  p.graph = p.previousGraph = 0;
  p.framesLeft = std::max(p.framesLeft - host.FrameStep(), -1);
  Rebase(p, true);
  p.anchorStart = p.anchorTarget;
  p.xTarget = x + (a.relative ? p.xStart : 0);
  p.yTarget = y + (a.relative ? p.yStart : 0);
  SetTargets(p, a);
  // Has to follow the target lines above: a relative target is counted from xStart and yStart,
  // which this call overwrites.
  FirstShowStarts(p, a, x, y);
  p.framesLeft = p.framesTotal = a.frames;
  p.text.originX = layout.originX = static_cast<float>(p.xTarget);
  p.text.originY = layout.originY = static_cast<float>(p.yTarget);
  p.text.speed = host.TextSpeed();
  layout.speed = p.text.speed;
  host.MeasureText(p.text);
  // The size is known only after measuring. Start and target both get it, replacing the earlier
  // picture's size, so the text doesn't grow or shrink into place.
  p.cellWidthTarget = p.cellWidthStart = p.text.width;
  p.cellHeightTarget = p.cellHeightStart = p.text.height;
  p.loopShiftX = p.loopShiftY = 0;
}

namespace {

// Runs setUp on each ID from first to last, creating the records that are missing. Returns false
// only when the record limit stopped it; a picture whose image failed to load doesn't change the
// result. If first is above last, nothing is set up and it returns true.
template <class SetUp>
bool ShowRange(int first, int last, SetUp setUp) {
  PictureHost& host = ThePictureHost();
  PictureList& list = ThePictureList();
  WarnOfWidePictureRange(first, last);
  auto finish = [&](Picture& p) { host.ProcessingPoint(p.showOrigin); };
  const std::size_t limit = host.PictureRecordLimit();
  bool refused = false;
  std::size_t i = static_cast<std::size_t>(FindPictureIndex(list, first));
  // The ID is counted in 64 bits, so a range that ends at the largest int still ends the loop.
  for (std::int64_t id = first; id <= last; ++id, ++i) {
    // The list is ordered by ID and i moves along with id, so the record at i is either the wanted
    // one or a later one with a gap before it. With 3 and 5 in the list, the range 3 to 5 finds 3,
    // inserts 4 at index 1 and then finds 5 at index 2.
    if (!(i < list.pictures.size() && list.pictures[i].id == id)) {
      if (list.pictures.size() >= limit) {
        // The pictures set up so far stay as they are, and the rest of the range is left alone,
        // including IDs that already have a record.
        refused = true;
        break;
      }
      Picture fresh;
      fresh.id = static_cast<int>(id);
      list.pictures.insert(list.pictures.begin() + static_cast<std::ptrdiff_t>(i), std::move(fresh));
    }
    setUp(list.pictures[i]);
    if (i < list.pictures.size()) finish(list.pictures[i]);
  }
  // Insertions shift the positions of later records, so the index is rebuilt once after the loop,
  // also when the limit cut it short.
  RebuildPictureIndex(list);
  PictureOrderChanged() = true;
  if (refused) ReportPictureRecordLimit(list.pictures.size(), limit);
  return !refused;
}

}  // namespace

void ReportMovieCutShort(const Picture& picture) {
  PictureHost& host = ThePictureHost();
  ReportAtCommand(host,
                  Format(host.LookupUiText("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"),
                         {Cut250(host.DataPath() + picture.loadedFileName)}),
                  host.LookupUiText(kLoadErrorDetail));
}

void ReportPictureRecordLimit(std::size_t held, std::size_t limit) {
  PictureHost& host = ThePictureHost();
  // A report of memory, not of a text: the pictures' records are what ran short.
  ReportAtCommand(host, host.LookupUiText("エラー：メモリが足りないため、処理を中止しました"),
                  std::to_string(held) + " pictures held, at most " + std::to_string(limit));
}

// Only reports: ShowRange ignores the result and goes on with the show. The absolute difference is
// used, so a range given backwards is reported too.
bool WarnOfWidePictureRange(int first, int last) {
  // The width in 64 bits: |first - last| of two int32 IDs can exceed int32.
  if (std::llabs(static_cast<std::int64_t>(first) - last) <= 9999) return false;
  PictureHost& host = ThePictureHost();
  ReportAtCommand(
      host,
      host.LookupUiText(
          "[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
      std::to_string(first) + " - " + std::to_string(last));
  return true;
}

// Every picture in the range gets the same arguments, so an absolute position puts them all in one
// place, while a relative one moves each from where it stands.
bool ShowPictureRange(int first, int last, const std::string& source, const PictureShowArgs& args) {
  return ShowRange(first, last, [&](Picture& p) { SetUpPicture(p, args, source); });
}

bool ShowPictureRangeFourCorner(int first, int last, const std::string& source, const PictureShowArgs& args,
                                const int corners[8]) {
  return ShowRange(first, last, [&](Picture& p) { SetUpPictureFourCorner(p, args, corners, source); });
}

bool ShowTextPictureRange(int first, int last, const std::string& text, const PictureShowArgs& args) {
  return ShowRange(first, last, [&](Picture& p) { SetUpStringPicture(p, args, text); });
}

}  // namespace engine
