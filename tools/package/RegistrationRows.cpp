// Writes the module's registration table as the registry rows of its installer package: a WiX
// include with two components, one for the rows of this width and one for the rows both widths
// share. The rows come from the same table that DllRegisterServer walks, so the package and
// self-registration cannot drift apart. A build-machine tool: it runs no Windows code.
//
//   corvanta_registration_rows <output.wxi> <module file id> <own component GUID>
//                              <shared component GUID> <win64: yes|no>
//
// The rows go below HKCR, which Windows Installer writes to the machine's or the user's classes
// by the installation's context. A key that the table names without data is left to the rows
// below it (Windows Installer creates it with them and removes it when it is empty again); one
// with nothing below it is created on install and removed on uninstall ("*").
//
// Exit code 0 on success; otherwise a message naming what failed, and no output file.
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

// One row as a RegistryValue element; empty when another row creates the key.
String Row(const RegistryRow& entry, ModuleWidth width, const String& fileId, bool& keyPathTaken) {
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
  if (!keyPathTaken) {
    element += u" KeyPath=\"yes\"";
    keyPathTaken = true;
  }
  return element + u"/>\n";
}

String Component(const String& id, const String& guid, bool win64, bool shared,
                 const String& fileId) {
  const ModuleWidth width = win64 ? ModuleWidth::Bits64 : ModuleWidth::Bits32;
  String rows;
  bool keyPathTaken = false;
  for (const auto& entry : corvanta::RegistrationRows()) {
    if (entry.shared == shared) rows += Row(entry, width, fileId, keyPathTaken);
  }
  if (!keyPathTaken) throw std::runtime_error("a component without a value row for its key path");
  return u"  <Component Id=\"" + id + u"\" Guid=\"" + guid + u"\" Win64=\"" +
         (win64 ? u"yes" : u"no") + u"\">\n" + rows + u"  </Component>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view win64 = argc == 6 ? argv[5] : "";
  if (argc != 6 || (win64 != "yes" && win64 != "no")) {
    std::fputs(
        "usage: corvanta_registration_rows <output.wxi> <module file id> <own component GUID> "
        "<shared component GUID> <yes|no>\n",
        stderr);
    return 2;
  }
  const char* output = argv[1];
  try {
    const String fileId = corvanta::FromUtf8(argv[2]);
    String text =
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        u"<!-- Written by corvanta_registration_rows from the module's registration table. -->\n"
        u"<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n";
    text += Component(u"Classes", corvanta::FromUtf8(argv[3]), win64 == "yes", false, fileId);
    text += Component(u"SharedClasses", corvanta::FromUtf8(argv[4]), win64 == "yes", true, fileId);
    text += u"</Include>\n";
    const std::string bytes = corvanta::ToUtf8(text);
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write the output file");
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "corvanta_registration_rows: %s\n", failure.what());
    // A partial file must not pass for the rows.
    std::remove(output);
    return 1;
  }
  return 0;
}
