// Face names: the alias table, the installed families as fontconfig lists them (private font
// files included), and the match of a family to its file.
#include "platform/fonts/FontsInternal.h"

#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/base/LibraryStateAllocations.h"
#include "platform/base/Utf16.h"
#include "platform/fileio/PathResolve.h"

namespace zd_fonts {

namespace {

struct Alias {
  const char* name;
  const char* family;
};

// Windows faces and the installed family that stands in for each. The Japanese faces all
// take IPA Gothic, which covers the JIS sets they cover; the Latin ones take the
// metric-compatible Liberation faces where there is one, else DejaVu.
const Alias aliases[] = {
    {"ＭＳ ゴシック", "IPAGothic"},     {"MS Gothic", "IPAGothic"},      {"ＭＳ Ｐゴシック", "IPAGothic"},
    {"MS PGothic", "IPAGothic"},        {"MS UI Gothic", "IPAGothic"},   {"ＭＳ 明朝", "IPAGothic"},
    {"MS Mincho", "IPAGothic"},         {"ＭＳ Ｐ明朝", "IPAGothic"},     {"MS PMincho", "IPAGothic"},
    {"メイリオ", "IPAGothic"},          {"Meiryo", "IPAGothic"},         {"Meiryo UI", "IPAGothic"},
    {"游ゴシック", "IPAGothic"},        {"Yu Gothic", "IPAGothic"},      {"Yu Gothic UI", "IPAGothic"},
    {"游明朝", "IPAGothic"},            {"Yu Mincho", "IPAGothic"},      {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}, {"Segoe UI", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},          {"Verdana", "DejaVu Sans"},      {"MS Sans Serif", "DejaVu Sans"},
    {"Consolas", "DejaVu Sans Mono"},   {"Lucida Console", "DejaVu Sans Mono"}, {"Georgia", "DejaVu Serif"},
};

std::string XmlEscaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '&') out += "&amp;";
    else if (*p == '<') out += "&lt;";
    else out += *p;
  }
  return out;
}

}  // namespace

Shared& State() {
  static Shared shared;
  return shared;
}

std::string AliasConfigXml() {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const Alias& alias : aliases) {
    xml += "  <alias binding=\"same\"><family>" + XmlEscaped(alias.name) + "</family><prefer><family>" +
           XmlEscaped(alias.family) + "</family></prefer></alias>\n";
  }
  xml += "</fontconfig>\n";
  return xml;
}

namespace {

// fontconfig's first load reads all its configuration files and font caches: milliseconds
// the start would otherwise wait for at its first font. The library's start begins it on a
// thread of its own, beside the window and the drawing device; the first font call takes it.
// The loader touches nothing but this record, which is never destroyed, so a process that
// ends before the load does is not disturbed by it.
struct ConfigLoad {
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;
  bool finished = false;
  FcConfig* config = nullptr;
};

ConfigLoad& Load() {
  static ConfigLoad* load = new ConfigLoad;
  return *load;
}

FcConfig* LoadConfig() {
  const std::string xml = AliasConfigXml();
  ZdLibraryStateAllocations libraryState;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return nullptr;
  FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue);
  return config;
}

void FinishLoad(ConfigLoad& load, FcConfig* config) {
  std::lock_guard lock(load.mutex);
  load.config = config;
  load.finished = true;
  load.done.notify_all();
}

// The loaded configuration, loading it here when nobody began to; null when fontconfig
// refused, and then the next call tries again.
FcConfig* TakeConfig() {
  ConfigLoad& load = Load();
  std::unique_lock lock(load.mutex);
  if (!load.started) {
    load.started = true;
    lock.unlock();
    FinishLoad(load, LoadConfig());
    lock.lock();
  }
  load.done.wait(lock, [&] { return load.finished; });
  FcConfig* config = load.config;
  if (config == nullptr) load.started = load.finished = false;
  return config;
}

}  // namespace

