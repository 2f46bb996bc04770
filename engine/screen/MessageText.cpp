/*
 * Lays out and draws message text that carries embedded control codes. DrawMessageText prepares a
 * changed source, runs a measuring walk if none was made, then a drawing walk; both use the same
 * TextWalk code, so line widths from the first can align lines in the second. Every walk starts
 * again at the first byte and resets pen, font and colours, while the typed count, pauses and key
 * waits live on in MessageText between walks. AdvanceMessageTyping raises the typed count, and the
 * drawing walk stops where that count runs out. A talk host must be set before text is prepared or
 * walked.
 */
#include "engine/screen/MessageText.h"

#include <algorithm>
#include <cmath>

#include "engine/event/TextCodes.h"
#include "engine/screen/GameFonts.h"
#include "engine/screen/TalkHost.h"

namespace engine {

namespace {

constexpr char kMissingImageText[] = "【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！";
constexpr char kUncachableText[] =
    "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d";

// Length by lead byte. A stray continuation byte (0x80 to 0xBF) counts as one, so a walk always
// moves forward.
int Utf8ByteCount(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Reads a base-64 number whose digits are stored as byte value plus 14, which keeps them clear of
// 0x01, line feed and carriage return. Bytes 15 and 50 give 15 x 64 + 50 - 910 = 100. A position
// past the end reads as 14, the digit zero.
int Digits(const std::string& s, std::size_t p, int count) {
  auto b = [&](std::size_t k) { return k < s.size() ? static_cast<int>(static_cast<unsigned char>(s[k])) : 14; };
  if (count == 1) return b(p) - 14;
  if (count == 2) return b(p) * 64 + b(p + 1) - 910;
  return b(p) * 4096 + b(p + 1) * 64 + b(p + 2) - 58254;
}

// A number of up to four digits at `p`; moves `p` past it.
bool ReadField(const std::string& s, std::size_t& p, int& value) {
  // Without a digit p stays put and the result is false. A fifth digit is left unread, so the
  // Expect that follows fails and the whole prefix is rejected.
  std::size_t start = p;
  value = 0;
  while (p < s.size() && p - start < 4 && s[p] >= '0' && s[p] <= '9') value = value * 10 + (s[p++] - '0');
  return p > start;
}

// Moves p only on a match, so p never passes the end of the string, which compare requires.
bool Expect(const std::string& s, std::size_t& p, const char* word) {
  const std::string w(word);
  if (s.compare(p, w.size(), w) != 0) return false;
  p += w.size();
  return true;
}

// The "<CUT/..>", "<ANIME/..>" and "<DIV/..>" prefixes of an image code's name.
struct ImagePrefix {
  enum Kind { kNone, kCut, kAnime, kDiv } kind = kNone;
  int a = 0, b = 0, c = 0, d = 0;
  std::string file;
};

// Tries the three forms in turn, each from the start of the name. "<CUT/X0-32/Y0-16>a.png" gives a
// 0, b 32, c 0, d 16 and file "a.png". A name that fits none of them, even by one character, comes
// back whole as the file with kind kNone.
ImagePrefix ParseImagePrefix(const std::string& name) {
  ImagePrefix out;
  out.file = name;
  std::size_t p = 0;
  ImagePrefix got;
  if (name.size() >= 14 && Expect(name, p, "<CUT/X") && ReadField(name, p, got.a) && Expect(name, p, "-") &&
      ReadField(name, p, got.b) && Expect(name, p, "/Y") && ReadField(name, p, got.c) && Expect(name, p, "-") &&
      ReadField(name, p, got.d) && Expect(name, p, ">")) {
    got.kind = ImagePrefix::kCut;
  } else if (p = 0; name.size() >= 14 && Expect(name, p, "<ANIME/X") && ReadField(name, p, got.a) &&
                    Expect(name, p, "/Y") && ReadField(name, p, got.b) && Expect(name, p, "/") &&
                    ReadField(name, p, got.c) && Expect(name, p, ">")) {
    got.kind = ImagePrefix::kAnime;
  } else if (p = 0; name.size() >= 12 && Expect(name, p, "<DIV/X") && ReadField(name, p, got.a) &&
                    Expect(name, p, "/Y") && ReadField(name, p, got.b) && Expect(name, p, "/") &&
                    ReadField(name, p, got.c) && Expect(name, p, ">")) {
    got.kind = ImagePrefix::kDiv;
  } else {
    return out;
  }
  got.file = name.substr(p);
  return got;
}

std::string FillNumber(std::string pattern, int value) {
  const std::size_t at = pattern.find("%d");
  if (at != std::string::npos) pattern.replace(at, 2, std::to_string(value));
  return pattern;
}

std::string FormatUncachable(const std::string& pattern, const std::string& glyph, int size) {
  std::string out = pattern;
  std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, glyph);
  return FillNumber(out, size);
}

// One walk over a text: the per-walk settings that codes change, and the steps.
class TextWalk {
 public:
  // The host is dereferenced at once, so it must be set. Rotation is ignored for editVersion below
  // 230. The font scale enters as a whole factor: 200 percent doubles both scales, 150 percent
  // leaves them alone.
  TextWalk(MessageText& t, bool draw, double angle, double xScale, double yScale)
      : t_(t), host_(*GetTalkHost()), set_(host_.settings), cache_(GetCharacterGraphicCache()), draw_(draw) {
    angle_ = set_.editVersion >= 230 ? angle : 0.0;
    const int k = cache_.fontScalePercent / 100;
    xs_ = xScale * k;
    ys_ = yScale * k;
    m_ = std::max(1, set_.magnification);
    doubled_ = cache_.fontScalePercent == 200;
  }

