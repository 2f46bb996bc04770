// Every Japanese text that engine/ and app/ pass to a UI-text lookup as a literal (directly,
// through a named constant of the same sources, or through a function of the same file that
// hands one of its parameters to a lookup) must be a key of the table: a text that is not gives
// "<ERROR STRING>" on screen. Rerun after merging new callers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/StartUpMessages.h"
#include "engine/text/UiText.h"
#include "platform/base/Utf16.h"

namespace {

namespace fs = std::filesystem;

struct ScanToken {
  enum Kind { kName, kText, kMark } kind;
  std::string text;  // a name, a decoded literal (adjacent literals joined) or one mark
  int line;
};

// Reads one C++ string literal starting at its opening quote; escapes decoded.
std::string ReadLiteral(const std::string& src, std::size_t& i, int& line) {
  std::string out;
  for (++i; i < src.size() && src[i] != '"'; ++i) {
    if (src[i] != '\\') {
      out += src[i];
      continue;
    }
    const char c = src[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '\n': ++line; break;
      default: out += c; break;  // \\ \" \' \?
    }
  }
  ++i;
  return out;
}

std::vector<ScanToken> Tokenize(const std::string& src) {
  std::vector<ScanToken> tokens;
  int line = 1;
  for (std::size_t i = 0; i < src.size();) {
    const char c = src[i];
    if (c == '\n') {
      ++line, ++i;
    } else if (src.compare(i, 2, "//") == 0) {
      while (i < src.size() && src[i] != '\n') ++i;
    } else if (src.compare(i, 2, "/*") == 0) {
      const std::size_t end = src.find("*/", i + 2);
      for (std::size_t k = i; k < end && k < src.size(); ++k) line += src[k] == '\n';
      i = end == std::string::npos ? src.size() : end + 2;
    } else if (c == '\'') {
      for (++i; i < src.size() && src[i] != '\''; ++i) i += src[i] == '\\';
      ++i;
    } else if (c == '"' || (src.compare(i, 3, "u8\"") == 0)) {
      if (c != '"') i += 2;
      const int at = line;
      std::string text = ReadLiteral(src, i, line);
      if (!tokens.empty() && tokens.back().kind == ScanToken::kText) {
        tokens.back().text += text;  // adjacent literals are one
      } else {
        tokens.push_back({ScanToken::kText, text, at});
      }
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t end = i;
      while (end < src.size() && (std::isalnum(static_cast<unsigned char>(src[end])) || src[end] == '_')) ++end;
      tokens.push_back({ScanToken::kName, src.substr(i, end - i), line});
      i = end;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      tokens.push_back({ScanToken::kMark, std::string(1, c), line});
      ++i;
    }
  }
  return tokens;
}

bool IsMark(const std::vector<ScanToken>& t, std::size_t i, const char* mark) {
  return i < t.size() && t[i].kind == ScanToken::kMark && t[i].text == mark;
}

// The lookups of the engine and the player, and their short forms.
const std::set<std::string> kLookupNames = {"LookupUiText", "LookupUiTextW", "UiText", "UiTextW",
                                            "MapUiText",    "Ui",            "UiWide"};

struct ScannedSource {
  std::string path;
  std::vector<ScanToken> tokens;
};

// Constants are named kName.
bool IsConstantName(const std::string& name) {
  return name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1]));
}