void BeginLoadingFontConfig() {
  ConfigLoad& load = Load();
  {
    std::lock_guard lock(load.mutex);
    if (load.started) return;
    load.started = true;
  }
  try {
    std::thread([&load] { FinishLoad(load, LoadConfig()); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(load.mutex);  // no thread: the first font call loads it itself
    load.started = false;
  }
}

// Called with the lock held.
bool EnsureLibraries() {
  Shared& s = State();
  if (s.config != nullptr) return true;
  // FreeType once only: a retry after fontconfig refused does not start a second library.
  if (s.library == nullptr && FT_Init_FreeType(&s.library) != 0) return false;
  FcConfig* config = TakeConfig();
  if (config == nullptr) return false;
  s.config = config;
  return true;
}

const std::vector<Family>& Families() {
  Shared& s = State();
  if (s.familiesValid) return s.families;
  s.families.clear();
  s.familiesValid = true;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, nullptr);
  FcFontSet* set = FcFontList(s.config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set == nullptr) return s.families;
  for (int i = 0; i < set->nfont; ++i) {
    FcLangSet* langs = nullptr;
    FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs);
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      std::string family = reinterpret_cast<const char*>(name);
      auto found = std::find_if(s.families.begin(), s.families.end(),
                                [&](const Family& f) { return f.name == family; });
      if (found == s.families.end()) {
        s.families.push_back({family, {}});
        found = s.families.end() - 1;
      }
      for (const char* lang : {"ja", "ko", "zh-cn", "zh-tw", "en"}) {
        if (langs != nullptr && FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual) {
          if (std::find(found->langs.begin(), found->langs.end(), lang) == found->langs.end()) {
            found->langs.push_back(lang);
          }
        }
      }
    }
  }
  FcFontSetDestroy(set);
  std::sort(s.families.begin(), s.families.end(), [](const Family& a, const Family& b) { return a.name < b.name; });
  return s.families;
}

const Family* FindFamily(const std::string& name) {
  for (const Family& family : Families()) {
    if (ZdNamesEqualIgnoringCase(family.name, name)) return &family;
  }
  return nullptr;
}

std::vector<std::pair<std::string, const Family*>> AliasEntries() {
  std::vector<std::pair<std::string, const Family*>> entries;
  for (const Alias& alias : aliases) {
    if (const Family* target = FindFamily(alias.family)) entries.emplace_back(alias.name, target);
  }
  return entries;
}

// Called with the lock held.
std::string ResolveFamilyLocked(const std::string& name) {
  for (const Alias& alias : aliases) {
    if (ZdNamesEqualIgnoringCase(alias.name, name)) {
      const Family* target = FindFamily(alias.family);
      return target != nullptr ? target->name : std::string();
    }
  }
  const Family* family = FindFamily(name);
  return family != nullptr ? family->name : std::string();
}

std::string ResolveFaceFamily(const std::u16string& faceName) {
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  if (!EnsureLibraries()) return std::string();
  return ResolveFamilyLocked(ZdUtf16ToUtf8(faceName));
}

// The family Windows would fall back on for a face it does not have, by char set.
std::string FallbackFamily(BYTE charSet) {
  const char* preferred = charSet == SHIFTJIS_CHARSET ? "IPAGothic" : "DejaVu Sans";
  if (const Family* family = FindFamily(preferred)) return family->name;
  if (const Family* family = FindFamily("IPAGothic")) return family->name;
  const std::vector<Family>& all = Families();
  return all.empty() ? std::string() : all.front().name;
}