  void Run();

 private:
  // A factor counted in halves for vertical offsets: 2 applies the full distance, 1 half of it.
  // Legacy data takes it from the font scale alone and ignores the magnification.
  int I2() const {
    if (set_.legacyData) return doubled_ ? 1 : 2;
    return t_.magnification2;
  }
  // Shifts a line right by part of the room left beside the widest line. With a widest line of 200
  // and this one 120, align_ 1 gives 40 (centred) and 2 gives 80 (right). The widths come from the
  // measuring pass, which itself always gets 0.
  int Align() const {
    if (!draw_ || align_ == 0) return 0;
    const std::size_t li = static_cast<std::size_t>(t_.lineIndex);
    const int lineWidth = li < t_.linePixelWidths.size() ? t_.linePixelWidths[li] : 0;
    return static_cast<int>(xs_ * (t_.maxLinePixelWidth - lineWidth) * align_ * 0.5);
  }
  int Font() {
    return GetCachedFont(t_.fontSlot, (t_.magnification2 * t_.fontSize) / 2, GetGameFontThickness(), t_.edgeWidth,
                         antiAlias_);
  }
  void ReportOnce(const std::string& key, const std::string& message, const std::string& detail,
                  const std::string& point) {
    // The set lasts until PrepareMessageText clears it, so a text redrawn every frame reports a
    // fault once and not once per frame.
    if (!t_.reported.insert(key).second) return;
    host_.ReportError(message, detail, point);
  }
  void DrawGlyphAt(double dx, double dy, const std::string& glyph, int font);
  void LineBreak();
  void Glyph(const std::string& glyph, int bytes);
  void Code(int length, int code);
  void Ruby();
  void Graph(int code, int argumentStart);
  void DrawGraph(int graph, int w, int h);
  // Raises both counters alike, so the bytes passed over cost no typing time.
  void Advance(int bytes) { t_.position += bytes, t_.skippedUnits += bytes; }
  void RecordIfMeasuring() {
    if (!draw_) RecordMessageLine(t_, f_);
  }

