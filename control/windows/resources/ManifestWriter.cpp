// Writes the module's side-by-side manifest, Corvanta.sxs.manifest (a build-machine tool):
//
//   corvanta_manifest_writer <x86|amd64> <out.manifest>
//
// The manifest describes what registration would otherwise record, so that a program that ships
// Corvanta.ocx in its own folder and names the assembly "Corvanta.sxs" in its application
// manifest creates the control with nothing in the registry. It is a file of its own beside the
// module: activation contexts find a private assembly as <name>.manifest (or inside <name>.dll),
// never inside an .ocx. Everything comes from the module's fixed identifiers.
//
// Exit code 0 on success; otherwise a message saying what was wrong.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "control/Identifiers.h"

namespace {

using corvanta::Guid;

std::string GuidText(const Guid& id) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(id.data1), id.data2, id.data3, id.data4[0], id.data4[1],
                id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
  return text;
}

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
  const std::string libId = GuidText(corvanta::kLibId);
  // The marshalers registration names: OLE automation's interface proxy for the dual interface,
  // the dispatch proxy for the event dispinterface.
  const std::string automationProxy = "{00020424-0000-0000-C000-000000000046}";
  const std::string dispatchProxy = "{00020420-0000-0000-C000-000000000046}";
  const std::string version = std::to_string(corvanta::kLibraryMajorVersion) + "." +
                              std::to_string(corvanta::kLibraryMinorVersion);
  std::string m;
  m += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  m += "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n";
  m += "  <assemblyIdentity type=\"win32\" name=\"Corvanta.sxs\" version=\"1.0.0.0\" "
       "processorArchitecture=\"" +
       std::string(architecture) + "\"/>\n";
  m += "  <file name=\"Corvanta.ocx\">\n";
  // The registry keeps the flags for the content aspect (MiscStatus\1) and 0 for the others.
  m += "    <comClass clsid=\"" + GuidText(corvanta::kClsidCorvantaCtrl) + "\" progid=\"" +
       Ascii(corvanta::kProgId) + "\" threadingModel=\"Apartment\" tlbid=\"" + libId +
       "\" miscStatusContent=\"" + MiscStatusNames(corvanta::kMiscStatus) + "\"/>\n";
  m += "    <typelib tlbid=\"" + libId + "\" version=\"" + version +
       "\" helpdir=\"\" flags=\"control\"/>\n";
  m += "  </file>\n";
  struct Marshalled {
    Guid iid;
    std::u16string_view name;
    const std::string& proxy;
  };
  for (const auto& [iid, name, proxy] :
       {Marshalled{corvanta::kIidCorvantaCtrl, corvanta::kInterfaceName, automationProxy},
        Marshalled{corvanta::kIidCorvantaCtrlEvents, corvanta::kEventInterfaceName,
                   dispatchProxy}}) {
    m += "  <comInterfaceExternalProxyStub name=\"" + Ascii(name) + "\" iid=\"" + GuidText(iid) +
         "\" proxyStubClsid32=\"" + proxy + "\" tlbid=\"" + libId + "\"/>\n";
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
