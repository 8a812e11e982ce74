// Writes the module's type library with ICreateTypeLib2, from the method table and the fixed
// identifiers, so the flags and versions are exactly the ones we set (an IDL compiler cannot
// write all of them).
//
//   corvanta_typelib_writer <output.tlb>
//
// Exit code 0 on success; otherwise a message naming the failed step and its HRESULT.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/MethodTable.h"
#include "ground/Identifiers.h"

namespace {

using corvanta::MethodInfo;
using corvanta::ResultType;
using corvanta::ValueType;

constexpr WORD kInterfaceFlags =
    0x11D0;  // hidden, dual, non-extensible, OLE automation, dispatchable
constexpr WORD kClassFlags = TYPEFLAG_FCONTROL;
constexpr WORD kEventFlags = 0x1090;  // hidden, non-extensible, dispatchable

struct Failure : std::runtime_error {
  Failure(const char* step, HRESULT hr) : std::runtime_error(step), hr(hr) {}
  HRESULT hr;
};

void Check(HRESULT hr, const char* step) {
  if (FAILED(hr)) throw Failure(step, hr);
}

GUID ToGuid(const corvanta::Guid& id) {
  GUID guid;
  guid.Data1 = id.data1;
  guid.Data2 = id.data2;
  guid.Data3 = id.data3;
  for (int i = 0; i < 8; ++i) guid.Data4[i] = id.data4[i];
  return guid;
}

// LPOLESTR is not const; the writer only reads the names it is given. A deque keeps the texts
// in place while more are added.
using Names = std::deque<std::wstring>;
LPOLESTR Name(std::u16string_view text, Names& keep) {
  keep.emplace_back(text.begin(), text.end());
  return keep.back().data();
}

// An owning COM pointer, released at scope end.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  T** Put() { return &p_; }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }

 private:
  T* p_ = nullptr;
};

VARTYPE ToVarType(ValueType type) {
  switch (type) {
    case ValueType::Integer: return VT_I2;
    case ValueType::Long: return VT_I4;
    case ValueType::Double: return VT_R8;
    case ValueType::String: return VT_BSTR;
  }
  throw std::invalid_argument("value type");
}

VARTYPE ToVarType(ResultType type) { return type == ResultType::String ? VT_BSTR : VT_I2; }

// One vtable function: every parameter a pointer, [in, out]; the result a last unnamed
// [out, retval] pointer; the function itself returns an HRESULT.
void AddMethod(ICreateTypeInfo* info, UINT index, const MethodInfo& method) {
  const std::size_t count = method.parameters.size() + (method.result != ResultType::None ? 1 : 0);
  std::vector<TYPEDESC> pointees(count);
  std::vector<ELEMDESC> params(count);
  for (std::size_t i = 0; i < count; ++i) {
    const bool isResult = i == method.parameters.size();
    pointees[i].vt = isResult ? ToVarType(method.result) : ToVarType(method.parameters[i].type);
    params[i].tdesc.vt = VT_PTR;
    params[i].tdesc.lptdesc = &pointees[i];
    params[i].paramdesc.wParamFlags =
        isResult ? PARAMFLAG_FOUT | PARAMFLAG_FRETVAL : PARAMFLAG_FIN | PARAMFLAG_FOUT;
  }

  FUNCDESC desc{};
  desc.memid = method.memberId;
  desc.funckind = FUNC_PUREVIRTUAL;
  desc.invkind = INVOKE_FUNC;
  desc.callconv = CC_STDCALL;
  desc.cParams = static_cast<SHORT>(count);
  desc.lprgelemdescParam = params.data();
  desc.elemdescFunc.tdesc.vt = VT_HRESULT;
  Check(info->AddFuncDesc(index, &desc), "AddFuncDesc");

  Names keep;
  std::vector<LPOLESTR> names;
  names.push_back(Name(method.name, keep));
  for (const auto& parameter : method.parameters) names.push_back(Name(parameter.name, keep));
  Check(info->SetFuncAndParamNames(index, names.data(), static_cast<UINT>(names.size())),
        "SetFuncAndParamNames");
}