  MessageText& t_;
  TalkHost& host_;
  const TalkGameSettings& set_;
  CharacterGraphicCache& cache_;
  bool draw_;
  double angle_ = 0.0, xs_ = 1.0, ys_ = 1.0;
  int m_ = 1;
  bool doubled_ = false;
  int antiAlias_ = 2;  // the game default
  int letterReduce_ = 0;
  int spacingOverride_ = -1;
  int align_ = 0;
  int lineStartX_ = 0;
  int iconScale_ = 100;
  int shadow_ = 0;
  int currentSpeed_ = 0;
  bool instantOn_ = false;
  // Height of the current line so far. It grows as larger glyphs or images are met, and everything
  // is placed against its bottom edge.
  int f_ = 0;
  int glyphCount_ = 0;
  bool stopped_ = false;
};

void TextWalk::Run() {
  TalkScreenValues& screen = host_.screen;
  t_.position = 0;
  t_.colourIndex = 0;
  t_.fontSlot = 0;
  t_.edgeWidth = 0;
  t_.fontSize = ClampTextFontSize(screen.messageFontSize);
  t_.edgeColourIndex = t_.shadowColourIndex = -1;
  t_.penX = t_.penY = t_.lineIndex = 0;
  t_.skippedUnits = 0;
  // The magnification counted in halves, which is why later sums divide by 2. A doubled font scale
  // already enlarges the drawing through xs_ and ys_, so it takes half the factor here.
  t_.magnification2 = doubled_ ? m_ : 2 * m_;
  shadow_ = screen.shadowDistance;
  currentSpeed_ = static_cast<int>(t_.baseSpeed);
  const std::string& s = t_.text;
  const int length = static_cast<int>(s.size());
  while (t_.position < length && !stopped_) {
    // Code 14 sets pauseAt one past the end of its arguments, so the walk stops directly behind
    // the code while ticks remain.
    if (t_.pauseTicks >= 1 && t_.position >= t_.pauseAt - 1) break;
    const int start = t_.position;
    const unsigned char c = static_cast<unsigned char>(s[static_cast<std::size_t>(start)]);
    const int w = std::min(std::max(1, Utf8ByteCount(c)), length - start);
    t_.position += w;
    // A character of two or more bytes costs two typing units and an ASCII one costs one. For "a"
    // followed by a three-byte character, position ends at 4 with 1 skipped, so 3 typed units show
    // both.
    t_.skippedUnits += std::max(w - 2, 0);
    if (draw_) {
      if (instantOn_) {
        // Inside an instant stretch the typed count is pulled up to the current position, so the
        // text appears at once and typing goes on from its end.
        t_.typed = std::max(t_.typed, static_cast<double>(t_.position - t_.skippedUnits));
      } else if (t_.skippedUnits + static_cast<int>(t_.typed) < t_.position) {
        break;
      }
    }
    // keyWaitAt is the end of the wait code, so the first character behind it already stops the
    // walk until waitingForKey is cleared.
    if (t_.waitingForKey && t_.keyWaitAt < t_.position) break;
    if (c == 0x01) {
      if (t_.position + 2 > length) break;
      const int codeLength = static_cast<unsigned char>(s[static_cast<std::size_t>(t_.position)]);
      const int code = static_cast<unsigned char>(s[static_cast<std::size_t>(t_.position) + 1]);
      t_.position += 2;
      // Cancels all three header bytes: marker, length and code. The marker still had to pass the
      // typing check above, so a code takes effect only once typing has reached it.
      t_.skippedUnits += 3;
      Code(codeLength, code);
    } else if (c == '\n') {
      LineBreak();
    } else if (c == '\r') {
    } else {
      Glyph(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(w)), w);
    }
  }
  if (!draw_) t_.measured = true;
}

// Moves down by the height of the finished line plus the line spacing, then sets up the next line.
// Up to editVersion 202, breaks before the first counted glyph add no line height.
void TextWalk::LineBreak() {
  t_.penX = lineStartX_;
  const int m2 = t_.magnification2;
  if (set_.editVersion > 202 || glyphCount_ != 0) {
    // An empty line still takes the height of the current font; without this it would collapse to
    // nothing.
    if (!t_.choiceLayout && f_ == 0 && set_.editVersion > 202) f_ = t_.fontSize;
    t_.penY += (m2 * f_) / 2;
  }
  const std::size_t li = static_cast<std::size_t>(t_.lineIndex);
  if (t_.choiceLayout && t_.lineHeights.size() < li + 1) t_.lineHeights.resize(li + 1, 0);
  // Spacing is added only below a line with a recorded height, so an empty choice line brings
  // none. It shrinks with tiles under 32 pixels: spacing 8 with 16-pixel tiles and a factor of 2
  // becomes 4.
  if (li < t_.lineHeights.size() && t_.lineHeights[li] != 0) {
    const int tile = std::min(set_.tileSize, 32);
    if (spacingOverride_ >= 0) {
      t_.penY += ((m2 * spacingOverride_) / 2 * tile) / 32;
    } else {
      const int spacing = t_.choiceLayout ? set_.choiceLineSpacing : set_.messageLineSpacing;
      t_.penY += ((spacing * tile) / 32 * m2) / 2;
    }
  }
  t_.lineIndex += 1;
  if (!t_.choiceLayout) {
    f_ = t_.fontSize;
    if (!draw_) {
      const std::size_t next = static_cast<std::size_t>(t_.lineIndex);
      if (t_.lineHeights.size() < next + 1) t_.lineHeights.resize(next + 1, 0);
      // Recorded ahead of any glyph, so a next line that stays empty still has a height and gets
      // its spacing.
      t_.lineHeights[next] = (m2 * t_.fontSize) / 2;
    }
  } else {
    f_ = 0;
  }
}

// Rotation turns the offset (dx, dy) about the text's origin, which keeps all glyphs on one tilted
// line. The shadow offset is added after the turn, so a shadow falls in the same screen direction
// at any angle.
void TextWalk::DrawGlyphAt(double dx, double dy, const std::string& glyph, int font) {
  auto one = [&](double ox, double oy, unsigned colour, unsigned edge) {
    int result = 0;
    if (angle_ != 0.0) {
      const double ca = std::cos(angle_), sa = std::sin(angle_);
      result = host_.DrawStringRotated(t_.originX + dx * ca - dy * sa + ox, t_.originY + dx * sa + dy * ca + oy, xs_,
                                       ys_, angle_, glyph, colour, font, edge);
    } else if (xs_ == 1.0 && ys_ == 1.0) {
      result = host_.DrawString(static_cast<int>(t_.originX + dx + ox), static_cast<int>(t_.originY + dy + oy), glyph,
                                colour, font, edge);
    } else {
      result = host_.DrawStringScaled(t_.originX + dx + ox, t_.originY + dy + oy, xs_, ys_, glyph, colour, font, edge);
    }
    if (result == -1) host_.ReportError("Can't Draw Message.", t_.source, glyph);
  };
  // The shadow goes first so that the glyph covers it, and its edge takes the shadow colour as
  // well.
  if (shadow_ > 0) {
    const unsigned shadow = MessageColourAt(t_, t_.shadowColourIndex);
    one(shadow_, shadow_, shadow, shadow);
  }
  one(0, 0, MessageColourAt(t_, t_.colourIndex), MessageColourAt(t_, t_.edgeColourIndex));
}

void TextWalk::Glyph(const std::string& glyph, int bytes) {
  f_ = std::max(f_, t_.fontSize);
  const int font = Font();
  ++glyphCount_;
  const int m2 = t_.magnification2;
  if (draw_ && set_.graphicsReady) {
    const int a = Align();
    const double dx = a + xs_ * t_.penX;
    const double dy = ys_ * (t_.penY + ((f_ - t_.fontSize) * I2()) / 2);
    bool visible = true;
    if (angle_ == 0.0) {
      // A rough screen test with a margin of two tiles. It applies to unrotated text only, and a
      // glyph outside the screen still moves the pen below.
      const int tx = static_cast<int>(t_.originX) + a + static_cast<int>(xs_ * t_.penX);
      const int ty = static_cast<int>(t_.originY) + static_cast<int>(ys_ * (t_.penY + f_ - t_.fontSize));
      const int margin = 2 * set_.tileSize;
      visible = -(static_cast<int>(t_.fontSize * ys_) + margin) * m_ < ty && ty < (set_.screenHeight / m_) * m_ &&
                -(static_cast<int>(t_.fontSize * xs_) + margin) * m_ < tx && tx < (set_.screenWidth / m_) * m_;
    }
    if (visible) {
      if (!set_.softwareRenderer && !host_.FontUsable(font)) {
        ReportOnce("glyph:" + glyph + ":" + std::to_string(t_.fontSize),
                   FormatUncachable(host_.LookupUiText(kUncachableText), glyph, t_.fontSize), "", "");
        return;
      }
      DrawGlyphAt(dx, dy, glyph, font);
    }
  }
  const int width = host_.StringWidth(glyph, font);
  const int e = (t_.edgeWidth != 0 && glyph == " ") ? 2 : 0;
  // Character spacing narrows one-byte characters by half as much as longer ones: with m2 2 and
  // charSpacing 2 they lose 1 and 2 pixels. A space in edged text is 2 pixels wider.
  t_.penX += e + width - (std::min(bytes, 2) * m2 * set_.charSpacing) / 4 - (m2 * letterReduce_) / 2;
  if (!draw_) {
    RecordMessageLine(t_, f_);
    if (t_.choiceLayout && t_.lineHeights.size() < static_cast<std::size_t>(std::max(t_.choiceLineCount, 0)))
      t_.lineHeights.resize(static_cast<std::size_t>(t_.choiceLineCount), 0);
  }
}

// Applies one code whose three header bytes are already consumed. Most cases fall through to the
// common Advance, which steps over length - 2 bytes; with length 6, code 12 reads three digits and
// passes four bytes. Ruby and Graph move the position themselves, so their cases must return
// instead of break.
void TextWalk::Code(int length, int code) {
  const std::string& s = t_.text;
  const std::size_t p = static_cast<std::size_t>(t_.position);
  const int arguments = std::max(length - 2, 0);
  const int fsp = std::max(cache_.fontScalePercent, 1);
  switch (code) {
    case 1:
      Glyph("\\", 1);
      break;
    case 2: {
      const int n = Digits(s, p, 3);
      const int last = static_cast<int>(t_.colours.size()) - 1;
      // A number beyond the list takes the last colour. With an empty list the index is 0, which
      // MessageColourAt turns into black.
      t_.colourIndex = std::max(0, std::min(n, last));
      break;
    }
    case 3:
      t_.fontSize = ClampTextFontSize(Digits(s, p, length == 4 ? 1 : 2));
      f_ = std::max(f_, t_.fontSize);
      break;
    case 4:
      // Sets the height outright, without the maximum used elsewhere, so it can also lower the
      // line.
      f_ = Digits(s, p, 2);
      break;
    case 5:
      t_.edgeWidth = 1;
      break;
    case 6:
      t_.edgeWidth = 0;
      break;
    case 7:
      // Byte 120 means no change: 125 sets letters 5 closer and 110 sets them 10 further apart.
      letterReduce_ = (p < s.size() ? static_cast<unsigned char>(s[p]) : 120) - 120;
      break;
    case 9:
      Ruby();
      return;
    case 11:
      instantOn_ = false;
      break;
    case 12: {
      int n = Digits(s, p, 3);
      if (n == 0 || n == 65535) n = host_.screen.textSpeed;
      n = std::max(n, 1);
      if (draw_) {
        const double q = (t_.skippedUnits + t_.typed) - static_cast<double>(p);
        const double r = (currentSpeed_ - n) * set_.frameStep / 30.0;
        t_.speed = n;
        // Units typed at the old speed are corrected by one step's difference, but by no more than
        // were typed beyond this code. Going from 60 to 15 with frameStep 1 takes back 45 / 30 =
        // 1.5 units. Each walk counts skippedUnits from zero, so the correction does not pile up.
        t_.skippedUnits = static_cast<int>(t_.skippedUnits - std::min(q, r));
        currentSpeed_ = n;
      }
      ++glyphCount_;
      break;
    }
    case 14:
      // True only the first time a walk reaches this code. Afterwards pauseAt lies behind it, so
      // later walks pass without pausing again.
      if (draw_ && t_.pauseAt < static_cast<int>(p + static_cast<std::size_t>(arguments))) {
        t_.pauseTicks = 16;
        t_.pauseAt = t_.position + arguments + 1;
      }
      break;
    case 15:
      // The same once-only test as for the pause. Choice layouts ignore key waits.
      if (draw_ && !t_.choiceLayout && t_.keyWaitAt < t_.position + arguments) {
        t_.keyWaitAt = t_.position + arguments;
        t_.waitingForKey = true;
      }
      break;
    case 16:
      if (draw_) t_.closeWhenDone = true;
      break;
    case 17:
      t_.fontSlot = std::clamp(Digits(s, p, 1), 0, 3);
      break;
    case 18:
      // Stored with 1000 added, so 1008 means 8. A result below 0 returns to the spacing from the
      // settings.
      spacingOverride_ = Digits(s, p, 2) - 1000;
      break;
    case 19:
    case 20:
    case 21:
      align_ = code - 19;
      break;
    case 22:
    case 31:
    case 23:
    case 34:
      Graph(code, static_cast<int>(p));
      return;
    case 24:
    case 25:
    case 29:
    case 30: {
      // Stored with 5000 added to allow negative values: 4990 means -10. Dividing by the font
      // scale keeps the distance on screen the same, so 5010 at 200 percent moves the pen by 5.
      const int n = (Digits(s, p, 2) - 5000) * 100 / fsp;
      if (code == 24) t_.penX += n;
      if (code == 25) t_.penY += n;
      if (code == 29) t_.penX = n;
      if (code == 30) {
        t_.penY = n;
        // A vertical jump starts a fresh line height, so glyphs at the new place are not pushed
        // down by taller ones before it.
        if (set_.editVersion >= 220) f_ = 0;
      }
      if (set_.editVersion < 203) ++glyphCount_;
      RecordIfMeasuring();
      break;
    }
    case 26:
      antiAlias_ = 1;
      break;
    case 27:
      antiAlias_ = 0;
      break;
    case 32:
      instantOn_ = true;
      break;
    case 33:
      // Stored one higher than the index, so 0 gives -1, which MessageColourAt draws as black.
      t_.edgeColourIndex = Digits(s, p, 3) - 1;
      break;
    case 35:
      t_.edgeWidth = std::min(Digits(s, p, 2), 9);
      break;
    case 36:
      t_.shadowColourIndex = Digits(s, p, 3) - 1;
      break;
    case 37:
      iconScale_ = Digits(s, p, 3);
      break;
    case 38:
      // Takes effect at the next line break; the current line keeps its pen position.
      lineStartX_ = (Digits(s, p, 2) - 5000) * 100 / fsp;
      break;
    case 39:
      t_.fontSize = ClampTextFontSize(t_.fontSize + Digits(s, p, 2) - 5000);
      f_ = std::max(f_, t_.fontSize);
      break;
    case 40:
      shadow_ = std::max(host_.screen.shadowDistance, 1);
      break;
    case 41:
      shadow_ = 0;
      break;
    default:
      break;
  }
  Advance(std::min(arguments, static_cast<int>(s.size()) - t_.position));
}

// Handles base text, a comma, ruby text and "]". The base is drawn first and its width found from
// the pen; the ruby is then placed above it in the smaller font. From editVersion 230 only the
// base bytes cost typing units: three base bytes, the comma, six ruby bytes and "]" make 11 bytes
// with 8 skipped.
void TextWalk::Ruby() {
  const std::string& s = t_.text;
  const int length = static_cast<int>(s.size());
  const int m2 = t_.magnification2;
  f_ = std::max(f_, t_.fontSize);
  RecordIfMeasuring();
  int font = Font();
  const int savedColour = t_.colourIndex, savedSize = t_.fontSize;
  const bool modern = set_.editVersion >= 230;
  if (modern) t_.skippedUnits += 1;
  const int start = t_.penX;
  const int baseBegin = t_.position;
  bool comma = false, cutShort = false;
  while (t_.position < length) {
    const unsigned char c = static_cast<unsigned char>(s[static_cast<std::size_t>(t_.position)]);
    if (c == ',') {
      ++t_.position;
      comma = true;
      break;
    }
    // Without a comma the group has no ruby: its "]" ends the base (and counts no unit, as
    // the "]" after a ruby text counts none).
    if (c == ']') {
      ++t_.position;
      break;
    }
    const int w = std::min(Utf8ByteCount(c), length - t_.position);
    const std::string glyph = s.substr(static_cast<std::size_t>(t_.position), static_cast<std::size_t>(w));
    t_.position += w;
    // From version 230 the base appears character by character. Once typing runs out nothing more
    // is drawn, ruby included, but the loop goes on so that the pen and position still cover the
    // whole group.
    if (draw_ && modern && !instantOn_ && !cutShort &&
        t_.position >= static_cast<int>(t_.typed) + t_.skippedUnits)
      cutShort = true;
    if (draw_ && !cutShort && set_.graphicsReady)
      DrawGlyphAt(Align() + xs_ * t_.penX, ys_ * (t_.penY + f_ - t_.fontSize), glyph, font);
    t_.penX += std::max(0, host_.StringWidth(glyph, font) - (std::min(w, 2) * m2 * set_.charSpacing) / 4 -
                               (m2 * letterReduce_) / 2);
  }
  const int baseBytes = t_.position - baseBegin;
  if (comma) {
    const int rubyBegin = t_.position;
    while (t_.position < length && s[static_cast<std::size_t>(t_.position)] != ']') ++t_.position;
    const std::string ruby = s.substr(static_cast<std::size_t>(rubyBegin), static_cast<std::size_t>(t_.position - rubyBegin));
    if (t_.position < length) ++t_.position;
    // Font() reads the size from the text, so it is switched for the ruby and put back at the end.
    t_.fontSize = t_.rubyFontSize;
    const int rubyFont = Font();
    const int width = host_.StringWidth(ruby, rubyFont);
    std::vector<std::string> chars;
    for (std::size_t k = 0; k < ruby.size();) {
      const std::size_t w = static_cast<std::size_t>(Utf8ByteCount(static_cast<unsigned char>(ruby[k])));
      chars.push_back(ruby.substr(k, w));
      k += w;
    }
    const int b = t_.penX - start;
    t_.colourIndex = 13;
    if (draw_ && !cutShort && !chars.empty() && set_.graphicsReady) {
      const double y = ys_ * (t_.penY + f_ - (m2 * t_.rubyFontSize) / 2 - savedSize);
      // Ruby wider than its base is drawn as one string centred over it and may overhang on both
      // sides. Otherwise each character is centred in an equal share: base 60 with three
      // characters 10 wide puts them at 5, 25 and 45 from the start.
      if (width > b) {
        DrawGlyphAt(Align() + xs_ * ((start + t_.penX) / 2 - width / 2), y, ruby, rubyFont);
      } else {
        const int n = static_cast<int>(chars.size());
        for (int i = 0; i < n; ++i) {
          const int wi = host_.StringWidth(chars[static_cast<std::size_t>(i)], rubyFont);
          const int x = start + static_cast<int>(static_cast<double>(i) / n * b) + (b / n - wi) / 2;
          DrawGlyphAt(Align() + xs_ * x, y, chars[static_cast<std::size_t>(i)], rubyFont);
        }
      }
    }
    if (modern) t_.skippedUnits += static_cast<int>(ruby.size()) + 1;
  }
  t_.colourIndex = savedColour;
  t_.fontSize = savedSize;
  ++glyphCount_;
  if (!modern) {
    if (draw_) t_.typed = std::max(t_.typed, static_cast<double>(t_.position - baseBytes));
    t_.skippedUnits -= baseBytes;
  }
  (void)font;
  RecordIfMeasuring();
}

// Draws an icon by number (codes 22 and 31) or an image file by name (23 and 34) as part of the
// line. Codes 31 and 34 switch to filter mode 0 for the draw. The position is moved past the
// argument before any early return, so a missing image takes no width but its code is still
// consumed.
void TextWalk::Graph(int code, int argumentStart) {
  const std::string& s = t_.text;
  const int length = static_cast<int>(s.size());
  const std::size_t li = static_cast<std::size_t>(t_.lineIndex);
  if (t_.linePixelWidths.size() < li + 1) t_.linePixelWidths.resize(li + 1, 0);
  const bool nearest = code == 31 || code == 34;
  int graph = -1, w = 0, h = 0;
  bool cut = false;
  if (code == 22 || code == 31) {
    const int n = Digits(s, static_cast<std::size_t>(argumentStart), 3);
    t_.position = std::min(argumentStart + 3, length);  // the digits count as typing units
    if (n < 0 || n >= 10000 || static_cast<std::size_t>(n) >= cache_.iconGraphs.size() ||
        cache_.iconGraphs[static_cast<std::size_t>(n)] <= 0)
      return;
    graph = cache_.iconGraphs[static_cast<std::size_t>(n)];
    w = cache_.iconWidths[static_cast<std::size_t>(n)] * iconScale_ / 100;
    h = cache_.iconHeights[static_cast<std::size_t>(n)] * iconScale_ / 100;
  } else {
    const std::size_t close = s.find(']', static_cast<std::size_t>(argumentStart));
    const std::size_t end = close == std::string::npos ? s.size() : close;
    std::string name = s.substr(static_cast<std::size_t>(argumentStart), end - static_cast<std::size_t>(argumentStart));
    t_.position = static_cast<int>(close == std::string::npos ? s.size() : close + 1);
    if (name.empty() || !set_.graphicsReady) return;
    name = ConvertTextControls(name);
    const ImagePrefix prefix = ParseImagePrefix(name);
    const int whole = host_.LoadGraphic(prefix.file);
    if (whole == -1) {
      std::string point = host_.LookupUiText("処理地点:【");
      if (t_.pointMapEvent != -1) point += FillNumber(host_.LookupUiText("マップEv %d "), t_.pointMapEvent);
      if (t_.pointCommonEvent != -1) point += FillNumber(host_.LookupUiText("コモンEv %d "), t_.pointCommonEvent);
      point += FillNumber(host_.LookupUiText("行 %d 】"), t_.pointLine);
      ReportOnce("img:" + prefix.file, host_.LookupUiText(kMissingImageText), prefix.file, point);
      return;
    }
    int iw = 0, ih = 0;
    host_.QueryGraphSize(whole, iw, ih);
    graph = whole;
    w = iw, h = ih;
    if (prefix.kind == ImagePrefix::kCut) {
      // X and Y hold start and end bounds, so the size is their difference, limited to the image
      // and never negative.
      w = std::max(0, std::min(prefix.b - prefix.a, iw));
      h = std::max(0, std::min(prefix.d - prefix.c, ih));
      if (draw_) graph = host_.CutGraph(whole, prefix.a, prefix.c, w, h), cut = true;
    } else if (prefix.kind != ImagePrefix::kNone) {
      const int columns = std::max(prefix.a, 1), rows = std::max(prefix.b, 1);
      const int cw = std::max(iw / columns, 1), ch = std::max(ih / rows, 1);
      const int cells = std::max((iw / cw) * (ih / ch), 1);
      const int across = std::max(iw / cw, 1);
      int cell = 0;
      if (prefix.kind == ImagePrefix::kAnime) {
        // The number is how many frames each cell stays: with 10, frame 25 shows cell 2, and the
        // count wraps after the last cell.
        cell = (host_.screen.frameCounter / std::max(prefix.c, 1)) % cells;
      } else {
        // Pattern numbers count from 1, so the last one names the last cell.
        cell = std::clamp(prefix.c, 1, cells) - 1;
      }
      w = cw, h = ch;
      // The measuring pass needs only the size.
      if (draw_) graph = host_.CutGraph(whole, (cell % across) * cw, (cell / across) * ch, cw, ch), cut = true;
    }
    w = w * iconScale_ / 100;
    h = h * iconScale_ / 100;
  }
  // Raised before drawing so that the image stands on the bottom of the line, even when it is
  // taller than the text.
  f_ = std::max(f_, h);
  if (draw_ && graph != -1) {
    if (nearest) host_.SetTextureFilterMode(0);
    DrawGraph(graph, w, h);
    if (nearest) host_.SetTextureFilterMode(t_.keepNearestFilter == 1 ? 0 : set_.globalFilterMode);
  }
  // A cut graph is made for this one draw and must be deleted here, or each frame would leave one
  // behind. The whole graph is not deleted.
  if (cut && graph != -1) host_.DeleteGraph(graph);
  const int m2 = t_.magnification2;
  // With a doubled font scale the advance comes out as w for magnification 1 and 2 alike, since
  // xs_ doubles it later: w 24 gives 48 x 1 / 2 or 24 x 2 / 2. Otherwise it is w times the
  // magnification.
  const int wd = doubled_ ? (2 / m_) * w : w;
  t_.penX += (wd * m2) / 2 - (m2 * letterReduce_) / 2;
  ++glyphCount_;
  RecordIfMeasuring();
}

// Unrotated images are stretched between two computed corners. A rotated one has its top left
// corner turned about the text's origin and is scaled from its own size, which is why iconScale_
// enters again there although w and h already include it.
void TextWalk::DrawGraph(int graph, int w, int h) {
  const int a = Align();
  const int m2 = t_.magnification2;
  const double ox = t_.originX, oy = t_.originY;
  if (angle_ == 0.0) {
    const int margin = 2 * set_.tileSize;
    const int tx = static_cast<int>(ox) + static_cast<int>(xs_ * t_.penX);
    const int ty = static_cast<int>(oy) + static_cast<int>(ys_ * (t_.penY + f_ - h));
    const bool visible = -(static_cast<int>(w * xs_) + margin) * m_ < tx && tx < (set_.screenWidth / m_) * m_ &&
                         -(static_cast<int>(h * ys_) + margin) * m_ < ty && ty < (set_.screenHeight / m_) * m_;
    if (!visible) return;
    const int i2 = I2();
    if (!doubled_) {
      host_.BlitGraphStretched(static_cast<int>(ox + a + static_cast<int>(xs_ * t_.penX)),
                               static_cast<int>(oy + static_cast<int>(ys_ * (t_.penY + f_ - h))),
                               static_cast<int>(ox + a + static_cast<int>(xs_ * (t_.penX + (m2 * w) / 2))),
                               static_cast<int>(oy + ys_ * (t_.penY + f_ + ((m2 - 2) * h) / 2)), graph);
    } else {
      host_.BlitGraphStretched(static_cast<int>(ox + a + xs_ * t_.penX),
                               static_cast<int>(oy + ys_ * (t_.penY + ((f_ - (2 * h) / i2) * i2) / 2)),
                               static_cast<int>(ox + a + xs_ * (t_.penX + (w * i2) / m_)),
                               static_cast<int>(oy + ys_ * (t_.penY + (i2 * f_) / 2)), graph);
    }
    return;
  }
  const int i2 = I2();
  const double v = doubled_ ? ((f_ - (2 * h) / i2) * i2) / 2 : f_ - h;
  const double dx = a + xs_ * t_.penX, dy = ys_ * (t_.penY + v);
  const double ca = std::cos(angle_), sa = std::sin(angle_);
  const double scale = m_ * iconScale_ / 100.0;
  host_.BlitGraphTransformed(ox + dx * ca - dy * sa, oy + dx * sa + dy * ca, scale * xs_, scale * ys_, angle_, graph);
}

}  // namespace