bool MatchFile(const std::string& family, int weight, bool italic, std::string& file, int& index, bool& isBold,
               bool& isItalic) {
  Shared& s = State();
  const bool bold = weight >= 600;
  Shared::Match& answer = s.matches[{family, bold, italic}];
  if (!answer.found) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(s.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(s.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    FcChar8* path = nullptr;
    answer.found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (answer.found) {
      answer.file = reinterpret_cast<const char*>(path);
      answer.index = 0;
      FcPatternGetInteger(match, FC_INDEX, 0, &answer.index);
      int matchedWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
      FcPatternGetInteger(match, FC_SLANT, 0, &slant);
      answer.bold = matchedWeight >= FC_WEIGHT_DEMIBOLD;
      answer.italic = slant != FC_SLANT_ROMAN;
    }
    FcPatternDestroy(match);
  }
  if (!answer.found) return false;
  file = answer.file;
  index = answer.index;
  isBold = answer.bold;
  isItalic = answer.italic;
  return true;
}

// fontconfig (2.14) strips the blanks before a style name with an overlapping copy that also
// leaves the name's last bytes twice. A face whose style name begins with a blank is damaged
// and never reaches it: the style names FreeType gives and those of the name table (the
// subfamily names, and a variable font's instance names), in either byte form of the table.
namespace {
bool StyleBeginsWithBlank(FT_Face face) {
  auto blank = [](unsigned code) { return code == ' ' || (code >= '\t' && code <= '\r'); };
  if (face->style_name != nullptr && blank(static_cast<unsigned char>(face->style_name[0]))) return true;
  if (!FT_IS_SFNT(face)) return false;
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name{};
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.string_len == 0) continue;
    const bool style = name.name_id == TT_NAME_ID_FONT_SUBFAMILY || name.name_id == TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY ||
                       name.name_id == TT_NAME_ID_WWS_SUBFAMILY ||
                       (name.name_id >= 256 && FT_HAS_MULTIPLE_MASTERS(face));
    if (!style) continue;
    const unsigned firstByte = name.string[0];
    const unsigned firstUnit = name.string_len >= 2 ? (firstByte << 8 | name.string[1]) : firstByte;
    if (blank(firstByte) || (firstByte == 0 && blank(firstUnit))) return true;
  }
  return false;
}
}  // namespace

}  // namespace zd_fonts

using namespace zd_fonts;

int AddFontResourceExW(LPCWSTR path, DWORD flags, PVOID) {
  if (path == nullptr) return 0;
  const std::string file = ZdResolvePath(std::u16string_view(path, ZdUtf16Length(path)));
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  if (!EnsureLibraries() || file.empty()) return 0;
  FT_Face probe = nullptr;
  if (FT_New_Face(State().library, file.c_str(), -1, &probe) != 0) return 0;
  const int faces = static_cast<int>(probe->num_faces);
  FT_Done_Face(probe);
  for (int i = 0; i < faces; ++i) {
    FT_Face face = nullptr;
    if (FT_New_Face(State().library, file.c_str(), i, &face) != 0) continue;
    const bool damaged = StyleBeginsWithBlank(face);
    FT_Done_Face(face);
    if (damaged) return 0;
  }
  if (FcConfigAppFontAddFile(State().config, reinterpret_cast<const FcChar8*>(file.c_str())) != FcTrue) return 0;
  State().privateFiles.push_back(file);
  State().familiesValid = false;
  DropKeptFaces();
  return faces;
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD, PVOID) {
  if (path == nullptr) return FALSE;
  const std::string file = ZdResolvePath(std::u16string_view(path, ZdUtf16Length(path)));
  std::lock_guard<std::recursive_mutex> guard(State().lock);
  Shared& s = State();
  auto found = std::find(s.privateFiles.begin(), s.privateFiles.end(), file);
  if (s.config == nullptr || found == s.privateFiles.end()) return FALSE;
  s.privateFiles.erase(found);
  // fontconfig drops application fonts only all at once: the others are added again.
  FcConfigAppFontClear(s.config);
  for (const std::string& other : s.privateFiles) {
    FcConfigAppFontAddFile(s.config, reinterpret_cast<const FcChar8*>(other.c_str()));
  }
  s.familiesValid = false;
  DropKeptFaces();
  return TRUE;
}