void Write(const wchar_t* path) {
  Names keep;

  Com<ICreateTypeLib2> lib;
  // The system kind of the module it goes into: 64-bit clients look for SYS_WIN64 libraries.
  constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  Check(CreateTypeLib2(kSysKind, path, lib.Put()), "CreateTypeLib2");
  Check(lib->SetName(Name(corvanta::kLibraryName, keep)), "SetName");
  const GUID libId = ToGuid(corvanta::kLibId);
  Check(lib->SetGuid(libId), "SetGuid");
  Check(lib->SetLcid(corvanta::kLibraryHeaderLcid), "SetLcid");
  Check(lib->SetVersion(corvanta::kLibraryMajorVersion, corvanta::kLibraryMinorVersion),
        "SetVersion");
  Check(lib->SetDocString(Name(corvanta::kLibraryHelpString, keep)), "SetDocString");
  Check(lib->SetLibFlags(LIBFLAG_FCONTROL), "SetLibFlags");

  Com<ITypeLib> stdole;
  Check(LoadTypeLib(L"stdole2.tlb", stdole.Put()), "LoadTypeLib(stdole2.tlb)");
  Com<ITypeInfo> dispatch;
  Check(stdole->GetTypeInfoOfGuid(IID_IDispatch, dispatch.Put()), "IDispatch type info");

  // The order of creation is the order of the types in the library.
  Com<ICreateTypeInfo> iface, coclass, events;
  Check(lib->CreateTypeInfo(Name(corvanta::kInterfaceName, keep), TKIND_INTERFACE, iface.Put()),
        "CreateTypeInfo(interface)");
  Check(lib->CreateTypeInfo(Name(corvanta::kClassName, keep), TKIND_COCLASS, coclass.Put()),
        "CreateTypeInfo(coclass)");
  Check(
      lib->CreateTypeInfo(Name(corvanta::kEventInterfaceName, keep), TKIND_DISPATCH, events.Put()),
      "CreateTypeInfo(events)");

  HREFTYPE dispatchRef = 0;
  Check(iface->SetGuid(ToGuid(corvanta::kIidCorvantaCtrl)), "interface SetGuid");
  Check(iface->SetVersion(1, 0), "interface SetVersion");
  Check(iface->SetTypeFlags(kInterfaceFlags), "interface SetTypeFlags");
  Check(iface->AddRefTypeInfo(dispatch.Get(), &dispatchRef), "interface AddRefTypeInfo");
  Check(iface->AddImplType(0, dispatchRef), "interface AddImplType");
  UINT index = 0;
  for (const auto& method : corvanta::kMethodTable) AddMethod(iface.Get(), index++, method);
  Check(iface->LayOut(), "interface LayOut");

  Check(events->SetGuid(ToGuid(corvanta::kIidCorvantaCtrlEvents)), "events SetGuid");
  Check(events->SetVersion(1, 0), "events SetVersion");
  Check(events->SetTypeFlags(kEventFlags), "events SetTypeFlags");
  Check(events->AddRefTypeInfo(dispatch.Get(), &dispatchRef), "events AddRefTypeInfo");
  Check(events->AddImplType(0, dispatchRef), "events AddImplType");
  Check(events->LayOut(), "events LayOut");

  Check(coclass->SetGuid(ToGuid(corvanta::kClsidCorvantaCtrl)), "coclass SetGuid");
  Check(coclass->SetVersion(1, 0), "coclass SetVersion");
  const auto addImpl = [&](ICreateTypeInfo* type, UINT slot, INT flags) {
    Com<ITypeInfo> info;
    Check(type->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(info.Put())),
          "QueryInterface(ITypeInfo)");
    HREFTYPE ref = 0;
    Check(coclass->AddRefTypeInfo(info.Get(), &ref), "coclass AddRefTypeInfo");
    Check(coclass->AddImplType(slot, ref), "coclass AddImplType");
    Check(coclass->SetImplTypeFlags(slot, flags), "coclass SetImplTypeFlags");
  };
  addImpl(iface.Get(), 0, IMPLTYPEFLAG_FDEFAULT);
  addImpl(events.Get(), 1, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  Check(coclass->LayOut(), "coclass LayOut");
  // LayOut marks a coclass dispatchable; the class carries the control flag alone.
  Check(coclass->SetTypeFlags(kClassFlags), "coclass SetTypeFlags");

  Check(lib->SaveAllChanges(), "SaveAllChanges");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: corvanta_typelib_writer <output.tlb>\n", stderr);
    return 2;
  }
  try {
    Write(argv[1]);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "corvanta_typelib_writer: %s failed, HRESULT 0x%08lX\n", failure.what(),
                 static_cast<unsigned long>(failure.hr));
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvanta_typelib_writer: %s\n", error.what());
    return 1;
  }
  return 0;
}