MessageText::MessageText() {
  if (TalkHost* host = GetTalkHost()) {
    host->SetDefaultFontType(34);
  }
}

int GetGameFontThickness() {
  TalkHost* host = GetTalkHost();
  return host ? host->screen.fontThickness : 5;
}

unsigned MessageColourAt(const MessageText& text, int index) {
  if (index >= 0 && static_cast<std::size_t>(index) < text.colours.size())
    return static_cast<unsigned>(text.colours[static_cast<std::size_t>(index)]);
  return MakeTalkColour(0, 0, 0);
}

// At magnification 1 sizes run from 4 to 128, or from 7 below editVersion 220. At higher
// magnifications the lower bound is 2 and the upper 128 / m, so 100 at magnification 2 becomes 64.
int ClampTextFontSize(int size) {
  const TalkHost* host = GetTalkHost();
  const int m = host ? std::max(1, host->settings.magnification) : 1;
  const int version = host ? host->settings.editVersion : 300;
  if (m == 1) {
    if (version < 220) size = std::min(size, 128);
    size = std::max(size, version >= 220 ? 4 : 7);
    return std::min(size, 128);
  }
  if (version < 220) size = std::min(size, 80);
  size = std::max(size, 2);
  return std::min(size, 128 / m);
}

// Notes how far the pen has come on the current line. Widths only grow, so moving the pen back
// does not shorten a line, while top and height take the latest values. lineWidths are free of
// magnification: penX 100 with magnification2 4 is stored as 50, and linePixelWidths keeps 100.
void RecordMessageLine(MessageText& t, int lineHeight) {
  const std::size_t li = static_cast<std::size_t>(std::max(t.lineIndex, 0));
  for (auto* v : {&t.lineWidths, &t.lineTops, &t.lineHeights, &t.linePixelWidths})
    if (v->size() < li + 1) v->resize(li + 1, 0);
  const int m2 = std::max(t.magnification2, 1);
  const int u = t.penX * 2 / m2;
  if (t.lineWidths[li] < u) {
    t.lineWidths[li] = u;
    t.linePixelWidths[li] = t.penX;
    t.maxLineWidth = std::max(t.maxLineWidth, u);
    t.maxLinePixelWidth = std::max(t.maxLinePixelWidth, t.penX);
  }
  t.lineTops[li] = t.penY * 2 / m2;
  t.lineHeights[li] = lineHeight;
}

// Restarts the text from its source: typing, pauses, waits, measurements and reported faults begin
// anew. Setting measured to false makes the next drawing call measure first.
void PrepareMessageText(MessageText& t) {
  t.prepared = t.source;
  t.lineWidths.clear();
  t.lineTops.clear();
  t.lineHeights.clear();
  t.maxLineWidth = t.maxLinePixelWidth = 0;
  if (t.instant) {
    t.typed = 1000000.0;
  } else {
    t.typedBefore = 0.0;
    t.typed = 0.0;
  }
  t.text = t.source;
  t.pauseAt = t.pauseTicks = t.keyWaitAt = t.skippedUnits = 0;
  t.waitingForKey = t.closeWhenDone = false;
  t.measured = false;
  t.reported.clear();
  TalkHost& host = *GetTalkHost();
  // Looks for the first speed code, whose marker, length and code bytes are 1, 6 and 12. The speed
  // is capped so that one step cannot type past it before it takes effect: at offset 4 with
  // frameStep 1 the limit is 5 x 30 = 150, or 5 units a step.
  const std::size_t first = t.text.find(std::string("\x01\x06\x0C", 3));
  if (first != std::string::npos) {
    const double limit = (static_cast<double>(first) + 1.0) * 30.0 / std::max(host.settings.frameStep, 1);
    t.speed = std::max(1.0, std::min(t.speed, limit));
  }
  t.rubyFontSize = host.screen.rubyFontSize;
}

