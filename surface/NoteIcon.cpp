// Parsing the icon map and writing the icon file.
#include "surface/NoteIcon.h"

#include <string>

namespace corvanta {

namespace {

// The standard 16-colour palette, as red, green, blue.
constexpr std::uint8_t kStandardPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

void PutU16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value % 256));
  out.push_back(static_cast<std::uint8_t>(value / 256 % 256));
}

void PutU32(std::vector<std::uint8_t>& out, unsigned long value) {
  PutU16(out, static_cast<unsigned>(value % 65536));
  PutU16(out, static_cast<unsigned>(value / 65536 % 65536));
}

}  // namespace

IconMask ParseIconMap(std::string_view text) {
  IconMask mask{};
  int row = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (row == kNoteIconSize) throw IconMapError("icon map: more than 32 rows");
    if (line.size() != kNoteIconSize) {
      throw IconMapError("icon map: row " + std::to_string(row + 1) + " has " +
                         std::to_string(line.size()) + " columns, not 32");
    }
    for (int column = 0; column < kNoteIconSize; ++column) {
      const char c = line[column];
      if (c != 'X' && c != '.') {
        throw IconMapError("icon map: row " + std::to_string(row + 1) + ", column " +
                           std::to_string(column + 1) + " is neither 'X' nor '.'");
      }
      mask[row][column] = c == 'X';
    }
    ++row;
  }
  if (row != kNoteIconSize) {
    throw IconMapError("icon map: " + std::to_string(row) + " rows, not 32");
  }
  return mask;
}

std::vector<std::uint8_t> EncodeIcon(const IconMask& mask) {
  std::vector<std::uint8_t> out;
  out.reserve(kIconFileBytes);

  // Icon directory: reserved, type 1 (icon), one image.
  PutU16(out, 0);
  PutU16(out, 1);
  PutU16(out, 1);
  // Its entry: 32 x 32, 16 colours, reserved, 1 plane, 4 bits, size and offset of the image.
  out.push_back(kNoteIconSize);
  out.push_back(kNoteIconSize);
  out.push_back(16);
  out.push_back(0);
  PutU16(out, 1);
  PutU16(out, 4);
  PutU32(out, kIconImageBytes);
  PutU32(out, kIconImageOffset);

  // BITMAPINFOHEADER; the height counts the XOR and the AND bitmap together.
  PutU32(out, kIconInfoHeaderBytes);
  PutU32(out, kNoteIconSize);
  PutU32(out, 2 * kNoteIconSize);
  PutU16(out, 1);
  PutU16(out, 4);
  PutU32(out, 0);  // BI_RGB
  PutU32(out, kIconXorBytes + kIconAndBytes);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);

  // RGBQUADs: blue, green, red, reserved.
  for (const auto& rgb : kStandardPalette) {
    out.push_back(rgb[2]);
    out.push_back(rgb[1]);
    out.push_back(rgb[0]);
    out.push_back(0);
  }

  // Every colour pixel is palette index 0, black; the mask alone makes the shape.
  out.insert(out.end(), kIconXorBytes, 0);

  // AND mask, bottom-up, most significant bit leftmost; rows of 4 bytes need no padding.
  for (int row = kNoteIconSize - 1; row >= 0; --row) {
    for (int byte = 0; byte < kNoteIconSize / 8; ++byte) {
      unsigned bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        bits = bits * 2 + (mask[row][byte * 8 + bit] ? 0u : 1u);
      }
      out.push_back(static_cast<std::uint8_t>(bits));
    }
  }
  return out;
}

}  // namespace corvanta
