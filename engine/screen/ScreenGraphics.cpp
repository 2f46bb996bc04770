/*
 * Keeps the current graphics object and forwards the base's file, error and text calls to the
 * engine services and the error reporter.
 */
#include "engine/screen/ScreenGraphics.h"

#include "engine/core/EngineServices.h"
#include "engine/core/ErrorReporter.h"

namespace engine {
namespace {
ScreenGraphics* g_installedGraphics = nullptr;
}  // namespace

bool ScreenGraphics::ReadWholeFile(const std::string& path, std::string& bytes) {
  return Services().Archives().ReadWholeFile(path, bytes);
}

// ReadWholeFile is virtual, so an override of it serves graph files too. When it fails, bytes is
// left as it was.
GameFileRead ScreenGraphics::ReadGraphFile(const std::string& path, GameFileBytes& bytes) {
  std::string read;
  if (!ReadWholeFile(path, read)) return GameFileRead::kMissing;
  bytes.Assign(std::vector<std::uint8_t>(read.begin(), read.end()));
  return GameFileRead::kRead;
}

void ScreenGraphics::ReportError(const std::string& message, const std::string& detail,
                                 const std::string& point) {
  engine::ReportError(true, message, detail, point);
}

std::string ScreenGraphics::LookupUiText(const std::string& japanese) {
  return Services().Window().LookupUiText(japanese);
}

// The pointer is not owned: the object must stay alive until another one, or null, is set.
void SetScreenGraphics(ScreenGraphics* graphics) { g_installedGraphics = graphics; }

ScreenGraphics& GetScreenGraphics() {
  static ScreenGraphics base;
  return g_installedGraphics != nullptr ? *g_installedGraphics : base;
}

}  // namespace engine