// One typing step, adding frameStep x speed / 30 units: speed 60 with frameStep 1 gives 2. Ticks
// are lowered after the test, so typing resumes in the call after a pause has run out.
void AdvanceMessageTyping(MessageText& t) {
  const int step = GetTalkHost() ? GetTalkHost()->settings.frameStep : 1;
  t.typedBefore = t.typed;
  if (!t.waitingForKey && t.pauseTicks <= 0) t.typed = std::min(t.typed + step * t.speed / 30.0, 50000000.0);
  if (t.pauseTicks >= 1) t.pauseTicks -= step;
}

void FinishMessageTyping(MessageText& t) {
  constexpr double kWhole = 1000000.0;  // the typed count of an instant text
  constexpr std::int32_t kBeyondAnyCode = 0x3FFFFFFF;
  t.typed = t.typedBefore = std::max(t.typed, kWhole);
  t.pauseTicks = 0;
  // Placed beyond every code so that the tests in codes 14 and 15 fail and the remaining text
  // starts no new pause or key wait.
  t.pauseAt = t.keyWaitAt = kBeyondAnyCode;
  t.waitingForKey = false;
}

// Relies on skippedUnits from the latest walk, so the answer is only as current as the last draw
// or measurement.
bool MessageTextComplete(const MessageText& t) {
  return static_cast<long long>(t.typed) + t.skippedUnits >= static_cast<long long>(t.text.size());
}