// Named texts: `kName = "..."` and `kName[] = {"...", ...}` (every text of the list).
void CollectConstants(const ScannedSource& source, std::map<std::string, std::vector<std::string>>& named) {
  const std::vector<ScanToken>& t = source.tokens;
  for (std::size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i].kind != ScanToken::kName || !IsConstantName(t[i].text)) continue;
    std::size_t j = i + 1;
    if (IsMark(t, j, "[")) {
      while (j < t.size() && !IsMark(t, j, "]")) ++j;
      ++j;
    }
    if (!IsMark(t, j, "=")) continue;
    ++j;
    if (j < t.size() && t[j].kind == ScanToken::kText && (IsMark(t, j + 1, ";") || IsMark(t, j + 1, ","))) {
      named[t[i].text].push_back(t[j].text);
    } else if (IsMark(t, j, "{")) {
      std::vector<std::string> texts;
      int depth = 0;
      for (; j < t.size(); ++j) {
        if (IsMark(t, j, "{")) ++depth;
        if (IsMark(t, j, "}") && --depth == 0) break;
        if (t[j].kind == ScanToken::kText) texts.push_back(t[j].text);
      }
      // Only lists of texts alone; tables of records hold other texts too.
      if (!texts.empty()) named[t[i].text + "[]"] = texts;
    }
  }
}

struct Found {
  std::string where;
  std::string text;
};

// The token ranges [first, last) of the arguments of the call or parameter list whose "(" is at
// `open`; `close` receives the position of its ")".
std::vector<std::pair<std::size_t, std::size_t>> Arguments(const std::vector<ScanToken>& t, std::size_t open,
                                                           std::size_t& close) {
  std::vector<std::pair<std::size_t, std::size_t>> args;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t j = open; j < t.size(); ++j) {
    if (IsMark(t, j, "(") || IsMark(t, j, "[") || IsMark(t, j, "{")) ++depth;
    if (IsMark(t, j, ")") || IsMark(t, j, "]") || IsMark(t, j, "}")) {
      if (--depth == 0) {
        if (j > start) args.push_back({start, j});
        close = j;
        return args;
      }
    }
    if (depth == 1 && IsMark(t, j, ",")) {
      args.push_back({start, j});
      start = j + 1;
    }
  }
  close = t.size();
  return args;
}

// Words followed by a parenthesis and a block that define no function.
const std::set<std::string> kStatementWords = {"if", "for", "while", "switch", "catch"};

// The lookups of one file: each name with the argument that holds the text. Beside the lookups
// themselves (argument 0), a function of the file that passes one of its parameters on to a
// lookup as that lookup's text counts as a lookup at that parameter.
std::map<std::string, std::size_t> LookupsOf(const ScannedSource& source) {
  const std::vector<ScanToken>& t = source.tokens;
  std::map<std::string, std::size_t> lookups;
  for (const std::string& name : kLookupNames) lookups[name] = 0;
  for (bool grown = true; grown;) {
    grown = false;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i].kind != ScanToken::kName || !IsMark(t, i + 1, "(") || lookups.count(t[i].text) ||
          kStatementWords.count(t[i].text)) {
        continue;
      }
      std::size_t close = 0;
      const auto params = Arguments(t, i + 1, close);
      std::size_t body = close + 1;
      while (body < t.size() && t[body].kind == ScanToken::kName &&
             (t[body].text == "const" || t[body].text == "override" || t[body].text == "noexcept")) {
        ++body;
      }
      if (!IsMark(t, body, "{")) continue;  // a call or a declaration, no definition
      // Each parameter's name: its last name before a default value.
      std::map<std::string, std::size_t> names;
      for (std::size_t p = 0; p < params.size(); ++p) {
        std::string name;
        for (std::size_t j = params[p].first; j < params[p].second && !IsMark(t, j, "="); ++j) {
          if (t[j].kind == ScanToken::kName) name = t[j].text;
        }
        if (!name.empty()) names[name] = p;
      }
      std::size_t end = 0;
      Arguments(t, body, end);
      for (std::size_t j = body; j + 1 < end && !lookups.count(t[i].text); ++j) {
        const auto callee = t[j].kind == ScanToken::kName ? lookups.find(t[j].text) : lookups.end();
        if (callee == lookups.end() || !IsMark(t, j + 1, "(")) continue;
        std::size_t callClose = 0;
        const auto args = Arguments(t, j + 1, callClose);
        if (callee->second >= args.size()) continue;
        const auto arg = args[callee->second];
        if (arg.second != arg.first + 1 || t[arg.first].kind != ScanToken::kName) continue;
        const auto param = names.find(t[arg.first].text);
        if (param == names.end()) continue;
        lookups[t[i].text] = param->second;
        grown = true;
      }
    }
  }
  return lookups;
}

