// The note icon of Picture1: a 32 x 32 icon with 4 bits per pixel and the standard 16-colour
// palette, made from the text map surface/NoteIcon.map (X black, full stop transparent).
//
// The icon file is built from the map at build time; the Windows module and the tests use the
// same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace corvanta {

inline constexpr int kNoteIconSize = 32;

// Layout of the icon file.
inline constexpr std::size_t kIconHeaderBytes = 6;
inline constexpr std::size_t kIconEntryBytes = 16;
inline constexpr std::size_t kIconInfoHeaderBytes = 40;
inline constexpr std::size_t kIconPaletteBytes = 16 * 4;
inline constexpr std::size_t kIconXorBytes = kNoteIconSize * kNoteIconSize / 2;
inline constexpr std::size_t kIconAndBytes = kNoteIconSize * kNoteIconSize / 8;
inline constexpr std::size_t kIconImageOffset = kIconHeaderBytes + kIconEntryBytes;
inline constexpr std::size_t kIconImageBytes =
    kIconInfoHeaderBytes + kIconPaletteBytes + kIconXorBytes + kIconAndBytes;      // 744
inline constexpr std::size_t kIconFileBytes = kIconImageOffset + kIconImageBytes;  // 766

// The map as rows from top to bottom; true where the pixel is black.
using IconMask = std::array<std::array<bool, kNoteIconSize>, kNoteIconSize>;

// A map that is not 32 rows of 32 'X' or '.' characters.
class IconMapError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the text map; line ends may be LF or CR LF, a final line end is optional.
IconMask ParseIconMap(std::string_view text);

// The icon file: header, one directory entry, then the image (BITMAPINFOHEADER of height 64,
// palette, XOR bits all black, AND mask with 1 for transparent). Rows run bottom-up.
std::vector<std::uint8_t> EncodeIcon(const IconMask& mask);

// The icon file's bytes, generated from the map at build time.
std::span<const std::uint8_t> NoteIconFile();

}  // namespace corvanta
