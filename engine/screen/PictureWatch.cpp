/*
 * Builds the debug window's lines for picture commands on watched IDs and appends them there. One
 * set of IDs, shared through PictureWatchIds, decides what is reported; the queued-picture line
 * and the range command both give nothing while it is empty or the window is closed. A queued
 * picture takes its processing point from the picture host, while a range command is handed its
 * point by the caller.
 */
#include "engine/screen/PictureWatch.h"

#include "engine/core/EngineServices.h"
#include "engine/event/TextCodes.h"
#include "engine/screen/PictureHost.h"
#include "engine/screen/ScreenText.h"
#include "engine/text/TextHelpers.h"

namespace engine {

namespace {

std::string Ui(const std::string& text) { return Services().Window().LookupUiText(text); }

// " -->[MapEv3/ｺﾓﾝ2/10行]" with the parts that exist.
std::string PointText(int mapEventId, int commonEventIndex, int line) {
  std::string out = "\r\n     -->[";
  if (mapEventId != -1) out += "MapEv" + std::to_string(mapEventId) + "/";
  if (commonEventIndex != -1) out += FillFormat(Ui("ｺﾓﾝ%d/"), {std::to_string(commonEventIndex)});
  out += FillFormat(Ui("%d行]"), {std::to_string(line)});
  return out;
}

}  // namespace

std::set<int>& PictureWatchIds() {
  static std::set<int> ids;
  return ids;
}

bool PictureWatchActive() { return !PictureWatchIds().empty() && Services().Tools().DebugWindowOpen(); }

std::string PictureWatchLine(const Picture& picture, int kind) {
  if (!PictureWatchActive() || PictureWatchIds().count(picture.id) == 0) return std::string();
  static const char* const kWords[3] = {"New", "Move", "Delete"};
  const std::string word = kind >= 0 && kind <= 2 ? Ui(kWords[kind]) : std::string();
  int point[4];
  ThePictureHost().ProcessingPoint(point);
  return FillFormat(Ui("# PictureWatch=> %d <%s>"), {std::to_string(picture.id), word + "/" + Ui("D")}) +
         PointText(point[1], point[2], point[3]);
}

// Checks neither the watched IDs nor the debug window; AppendCommandWatchLines does both before
// calling.
std::string PictureCommandWatchLine(int id, const std::string& operation, int mapEventId, int commonEventIndex,
                                    int line) {
  return FillFormat(Ui("# PictureWatch=> %d <%s>"), {std::to_string(id), operation}) +
         PointText(mapEventId, commonEventIndex, line);
}

void AppendCommandWatchLines(int first, int last, const std::string& operation, int mapEventId,
                             int commonEventIndex, int line) {
  if (!PictureWatchActive()) return;
  const auto& ids = PictureWatchIds();
  // Starting at the first watched ID not below first ties the work to the watched IDs, not the
  // range's width: with 3, 8 and 20 watched, 5 to 10 writes a line for 8 alone.
  for (auto it = ids.lower_bound(first); it != ids.end() && *it <= last; ++it)
    AppendPictureWatchLine(PictureCommandWatchLine(*it, operation, mapEventId, commonEventIndex, line));
}

void AppendPictureWatchLine(const std::string& line) {
  Services().Tools().AppendDebugLogText(ToWide(UnescapeBackslashes(line)) + u"\r\n");
}

}  // namespace engine
