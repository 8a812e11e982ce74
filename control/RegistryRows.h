// The module's registration as data: the registry rows that DllRegisterServer writes and
// DllUnregisterServer removes, that the installer packages carry and that the side-by-side
// manifest restates. Portable, so that the build machine's tools write the packages' rows and the
// manifest from it without running any Windows code.
//
// Keys and texts may name the module's fixed facts, which Expand fills in: $LIBID, $CLSID, $IID
// and $EVENTSIID (each GUID in registry form), $VERSION (the type library's "9.0"), $PROGID,
// $LIBNAME, $INTERFACE and $EVENTINTERFACE (the interfaces' names), $MISCSTATUS, $TOOLBOXBITMAP
// (the bitmap's resource number), $PLATFORM ("win32" or "win64", by the module's width) and $MODULE
// (the module's full path).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ground/Text.h"

namespace corvanta {

enum class RegistryData {
  KeyOnly,  // the key alone; it is ours and goes when it is empty again
  Value     // a string value, the row's text
};

struct RegistryRow {
  std::u16string_view key;        // below the registration's root
  std::u16string_view valueName;  // empty for the key's default value
  RegistryData data;
  std::u16string_view text;  // the value's text, for RegistryData::Value
  // Windows keeps one copy of this key for 32-bit and 64-bit programs (the type library's
  // version keys and the ProgID), while the class and interface keys exist once per width. A
  // shared row stays while the module of the other width is still registered.
  bool shared = false;
};

// In order: every key comes after the keys it lies in.
std::span<const RegistryRow> RegistrationRows();

enum class ModuleWidth { Bits32, Bits64 };

// A key or text of the table with the module's facts filled in, for a module of width at
// modulePath.
String Expand(std::u16string_view text, ModuleWidth width, std::u16string_view modulePath = u"");

// The row of the type library's path for this width, whose key also tells whether the module
// of the other width is registered.
const RegistryRow& TypeLibModuleRow();

// The row at key with valueName (keys compared as written); nullptr when the table has none.
const RegistryRow* FindRow(std::u16string_view key, std::u16string_view valueName);

}  // namespace corvanta
