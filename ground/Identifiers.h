// The module's fixed identifiers and names, shared by the type library writer, the resources,
// the registration and the COM objects. They never change from one build to the next.
#pragma once

#include <cstdint>
#include <string_view>

#include "ground/Text.h"

namespace corvanta {

// The in-memory layout of a GUID, without platform headers.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// {5972F063-876F-4EFE-8E86-C6097B869BE1}
inline constexpr Guid kLibId = {
    0x5972F063, 0x876F, 0x4EFE, {0x8E, 0x86, 0xC6, 0x09, 0x7B, 0x86, 0x9B, 0xE1}};
// {533CFD8F-3373-44E2-9C71-4A676FBB87E2}
inline constexpr Guid kClsidCorvantaCtrl = {
    0x533CFD8F, 0x3373, 0x44E2, {0x9C, 0x71, 0x4A, 0x67, 0x6F, 0xBB, 0x87, 0xE2}};
// {161008A4-8664-44F6-8099-C9AC1A78870E}: the dual interface _CorvantaCtrl
inline constexpr Guid kIidCorvantaCtrl = {
    0x161008A4, 0x8664, 0x44F6, {0x80, 0x99, 0xC9, 0xAC, 0x1A, 0x78, 0x87, 0x0E}};
// {20BD83CF-EE90-44CF-8BA1-B0EB61E19B91}: the event interface __CorvantaCtrl
inline constexpr Guid kIidCorvantaCtrlEvents = {
    0x20BD83CF, 0xEE90, 0x44CF, {0x8B, 0xA1, 0xB0, 0xEB, 0x61, 0xE1, 0x9B, 0x91}};

// A GUID as the registry and manifests write it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper
// case.
inline String GuidText(const Guid& id) {
  constexpr char16_t kHex[] = u"0123456789ABCDEF";
  String text = u"{";
  const auto put = [&](std::uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
  };
  put(id.data1, 8);
  text += u'-';
  put(id.data2, 4);
  text += u'-';
  put(id.data3, 4);
  text += u'-';
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += u'-';
    put(id.data4[i], 2);
  }
  return text + u"}";
}

inline constexpr std::u16string_view kLibraryName = u"Corvanta";
inline constexpr std::u16string_view kLibraryHelpString = u"Corvanta";
inline constexpr std::uint16_t kLibraryMajorVersion = 9;
inline constexpr std::uint16_t kLibraryMinorVersion = 0;
inline constexpr std::uint32_t kLibraryHeaderLcid = 0x0409;
inline constexpr std::u16string_view kClassName = u"CorvantaCtrl";
inline constexpr std::u16string_view kInterfaceName = u"_CorvantaCtrl";
inline constexpr std::u16string_view kEventInterfaceName = u"__CorvantaCtrl";
inline constexpr std::u16string_view kProgId = u"Corvanta.CorvantaCtrl";
inline constexpr std::u16string_view kErrorSource = u"Corvanta";
inline constexpr std::uint32_t kMiscStatus = 0x00020591;  // 132497
inline constexpr int kToolboxBitmapId = 30000;

}  // namespace corvanta
