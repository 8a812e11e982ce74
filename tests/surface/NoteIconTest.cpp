// The note icon: the file the build made, read back the way an icon loader reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "surface/NoteIcon.h"

namespace corvanta {
namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

unsigned U16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] + 256u * b[at + 1]; }
unsigned long U32(std::span<const std::uint8_t> b, std::size_t at) {
  return U16(b, at) + 65536ul * U16(b, at + 2);
}

TEST(NoteIcon, BuiltFileIsTheMapEncodedAndTheModulesBytes) {
  const std::string file = ReadFile(CORVANTA_NOTE_ICON_FILE);
  ASSERT_EQ(file.size(), 766u) << CORVANTA_NOTE_ICON_FILE;
  const std::vector<std::uint8_t> encoded =
      EncodeIcon(ParseIconMap(ReadFile(CORVANTA_NOTE_ICON_MAP)));
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.end()), encoded);
  const auto embedded = NoteIconFile();
  EXPECT_EQ(std::vector<std::uint8_t>(embedded.begin(), embedded.end()), encoded);
}

TEST(NoteIcon, HeaderEntryAndBitmapHeaderDescribeOne32By32FourBitImage) {
  const auto b = NoteIconFile();
  ASSERT_EQ(b.size(), 766u);
  // Directory: reserved, type icon, one image.
  EXPECT_EQ(U16(b, 0), 0u);
  EXPECT_EQ(U16(b, 2), 1u);
  EXPECT_EQ(U16(b, 4), 1u);
  // Entry: 32 x 32, 16 colours, 4 bits, 744 bytes at offset 22.
  EXPECT_EQ(b[6], 32);
  EXPECT_EQ(b[7], 32);
  EXPECT_EQ(b[8], 16);
  EXPECT_EQ(b[9], 0);
  EXPECT_EQ(U16(b, 12), 4u);
  EXPECT_EQ(U32(b, 14), 744ul);
  EXPECT_EQ(U32(b, 18), 22ul);
  // BITMAPINFOHEADER at 22: the height covers the XOR and the AND bitmap.
  EXPECT_EQ(U32(b, 22), 40ul);
  EXPECT_EQ(U32(b, 26), 32ul);
  EXPECT_EQ(U32(b, 30), 64ul);
  EXPECT_EQ(U16(b, 34), 1u);
  EXPECT_EQ(U16(b, 36), 4u);
  EXPECT_EQ(U32(b, 38), 0ul);  // BI_RGB
}

TEST(NoteIcon, PaletteIsTheStandardSixteenColours) {
  const auto b = NoteIconFile();
  // As 0xRRGGBB, in palette order.
  const unsigned long standard[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) {
    const std::size_t at = 62 + 4 * static_cast<std::size_t>(i);
    const unsigned long rgb = b[at + 2] * 65536ul + b[at + 1] * 256ul + b[at];
    EXPECT_EQ(rgb, standard[i]) << "palette entry " << i;
    EXPECT_EQ(b[at + 3], 0) << "palette entry " << i;
  }
}

TEST(NoteIcon, EveryColourPixelIsBlackAndTheMaskIsTheMap) {
  const auto b = NoteIconFile();
  const std::size_t xorAt = 22 + 40 + 64, andAt = xorAt + 512;
  for (std::size_t i = xorAt; i < andAt; ++i) ASSERT_EQ(b[i], 0) << "XOR byte " << i;

  const IconMask map = ParseIconMap(ReadFile(CORVANTA_NOTE_ICON_MAP));
  int black = 0;
  for (int y = 0; y < 32; ++y) {
    // Bottom-up rows, leftmost pixel in the highest bit, 1 for transparent.
    const std::size_t row = andAt + 4 * static_cast<std::size_t>(31 - y);
    for (int x = 0; x < 32; ++x) {
      const bool transparent = (b[row + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(!transparent, map[y][x]) << "pixel (" << x << ", " << y << ")";
      black += !transparent;
    }
  }
  // Spot checks against the picture: the top row is empty, the first beam starts at (20, 1),
  // the left note head's lowest row is (7..9, 25).
  EXPECT_FALSE(map[0][20]);
  EXPECT_TRUE(map[1][20] && map[1][23] && !map[1][24]);
  EXPECT_TRUE(map[25][7] && map[25][9] && !map[25][10] && !map[25][6]);
  EXPECT_EQ(black, 165);  // the X of the map
}

TEST(NoteIcon, MapsThatAreNot32By32XOrDotAreRefused) {
  const std::string row(32, '.');
  std::string square;
  for (int i = 0; i < 32; ++i) square += row + "\n";
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"square", square, true},
      {"no final line end", square.substr(0, square.size() - 1), true},
      {"CR LF line ends",
       [&] {
         std::string crlf;
         for (int i = 0; i < 32; ++i) crlf += row + "\r\n";
         return crlf;
       }(),
       true},
      {"31 rows", square.substr(33), false},
      {"33 rows", square + row + "\n", false},
      {"short row", std::string(31, '.') + "\n" + square.substr(33), false},
      {"foreign character", "o" + square.substr(1), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(ParseIconMap(c.text)) << c.name;
    } else {
      EXPECT_THROW(ParseIconMap(c.text), IconMapError) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvanta
