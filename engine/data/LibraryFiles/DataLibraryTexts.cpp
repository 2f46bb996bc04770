#include <string>

#include "engine/text/TextConvert.h"
#include "engine/data/DataServices.h"
#include "engine/data/LibraryFiles/DataLibraryFiles.h"
#include "platform/fileio/FileIo.h"
#include "platform/kernel32/KernelObject.h"

namespace {

// MoveFile never replaces an existing file, which the ".broken" names rely on.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  const std::u16string wideFrom = Utf8ToWide(from.c_str());
  const std::u16string wideTo = Utf8ToWide(to.c_str());
  return MoveFileW(wideFrom.c_str(), wideTo.c_str()) != 0;
}

// A text file as Windows text mode writes it: every line feed preceded by a carriage return.
bool WriteTextThroughFileStandIns(const std::string& path, const std::string& text) {
  const std::u16string widePath = Utf8ToWide(path.c_str());
  HANDLE file = CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines.push_back('\r');
    lines.push_back(text[i]);
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  // Closing puts the written file in place: a failure there is a failed write too.
  const BOOL closed = CloseHandle(file);
  return ok != 0 && written == lines.size() && closed != 0;
}

}  // namespace

void ConnectDataFileNamesAndTextsToLibrary() {
  DataServices& services = GetDataServices();
  services.renameFile = RenameWithoutReplacing;
  services.writeTextFile = WriteTextThroughFileStandIns;
  services.codePageToUtf8 = [](const std::string& text, const std::string& locale) {
    return CodePageToUtf8(text.c_str(), nullptr, locale);
  };
  services.codedTextToUtf8 = [](const std::string& text, const std::string& locale) {
    return CodedTextToUtf8(text, locale);
  };
}
