// Writes the module's registration table as the registry rows of its installer package, two WiX
// includes in one folder:
//   Classes.wxi        the rows of this width (the class, the interfaces, the type library's path
//                      of this width), to go inside the module's own component: they name the
//                      module's file, and they are there exactly when the module is;
//   SharedClasses.wxi  the rows both widths share (the ProgID, the type library's version keys),
//                      as one 32-bit component with the same GUID in both packages. Windows keeps
//                      one copy of these keys for both views of the registry, and Windows
//                      Installer counts that component's clients, so removing either width keeps
//                      the rows while the other needs them; a component GUID must never stand
//                      for a 32-bit and a 64-bit component at once.
// The rows come from the same table that DllRegisterServer walks, so the package and
// self-registration cannot drift apart. A build-machine tool: it runs no Windows code.
//
//   corvanta_registration_rows <output folder> <module file id> <shared component GUID> <x86|x64>
//
// The rows go below HKCR, which Windows Installer writes to the machine's or the user's classes
// by the installation's context. A key that the table names without data is left to the rows
// below it (Windows Installer creates it with them and removes it when it is empty again); one
// with nothing below it is created on install and removed on uninstall ("*").
//
// Exit code 0 on success; otherwise a message naming what failed, and neither file.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "control/RegistryRows.h"

namespace {

using corvanta::ModuleWidth;
using corvanta::RegistryData;
using corvanta::RegistryRow;
using corvanta::String;

// Stands for the module's path while the row's text is escaped; no row can contain it.
constexpr char16_t kModuleMark = u'\x01';

String Xml(const String& text) {
  String out;
  for (const char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A registry value is a formatted string in Windows Installer: brackets are escaped, a leading
// '#' would make it a number, and the module's path is the installed file's reference.
String Formatted(const String& text, const String& fileId) {
  String out;
  if (!text.empty() && text.front() == u'#') out += u'#';
  for (const char16_t c : text) {
    if (c == u'[') {
      out += u"[\\[]";
    } else if (c == u']') {
      out += u"[\\]]";
    } else if (c == kModuleMark) {
      out += u"[#" + fileId + u"]";
    } else {
      out += c;
    }
  }
  return out;
}

// Registry keys compare without regard to case; the table's keys are ASCII.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool Below(std::u16string_view key, std::u16string_view parent) {
  if (key.size() <= parent.size() + 1 || key[parent.size()] != u'\\') return false;
  return SameKey(key.substr(0, parent.size()), parent);
}

// Whether other rows of the table lie in this key or write a value into it.
bool HasRowsIn(const RegistryRow& entry) {
  for (const auto& other : corvanta::RegistrationRows()) {
    if (&other == &entry) continue;
    if (Below(other.key, entry.key)) return true;
    if (SameKey(other.key, entry.key) && other.data != RegistryData::KeyOnly) return true;
  }
  return false;
}

// One row as a RegistryValue element; empty when another row creates the key. With keyPathTaken
// given, the first value row becomes the key path of its component.
String Row(const RegistryRow& entry, ModuleWidth width, const String& fileId, bool* keyPathTaken) {
  String element =
      u"    <RegistryValue Root=\"HKCR\" Key=\"" + Xml(corvanta::Expand(entry.key, width)) + u"\"";
  if (entry.data == RegistryData::KeyOnly) {
    if (HasRowsIn(entry)) return u"";
    return element + u" Name=\"*\" Type=\"string\" Value=\"\"/>\n";
  }
  if (!entry.valueName.empty()) {
    if (entry.valueName == u"+" || entry.valueName == u"-" || entry.valueName == u"*") {
      throw std::runtime_error("a value name that Windows Installer reads as a key action");
    }
    element += u" Name=\"" + Xml(String(entry.valueName)) + u"\"";
  }
  const String text = corvanta::Expand(entry.text, width, std::u16string_view(&kModuleMark, 1));
  element += u" Type=\"string\" Value=\"" + Xml(Formatted(text, fileId)) + u"\"";
  if (keyPathTaken != nullptr && !*keyPathTaken) {
    element += u" KeyPath=\"yes\"";
    *keyPathTaken = true;
  }
  return element + u"/>\n";
}

// The rows of this width, or those both widths share.
String Rows(bool shared, ModuleWidth width, const String& fileId, bool* keyPathTaken) {
  String rows;
  for (const auto& entry : corvanta::RegistrationRows()) {
    if (entry.shared == shared) rows += Row(entry, width, fileId, keyPathTaken);
  }
  return rows;
}

String Include(const String& body) {
  return u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         u"<!-- Written by corvanta_registration_rows from the module's registration table. -->\n"
         u"<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n" +
         body + u"</Include>\n";
}

void WriteUtf8(const std::string& path, const String& text) {
  const std::string bytes = corvanta::ToUtf8(text);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view arch = argc == 5 ? argv[4] : "";
  if (argc != 5 || (arch != "x86" && arch != "x64")) {
    std::fputs(
        "usage: corvanta_registration_rows <output folder> <module file id> "
        "<shared component GUID> <x86|x64>\n",
        stderr);
    return 2;
  }
  const ModuleWidth width = arch == "x64" ? ModuleWidth::Bits64 : ModuleWidth::Bits32;
  const std::string folder = argv[1];
  const std::string own = folder + "/Classes.wxi";
  const std::string shared = folder + "/SharedClasses.wxi";
  try {
    const String fileId = corvanta::FromUtf8(argv[2]);
    bool keyPathTaken = false;
    const String sharedRows = Rows(true, width, fileId, &keyPathTaken);
    if (!keyPathTaken) throw std::runtime_error("no value row for the shared rows' key path");
    WriteUtf8(own, Include(Rows(false, width, fileId, nullptr)));
    WriteUtf8(shared,
              Include(u"  <Component Id=\"SharedClasses\" Guid=\"" + corvanta::FromUtf8(argv[3]) +
                      u"\" Win64=\"no\">\n" + sharedRows + u"  </Component>\n"));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "corvanta_registration_rows: %s\n", failure.what());
    // Partial files must not pass for the rows.
    std::remove(own.c_str());
    std::remove(shared.c_str());
    return 1;
  }
  return 0;
}
