#include "engine/core/EngineServices.h"
#include "engine/core/GameIni.h"
#include "engine/core/Paths.h"
#include "engine/core/fkeys/FunctionKeyServices.h"
#include "engine/core/fkeys/FunctionKeys.h"
#include "engine/text/TextUtil.h"

namespace engine {

void CopySelectedTextToClipboard() {
  const GameIniSettings& ini = GameIni();
  if (ini.SelectedText_to_ClipBoard_F2 < 1 || ini.ClipBoard_Use < 1) return;
  FunctionKeyServices& k = KeyServices();
  std::string text;
  const int choice = k.ChoiceCursorIndex();
  if (choice >= 0 && choice <= 9) {
    text = k.ChoiceText(choice);
  } else {
    const std::vector<PictureTextView> pictures = k.PictureTextViews();
    bool found = false;
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
      if (it->underPointer && it->isString && it->lastOpacity >= 1) {
        text = it->sourceText;
        found = true;
        break;
      }
    }
    if (!found) return;
  }
  PutClipboardUtf8Text(DecodeEscapeBytes(DecodeEscapeBytes(text)));
}

}  // namespace engine