std::vector<Found> LookedUpTexts(const std::vector<ScannedSource>& sources,
                                 const std::map<std::string, std::vector<std::string>>& named) {
  std::vector<Found> found;
  for (const ScannedSource& source : sources) {
    const std::vector<ScanToken>& t = source.tokens;
    // A constant of the caller's own file hides one of the same name elsewhere (file-local
    // lists such as kWords exist in several files).
    std::map<std::string, std::vector<std::string>> local;
    CollectConstants(source, local);
    const auto lookUp = [&](const std::string& name) -> const std::vector<std::string>* {
      const auto own = local.find(name);
      if (own != local.end()) return &own->second;
      const auto other = named.find(name);
      return other != named.end() ? &other->second : nullptr;
    };
    const std::map<std::string, std::size_t> lookups = LookupsOf(source);
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
      if (t[i].kind != ScanToken::kName || !IsMark(t, i + 1, "(")) continue;
      const auto lookup = lookups.find(t[i].text);
      if (lookup == lookups.end()) continue;
      // A declaration or definition of the lookup itself is no call.
      if (i > 0 && (t[i - 1].text == "string" || t[i - 1].text == "char" || t[i - 1].text == "::" ||
                    IsMark(t, i - 1, ":"))) {
        continue;
      }
      std::size_t close = 0;
      const auto args = Arguments(t, i + 1, close);
      if (lookup->second >= args.size()) continue;
      const std::string where = source.path + ":" + std::to_string(t[i].line);
      // The texts an argument can be: a literal, a named text or list, or either branch of a
      // choice between such.
      const auto collect = [&](auto& self, std::size_t a, std::size_t b) -> void {
        if (a >= b) return;
        const ScanToken& arg = t[a];
        if (arg.kind == ScanToken::kText && b - a == 1) {
          found.push_back({where, arg.text});
        } else if (arg.kind == ScanToken::kName && b - a == 1) {
          if (const std::vector<std::string>* n = lookUp(arg.text)) {
            for (const std::string& text : *n) found.push_back({where + " " + arg.text, text});
          }
        } else if (arg.kind == ScanToken::kName && IsMark(t, a + 1, "[") && !IsMark(t, a + 2, "]")) {
          if (const std::vector<std::string>* n = lookUp(arg.text + "[]")) {
            for (const std::string& text : *n) found.push_back({where + " " + arg.text, text});
          }
        } else {
          std::size_t question = b, colon = b;
          int depth = 0;
          for (std::size_t j = a; j < b; ++j) {
            if (IsMark(t, j, "(") || IsMark(t, j, "[")) ++depth;
            if (IsMark(t, j, ")") || IsMark(t, j, "]")) --depth;
            if (depth == 0 && IsMark(t, j, "?") && question == b) question = j;
            if (depth == 0 && IsMark(t, j, ":") && question < j && colon == b && !IsMark(t, j + 1, ":") &&
                !IsMark(t, j - 1, ":")) {
              colon = j;
            }
          }
          if (colon == b) return;
          self(self, question + 1, colon);
          self(self, colon + 1, b);
        }
      };
      collect(collect, args[lookup->second].first, args[lookup->second].second);
    }
  }
  return found;
}

std::set<std::string> TableKeys() {
  std::set<std::string> keys;
  for (int n = 0; n < kUiTextKeyCount; ++n) keys.insert(ZdUtf16ToUtf8(UiTextKey(n)));
  return keys;
}

std::vector<ScannedSource> ReadSources(const fs::path& root) {
  std::vector<ScannedSource> sources;
  for (const char* folder : {"engine", "app"}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      const fs::path& p = entry.path();
      if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
      if (p.filename() == "UiTextRows.cpp") continue;  // the table itself
      std::ifstream in(p, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      sources.push_back({fs::relative(p, root).string(), Tokenize(content.str())});
    }
  }
  return sources;
}

