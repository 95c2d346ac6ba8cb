#include "console/cp437.h"

#include <algorithm>
#include <array>

namespace console::cp437 {

namespace {

// 0x00-0x1F: the graphic characters the PC shows for the control codes.
// 0x20-0x7E: ASCII. 0x7F: the house. 0x80-0xFF: accented letters, box
// drawing, shading, Greek and mathematical signs.
constexpr std::array<char32_t, 256> kCodePoints = {
    // 0x00
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    // 0x40
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    // 0x50
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    // 0x60
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    // 0x70
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr GlyphBytes EncodeUtf8(char32_t cp) {
  GlyphBytes out;
  if (cp < 0x80) {
    out.Bytes[out.Size++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out.Bytes[out.Size++] = static_cast<char>(0xC0 | (cp >> 6));
    out.Bytes[out.Size++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out.Bytes[out.Size++] = static_cast<char>(0xE0 | (cp >> 12));
    out.Bytes[out.Size++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out.Bytes[out.Size++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

constexpr GlyphBytes OneByte(char c) {
  GlyphBytes out;
  out.Bytes[out.Size++] = c;
  return out;
}

constexpr bool Blank(std::uint8_t byte) { return byte == ' ' || byte == 0x00 || byte == 0xFF; }

// The stand-ins, first match first: lines of the box-drawing block by
// their direction and weight, its corners, tees and crosses, then the block
// elements (shades, half and full blocks).
struct StandInRange {
  char32_t First;
  char32_t Last;
  char Shown;
};
constexpr StandInRange kStandIns[] = {
    {0x2500, 0x2500, '-'},  // single horizontal
    {0x2550, 0x2550, '='},  // double horizontal
    {0x2502, 0x2502, '|'},  // single vertical
    {0x2551, 0x2551, '|'},  // double vertical
    {0x2500, 0x257F, '+'},  // where lines meet or turn
    {0x2580, 0x259F, '#'},  // shades and blocks
};
constexpr char kOtherStandIn = '?';

constexpr char StandInOf(char32_t codePoint) {
  for (const StandInRange& range : kStandIns) {
    if (codePoint >= range.First && codePoint <= range.Last) return range.Shown;
  }
  return kOtherStandIn;
}

constexpr GlyphBytes GlyphIn(Codeset codeset, char32_t codePoint) {
  if (codeset == Codeset::Utf8) return EncodeUtf8(codePoint);
  if (const auto byte = ByteOf(codeset, codePoint)) return OneByte(static_cast<char>(*byte));
  return OneByte(StandInOf(codePoint));
}

constexpr GlyphTable MakeGlyphs(Codeset codeset) {
  GlyphTable table;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    table[byte] = Blank(byte) ? OneByte(' ') : GlyphIn(codeset, kCodePoints[byte]);
  }
  return table;
}

// Made when the program is built: a run reads the one of its terminal.
constexpr GlyphTable kUtf8Glyphs = MakeGlyphs(Codeset::Utf8);
constexpr GlyphTable kLatin1Glyphs = MakeGlyphs(Codeset::Latin1);
constexpr GlyphTable kLatin9Glyphs = MakeGlyphs(Codeset::Latin9);
constexpr GlyphTable kAsciiGlyphs = MakeGlyphs(Codeset::Ascii);

// Every byte by its code point, for the way back from a character: made
// when the program is built, searched by halving, as a table of thousands
// of names goes through it for every letter outside ASCII.
struct ByteOfCodePoint {
  char32_t CodePoint;
  std::uint8_t Byte;
};
constexpr std::array<ByteOfCodePoint, 256> MakeBytesByCodePoint() {
  std::array<ByteOfCodePoint, 256> bytes{};
  for (std::size_t b = 0; b < bytes.size(); ++b) {
    bytes[b] = {kCodePoints[b], static_cast<std::uint8_t>(b)};
  }
  std::sort(bytes.begin(), bytes.end(), [](const ByteOfCodePoint& x, const ByteOfCodePoint& y) {
    return x.CodePoint < y.CodePoint;
  });
  return bytes;
}
constexpr std::array<ByteOfCodePoint, 256> kBytesByCodePoint = MakeBytesByCodePoint();

}  // namespace

char32_t CodePoint(std::uint8_t byte) { return kCodePoints[byte]; }

std::string_view Glyph(std::uint8_t byte) { return kUtf8Glyphs[byte].View(); }

const GlyphTable& Glyphs(Codeset codeset) {
  switch (codeset) {
    case Codeset::Latin1:
      return kLatin1Glyphs;
    case Codeset::Latin9:
      return kLatin9Glyphs;
    case Codeset::Ascii:
      return kAsciiGlyphs;
    case Codeset::Utf8:
      break;
  }
  return kUtf8Glyphs;
}

char StandIn(char32_t codePoint) { return StandInOf(codePoint); }

bool IsBlank(std::uint8_t byte) { return Blank(byte); }

std::optional<std::uint8_t> FromCodePoint(char32_t codePoint) {
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<std::uint8_t>(codePoint);
  const auto found = std::lower_bound(
      kBytesByCodePoint.begin(), kBytesByCodePoint.end(), codePoint,
      [](const ByteOfCodePoint& entry, char32_t value) { return entry.CodePoint < value; });
  if (found == kBytesByCodePoint.end() || found->CodePoint != codePoint) return std::nullopt;
  return found->Byte;
}

}  // namespace console::cp437
