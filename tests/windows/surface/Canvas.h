// What the drawing tests share: a memory DC to draw into, its colours, and the note icon's map
// from the source tree.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "support/ComClient.h"
#include "surface/NoteIcon.h"

namespace corvanta::testing {

// A test draws through Dc() and reads single pixels back with At(), both working on the same
// bitmap memory. The constructor fills that memory with kSentinel, so a pixel of another colour
// has been drawn on. TheMap() needs no canvas and parses the icon map that the source tree holds.
inline constexpr COLORREF kSentinel = RGB(0xFF, 0x00, 0xFF);
inline constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);

// A 32-bit DIB section selected into a memory DC, filled with the sentinel colour.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ =
        CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    HBRUSH brush = CreateSolidBrush(kSentinel);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  ~Canvas() {
    // A bitmap cannot be deleted while a DC has it selected, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC Dc() const { return dc_; }
  COLORREF At(int x, int y) const {
    // GDI may hold drawing calls back in a batch; the flush gets them into the bits before these
    // are read directly.
    GdiFlush();
    const std::uint32_t bgrx = bits_[y * width_ + x];
    // A DIB pixel has blue in its low byte, a COLORREF has red there: 0x00FF8000 becomes RGB(0xFF,
    // 0x80, 0x00).
    return RGB((bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF);
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

inline IconMask TheMap() {
  const std::wstring dir = Environment(L"CORVANTA_SOURCE_DIR");
  std::ifstream in(std::string(dir.begin(), dir.end()) + "/surface/NoteIcon.map", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseIconMap(text);
}

}  // namespace corvanta::testing