fs::path SourceRoot() { return fs::path(ZD_SOURCE_ROOT); }

// The texts the reader finds looked up in one file of the given code.
std::vector<std::string> TextsLookedUpIn(const std::string& code) {
  const ScannedSource one{"x.cpp", Tokenize(code)};
  std::map<std::string, std::vector<std::string>> named;
  CollectConstants(one, named);
  std::vector<std::string> texts;
  for (const Found& f : LookedUpTexts({one}, named)) texts.push_back(f.text);
  return texts;
}

TEST(UiTextSourceScan, ReaderFindsLiteralsAndNamedTexts) {
  EXPECT_EQ(TextsLookedUpIn("constexpr const char* kA = \"a\" \"b\";\n"
                            "const char* kList[] = {\"c\", \"d\"};\n"
                            "// UiText(\"comment\")\n"
                            "f(UiText(\"e\\r\\n\"), host.LookupUiText(kA), Ui(kList[i]), UiText(\"f\" + x));\n"),
            (std::vector<std::string>{"e\r\n", "ab", "c", "d"}));
}

// A text handed to a function that passes it on to a lookup is looked up all the same, also
// through a second such function and at a parameter other than the first; so is each branch of
// a choice between texts.
TEST(UiTextSourceScan, ReaderFollowsTextsThroughTheFilesOwnFunctions) {
  EXPECT_EQ(TextsLookedUpIn("void Report(const std::string& detail, const char* message) {\n"
                            "  ReportDataError(UiText(message), detail, \"\");\n"
                            "}\n"
                            "void ReportFlushed(const std::string& message) const { Report(\"\", message); }\n"
                            "constexpr const char* kB = \"b\";\n"
                            "void Run(const std::string& text) {\n"
                            "  Report(text, \"a\");\n"
                            "  ReportFlushed(kB);\n"
                            "  ReportFlushed(\"c\" + text);\n"
                            "  Other(\"d\");\n"
                            "  UiText(fog ? \"e\" : kB);\n"
                            "}\n"),
            (std::vector<std::string>{"a", "b", "e", "b"}));
}

TEST(UiTextSourceScan, EveryLookedUpLiteralIsAKey) {
  const fs::path root = SourceRoot();
  ASSERT_TRUE(fs::exists(root / "engine" / "text" / "UiText.h")) << root;
  const std::vector<ScannedSource> sources = ReadSources(root);
  std::map<std::string, std::vector<std::string>> named;
  for (const ScannedSource& source : sources) CollectConstants(source, named);
  const std::set<std::string> keys = TableKeys();
  const std::vector<Found> found = LookedUpTexts(sources, named);
  EXPECT_GT(found.size(), 200u) << "the scan no longer sees the callers";
  for (const Found& f : found) {
    EXPECT_TRUE(keys.count(f.text)) << f.where << ": \"" << f.text << "\" is no key of the UI text table";
  }
}

TEST(UiTextSourceScan, StartUpMessagesAreKeys) {
  const std::set<std::string> keys = TableKeys();
  for (const char* text :
       {engine::kTooLongFolder, engine::kTooLongFolderCaption, engine::kBadBasicFolder, engine::kDataFolderMissing,
        engine::kArchiveUnreadable, engine::kArchiveVersionsDiffer, engine::kArchiveTooOld,
        engine::kArchiveUnknownVersion, engine::kSingleArchiveUnusable, engine::kLibraryStartFailed,
        engine::kLibraryStartFailedCaption, engine::kForcedFullScreen, engine::kForcedFullScreenCaption,
        engine::kPreviousStartFailed, engine::kPreviousStartFailedCaption, engine::kMidiPlayerMissing,
        engine::kMidiPlayerMissingCaption}) {
    EXPECT_TRUE(keys.count(text)) << text;
  }
}

}  // namespace