void DrawMessageText(MessageText& t, int drawFlag, double angle, double xScale, double yScale) {
  if (t.source.empty()) return;
  // Assigning a new source is enough to restart the text; an unchanged one keeps its typing
  // progress.
  if (t.source != t.prepared || t.text.empty()) PrepareMessageText(t);
  TalkHost& host = *GetTalkHost();
  if (t.reloadColours) {
    t.reloadColours = false;
    t.colours.clear();
    const int count = std::max(host.DatabaseDataCount(12), 0);
    for (int d = 0; d < count; ++d)
      t.colours.push_back(static_cast<std::int32_t>(MakeTalkColour(
          std::max(host.DatabaseNumber(12, d, 0), 0), std::max(host.DatabaseNumber(12, d, 1), 0),
          std::max(host.DatabaseNumber(12, d, 2), 0))));
  }
  // Alignment places lines by the widths of a measuring pass; make one if the owner did not.
  if (drawFlag != 0 && !t.measured) {
    // Measured at scale 1 and without rotation, because Align applies the horizontal scale to the
    // recorded widths itself.
    TextWalk measure(t, false, 0.0, 1.0, 1.0);
    measure.Run();
  }
  TextWalk walk(t, drawFlag != 0, angle, xScale, yScale);
  walk.Run();
}

void MeasureMessageText(MessageText& t, int& width, int& height) {
  width = height = 0;
  // Draw flag 0 walks the whole text whatever has been typed, so the size is that of the finished
  // message.
  DrawMessageText(t, 0, 0.0, 1.0, 1.0);
  for (std::size_t k = 0; k < t.lineWidths.size(); ++k) {
    width = std::max(width, t.lineWidths[k]);
    if (k < t.lineHeights.size() && k < t.lineTops.size()) height = std::max(height, t.lineHeights[k] + t.lineTops[k]);
  }
}

}  // namespace engine
