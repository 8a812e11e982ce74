// Writes the module's side-by-side manifest, Corvanta.sxs.manifest (a build-machine tool):
//
//   corvanta_manifest_writer <x86|amd64> <out.manifest>
//
// The manifest describes what registration would otherwise record, so that a program that ships
// Corvanta.ocx in its own folder and names the assembly "Corvanta.sxs" in its application
// manifest creates the control with nothing in the registry. It is a file of its own beside the
// module: activation contexts find a private assembly as <name>.manifest (or inside <name>.dll),
// never inside an .ocx. Everything comes from the module's fixed identifiers and its
// registration table.
//
// Exit code 0 on success; otherwise a message saying what was wrong.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "control/RegistryRows.h"
#include "ground/Identifiers.h"

namespace {

using corvanta::ModuleWidth;

std::string Ascii(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    if (c > 0x7E || c < 0x20 || c == u'"' || c == u'&' || c == u'<') {
      throw std::runtime_error("a name that is not plain ASCII for an attribute");
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string Guid(const corvanta::Guid& id) { return Ascii(corvanta::GuidText(id)); }

// The table's text of the row at key and valueName, for this width, as manifest ASCII.
std::string Fact(std::u16string_view key, std::u16string_view valueName, ModuleWidth width) {
  const corvanta::RegistryRow* row = corvanta::FindRow(key, valueName);
  if (row == nullptr) throw std::runtime_error("a fact the registration table does not hold");
  return Ascii(corvanta::Expand(row->text, width));
}

// The manifest's names of the OLEMISC flags the control may carry.
std::string MiscStatusNames(std::uint32_t status) {
  struct Flag {
    std::uint32_t bit;
    const char* name;
  };
  constexpr Flag kFlags[] = {
      {0x1, "recomposeonresize"},    {0x10, "cantlinkinside"},
      {0x80, "insideout"},           {0x100, "activatewhenvisible"},
      {0x400, "invisibleatruntime"}, {0x20000, "setclientsitefirst"},
  };
  std::string names;
  for (const Flag& flag : kFlags) {
    if ((status & flag.bit) == 0) continue;
    status &= ~flag.bit;
    if (!names.empty()) names += ',';
    names += flag.name;
  }
  if (status != 0) throw std::runtime_error("a misc status flag without a manifest name");
  return names;
}

std::string Manifest(std::string_view architecture) {
  const ModuleWidth width = architecture == "amd64" ? ModuleWidth::Bits64 : ModuleWidth::Bits32;
  const std::string libId = Guid(corvanta::kLibId);
  std::string m;
  m += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  m += "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n";
  m += "  <assemblyIdentity type=\"win32\" name=\"Corvanta.sxs\" version=\"1.0.0.0\" "
       "processorArchitecture=\"" +
       std::string(architecture) + "\"/>\n";
  m += "  <file name=\"Corvanta.ocx\">\n";
  // The registry keeps the flags for the content aspect (MiscStatus\1) and 0 for the others.
  m += "    <comClass clsid=\"" + Guid(corvanta::kClsidCorvantaCtrl) + "\" progid=\"" +
       Ascii(corvanta::kProgId) + "\" threadingModel=\"" +
       Fact(u"CLSID\\$CLSID\\InprocServer32", u"ThreadingModel", width) + "\" tlbid=\"" + libId +
       "\" miscStatusContent=\"" + MiscStatusNames(corvanta::kMiscStatus) + "\"/>\n";
  m += "    <typelib tlbid=\"" + libId + "\" version=\"" +
       Fact(u"CLSID\\$CLSID\\Version", u"", width) + "\" helpdir=\"\" flags=\"control\"/>\n";
  m += "  </file>\n";
  // The marshalers registration names for the dual interface and the event dispinterface.
  struct Marshalled {
    corvanta::Guid iid;
    std::u16string_view name;
    std::u16string_view proxyKey;
  };
  for (const auto& [iid, name, proxyKey] :
       {Marshalled{corvanta::kIidCorvantaCtrl, corvanta::kInterfaceName,
                   u"Interface\\$IID\\ProxyStubClsid32"},
        Marshalled{corvanta::kIidCorvantaCtrlEvents, corvanta::kEventInterfaceName,
                   u"Interface\\$EVENTSIID\\ProxyStubClsid32"}}) {
    m += "  <comInterfaceExternalProxyStub name=\"" + Ascii(name) + "\" iid=\"" + Guid(iid) +
         "\" proxyStubClsid32=\"" + Fact(proxyKey, u"", width) + "\" tlbid=\"" + libId + "\"/>\n";
  }
  m += "</assembly>\n";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "x86" && std::string_view(argv[1]) != "amd64")) {
    std::cerr << "usage: corvanta_manifest_writer <x86|amd64> <out.manifest>\n";
    return 2;
  }
  try {
    const std::string text = Manifest(argv[1]);
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "corvanta_manifest_writer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
