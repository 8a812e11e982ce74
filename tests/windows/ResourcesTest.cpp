// The resources of Corvanta.ocx besides the type library: the two interface identifier
// resources, the toolbox bitmap and the version block, read through the Win32 resource and
// version APIs as hosts read them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/ComClient.h"

namespace {

using corvanta::testing::ModulePath;
using corvanta::testing::Narrow;

// Shares one module handle among its tests. A failed assertion in SetUp skips the test body, but
// TearDown still runs, hence its null check.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the module runs none of its code and its imports are not resolved. The
    // handle serves the resource functions, not GetProcAddress.
    module = LoadLibraryExW(ModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "module " << Narrow(ModulePath());
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }

  // Copies the resource's bytes, so the result does not depend on the module staying mapped. A
  // missing resource gives an empty vector, which the callers' size assertions turn into a failure
  // before any byte is read.
  std::vector<unsigned char> Resource(const wchar_t* type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
    return std::vector<unsigned char>(data, data + SizeofResource(module, found));
  }

  HMODULE module = nullptr;
};

TEST_F(ResourcesTest, InterfaceIdentifierResourcesHoldLengthAndGuid) {
  struct Case {
    const wchar_t* type;
    const wchar_t* iid;
  };
  const Case cases[] = {{L"_IID_CORVANTACTRL", L"{161008A4-8664-44F6-8099-C9AC1A78870E}"},
                        {L"_SRCIID_CORVANTACTRL", L"{20BD83CF-EE90-44CF-8BA1-B0EB61E19B91}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.type));
    const auto data = Resource(c.type, MAKEINTRESOURCEW(1));
    // Four bytes of length and sixteen of GUID. It has to be an ASSERT, because the comparisons
    // below read all 20 bytes.
    ASSERT_EQ(data.size(), 20u);
    GUID expected;
    ASSERT_EQ(IIDFromString(c.iid, &expected), S_OK);
    const unsigned char length[] = {16, 0, 0, 0};
    EXPECT_EQ(std::memcmp(data.data(), length, 4), 0);
    // Compares the in-memory layout, where the first three GUID fields are little-endian:
    // {161008A4-... starts with the bytes A4 08 10 16.
    EXPECT_EQ(std::memcmp(data.data() + 4, &expected, 16), 0);
  }
}

TEST_F(ResourcesTest, ToolboxBitmapMatchesItsMapPixelForPixel) {
  std::ifstream file(Narrow(corvanta::testing::SourcePath(L"surface/ToolboxBitmap.map")));
  ASSERT_TRUE(file) << "map";
  std::vector<std::string> rows;
  for (std::string line; std::getline(file, line);) {
    // getline drops only the newline; a carriage return left behind would make a row 17 characters
    // long and fail the width check below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 15u);

  const auto data = Resource(MAKEINTRESOURCEW(2) /* RT_BITMAP */, MAKEINTRESOURCEW(30000));
  // A bitmap resource starts at the info header, with no file header before it. At 24 bits a row
  // takes 16 * 3 = 48 bytes, already a multiple of four and so unpadded, and 15 rows make 720.
  ASSERT_EQ(data.size(), sizeof(BITMAPINFOHEADER) + 720);
  BITMAPINFOHEADER header;
  std::memcpy(&header, data.data(), sizeof header);
  EXPECT_EQ(header.biSize, sizeof(BITMAPINFOHEADER));
  EXPECT_EQ(header.biWidth, 16);
  EXPECT_EQ(header.biHeight, 15);  // bottom-up rows
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 24);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biClrUsed, 0u);

  const unsigned char* pixels = data.data() + sizeof header;
  for (int y = 0; y < 15; ++y) {
    ASSERT_EQ(rows[y].size(), 16u) << "map row " << y;
    for (int x = 0; x < 16; ++x) {
      // Map row 0 is the top one, stored last: y = 0 starts at byte 14 * 48 = 672, y = 14 at byte
      // 0.
      const unsigned char* bgr = pixels + (14 - y) * 48 + x * 3;
      const unsigned char want = rows[y][x] == 'X' ? 0x00 : 0xFF;
      EXPECT_TRUE(bgr[0] == want && bgr[1] == want && bgr[2] == want)
          << "pixel x=" << x << " y=" << y << " map '" << rows[y][x] << "'";
    }
  }

  // And GDI, which hosts use, loads it at its size.
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(module, MAKEINTRESOURCEW(30000), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 15);
  // LR_CREATEDIBSECTION keeps the resource's own depth; without it the bitmap would take the
  // display's.
  EXPECT_EQ(info.bmBitsPixel, 24);
  DeleteObject(bitmap);
}

// Reads the version block once per test into a buffer that the queries then point into.
class VersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(ModulePath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(ModulePath().c_str(), 0, size, block.data()));
  }

  // On success the value points into the block, so it must not be freed and lasts only while the
  // block is unchanged. The length counts bytes for binary values but characters for strings.
  bool Query(const std::wstring& path, void** value, UINT* length) {
    return VerQueryValueW(block.data(), path.c_str(), value, length) != FALSE;
  }

  std::vector<unsigned char> block;
};

TEST_F(VersionTest, FixedPart) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(Query(L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major number and the low word the minor, so 0x00010000 is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  // Only flags whose mask bit is set are meaningful, so the others are ignored.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionTest, TranslationAndStrings) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(Query(L"\\VarFileInfo\\Translation", &value, &length));
  // One language and code page pair takes two WORDs, so four bytes mean exactly one translation.
  ASSERT_EQ(length, 4u);
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04B0);

  struct Case {
    const wchar_t* name;
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"CompanyName", L"TALMIRE"},   {L"ProductName", L"Corvanta"},
      {L"FileVersion", L"1.00"},      {L"ProductVersion", L"1.00"},
      {L"InternalName", L"Corvanta"}, {L"OriginalFilename", L"Corvanta.ocx"},
      {L"OLESelfRegister", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    // The string table's key is the pair checked above, in hexadecimal: 0409 followed by 04B0. A
    // missing name ends the test here, while a wrong text lets the remaining names be checked.
    ASSERT_TRUE(Query(std::wstring(L"\\StringFileInfo\\040904B0\\") + c.name, &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), c.text);
  }
}

}  // namespace
