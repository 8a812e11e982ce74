// The type library embedded in Corvanta.ocx, read item by item as a client reads it.
#include <gtest/gtest.h>
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/ComClient.h"

namespace {

using corvanta::com::ComPtr;
using corvanta::testing::Bstr;
using corvanta::testing::GuidText;
using corvanta::testing::ModulePath;
using corvanta::testing::Narrow;

// Loads the type library out of the built module and compares it, item by item, with tables of
// expected values. Each test starts from a library freshly loaded by SetUp and reaches its types
// by index: 0 is the dispatch view of the dual interface, 1 the coclass, 2 the event interface.
// Function layout is read from the vtable view, which is reached through type 0, while name
// lookups go to type 0 itself. Descriptors obtained from a type info are handed back to that same
// object, so it has to outlive them.
const std::wstring kLibId = GuidText(corvanta::com::kLibIdGuid);
const std::wstring kClsid = GuidText(corvanta::com::kClsid);
const std::wstring kIid = GuidText(corvanta::com::kIid);
const std::wstring kEventIid = GuidText(corvanta::com::kEventsIid);

struct Param {
  const wchar_t* name;
  // The type behind the pointer: parameters are passed by reference, so the descriptor itself
  // reads VT_PTR and this is compared one level down.
  VARTYPE pointee;
};

struct Method {
  const wchar_t* name;
  MEMBERID memid;
  std::vector<Param> params;
  VARTYPE result;  // VT_EMPTY: none
};

// The order is that of the vtable, and the index gives the slot. Member ids have gaps and cannot
// stand in for it: SetPan is at index 6, so slot 13 after IDispatch's seven, while its id ends in
// 9.
const std::vector<Method> kMethods = {
    {L"DeActivate", 0x60030001, {}, VT_EMPTY},
    {L"GetInstrument", 0x60030002, {{L"Index", VT_I2}}, VT_BSTR},
    {L"GetInstrumentCount", 0x60030003, {}, VT_I2},
    {L"Initialize", 0x60030004, {}, VT_EMPTY},
    {L"PlayNote",
     0x60030006,
     {{L"Channel", VT_I2}, {L"Pitch", VT_I2}, {L"Length", VT_R8}, {L"Volume", VT_I2}},
     VT_EMPTY},
    {L"SetInstrument", 0x60030008, {{L"Channel", VT_I2}, {L"Instrument", VT_BSTR}}, VT_EMPTY},
    {L"SetPan", 0x60030009, {{L"Channel", VT_I2}, {L"Panning", VT_I4}}, VT_EMPTY},
    {L"GetNote", 0x6003000B, {{L"Note", VT_BSTR}, {L"Octave", VT_I2}}, VT_I2},
};

// Holds a TYPEATTR for the life of the test.
class Attr {
 public:
  // Keeps a plain pointer without a reference of its own, so declare the ComPtr first and the Attr
  // after it; the Attr is then destroyed while the type info is still alive. If the call fails,
  // attr_ stays null, which tests check through operator bool before using the arrow.
  explicit Attr(ITypeInfo* info) : info_(info) { info_->GetTypeAttr(&attr_); }
  // A copy would release the same TYPEATTR twice.
  Attr(const Attr&) = delete;
  Attr& operator=(const Attr&) = delete;
  ~Attr() {
    if (attr_ != nullptr) info_->ReleaseTypeAttr(attr_);
  }
  const TYPEATTR* operator->() const { return attr_; }
  explicit operator bool() const { return attr_ != nullptr; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

class TypeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // REGKIND_NONE loads the library without writing it to the registry, so the test leaves the
    // machine's registration alone.
    ASSERT_EQ(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, lib.Put()), S_OK)
        << "module " << Narrow(ModulePath());
  }

  // The result goes out through a reference because ASSERT_EQ can only be used in a function that
  // returns void.
  void TypeAt(UINT index, ComPtr<ITypeInfo>& info) {
    ASSERT_EQ(lib->GetTypeInfo(index, info.Put()), S_OK) << "type " << index;
  }

  // The TKIND_INTERFACE view of the dual interface, where its vtable functions live.
  void VtableView(ComPtr<ITypeInfo>& out) {
    ComPtr<ITypeInfo> dispatchView;
    TypeAt(0, dispatchView);
    HREFTYPE ref = 0;
    // Index -1 is not an ordinary implemented type: on a dual interface it asks for the reference
    // to the other view of the same interface.
    ASSERT_EQ(dispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ASSERT_EQ(dispatchView->GetRefTypeInfo(ref, out.Put()), S_OK);
  }

  static void ExpectNoHelp(ITypeInfo* info, MEMBERID memid, const std::string& what) {
    Bstr doc, helpFile;
    // Starts at 1 so that the 0 expected below can only come from the call.
    DWORD context = 1;
    ASSERT_EQ(info->GetDocumentation(memid, nullptr, doc.Put(), &context, helpFile.Put()), S_OK)
        << what;
    // An absent string may come back as a null BSTR or as an empty one; both count as no help.
    EXPECT_TRUE(doc.IsNull() || doc.Text().empty()) << what << " help string";
    EXPECT_EQ(context, 0u) << what << " help context";
    EXPECT_TRUE(helpFile.IsNull() || helpFile.Text().empty()) << what << " help file";
  }

  static std::wstring RefName(ITypeInfo* info, UINT implIndex) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> target;
    Bstr name;
    // Failures return a marker text instead of asserting, so the caller's name comparison fails
    // and shows which step went wrong.
    if (info->GetRefTypeOfImplType(implIndex, &ref) != S_OK) return L"<no impl type>";
    if (info->GetRefTypeInfo(ref, target.Put()) != S_OK) return L"<no ref type info>";
    target->GetDocumentation(MEMBERID_NIL, name.Put(), nullptr, nullptr, nullptr);
    return name.Text();
  }

  ComPtr<ITypeLib> lib;
};

TEST_F(TypeLibTest, LibraryAttributesAndDocumentation) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(GuidText(attr->guid), kLibId);
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32);
  EXPECT_EQ(attr->wMajorVerNum, 9);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  // The loader adds the disk-image flag; the library itself carries the control flag alone.
  EXPECT_EQ(attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE, LIBFLAG_FCONTROL);
  // The attributes belong to the library, so they are read before this call and not after it.
  lib->ReleaseTLibAttr(attr);

  Bstr name, doc, helpFile;
  DWORD context = 1;
  // Index -1 asks for the documentation of the library itself, not of one of its types.
  ASSERT_EQ(lib->GetDocumentation(-1, name.Put(), doc.Put(), &context, helpFile.Put()), S_OK);
  EXPECT_EQ(name.Text(), L"Corvanta");
  EXPECT_EQ(doc.Text(), L"Corvanta");
  EXPECT_EQ(context, 0u);
  EXPECT_TRUE(helpFile.IsNull() || helpFile.Text().empty()) << "help file";
}

TEST_F(TypeLibTest, TypesInOrderWithKindsFlagsVersionsAndGuids) {
  struct Expected {
    const wchar_t* name;
    TYPEKIND kind;
    std::wstring guid;
    WORD flags;
    WORD implTypes;
  };
  // Index 0 is the dispatch view of the dual interface; Wine leaves out the OLE automation flag
  // there, so that flag is compared on the vtable view (next test).
  const Expected expected[] = {
      {L"_CorvantaCtrl", TKIND_DISPATCH, kIid, 0x11D0, 1},
      {L"CorvantaCtrl", TKIND_COCLASS, kClsid, 0x0020, 2},
      {L"__CorvantaCtrl", TKIND_DISPATCH, kEventIid, 0x1090, 1},
  };
  ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
  for (UINT i = 0; i < 3; ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(Narrow(e.name));
    ComPtr<ITypeInfo> info;
    TypeAt(i, info);
    // TKIND_MAX is no real kind, so a value left unwritten cannot match the table.
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(lib->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, e.kind);
    Bstr name;
    ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(i), name.Put(), nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.Text(), e.name);
    Attr attr(info.Get());
    ASSERT_TRUE(attr);
    EXPECT_EQ(attr->typekind, e.kind);
    EXPECT_EQ(GuidText(attr->guid), e.guid);
    // Clears the automation bit on both sides for type 0 only: 0x11D0 and 0x10D0 both compare as
    // 0x10D0. The other types are compared in full.
    const WORD mask = i == 0 ? static_cast<WORD>(~TYPEFLAG_FOLEAUTOMATION) : 0xFFFF;
    EXPECT_EQ(attr->wTypeFlags & mask, e.flags & mask) << std::hex << attr->wTypeFlags;
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->cImplTypes, e.implTypes);
    EXPECT_EQ(attr->cVars, 0);
    ExpectNoHelp(info.Get(), MEMBERID_NIL, "type");
  }
}

TEST_F(TypeLibTest, DualInterfaceVtableViewDerivesFromIDispatch) {
  ComPtr<ITypeInfo> info;
  VtableView(info);
  Attr attr(info.Get());
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_EQ(attr->wTypeFlags, 0x11D0) << std::hex << attr->wTypeFlags;
  EXPECT_EQ(GuidText(attr->guid), kIid);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->cFuncs, 8);
  EXPECT_EQ(attr->cVars, 0);
  ASSERT_EQ(attr->cImplTypes, 1);
  EXPECT_EQ(RefName(info.Get(), 0), L"IDispatch");
  // IDispatch's seven methods come first, then ours, four bytes per slot.
  EXPECT_EQ(attr->cbSizeVft, (7 + 8) * sizeof(void*));
}

TEST_F(TypeLibTest, MethodsInTableOrderWithMemberIdsParametersAndResults) {
  ComPtr<ITypeInfo> info;
  VtableView(info);
  for (UINT i = 0; i < kMethods.size(); ++i) {
    const Method& m = kMethods[i];
    SCOPED_TRACE(Narrow(m.name));
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, m.memid) << std::hex << f->memid;
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(f->invkind, INVOKE_FUNC);
    EXPECT_EQ(f->callconv, CC_STDCALL);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    // The offset is in bytes. PlayNote, at index 4, is in slot 11: offset 44 with four-byte
    // pointers, 88 with eight-byte ones.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
    EXPECT_EQ(f->wFuncFlags, 0);
    const bool hasResult = m.result != VT_EMPTY;
    // A result is one more parameter at the end, since the function itself returns an HRESULT.
    // GetInstrument therefore has two: Index and the string. This is fatal on mismatch because the
    // loop below indexes m.params by the descriptor's count.
    ASSERT_EQ(f->cParams, static_cast<SHORT>(m.params.size() + (hasResult ? 1 : 0)));
    EXPECT_EQ(f->cParamsOpt, 0);
    for (SHORT p = 0; p < f->cParams; ++p) {
      // True only for the extra last parameter; the conditionals below rely on it to avoid reading
      // past the end of m.params.
      const bool isResult = static_cast<std::size_t>(p) == m.params.size();
      const ELEMDESC& e = f->lprgelemdescParam[p];
      SCOPED_TRACE(isResult ? std::string("result") : Narrow(m.params[p].name));
      // Must stop here on a mismatch: lptdesc is meaningful only when the type is VT_PTR.
      ASSERT_EQ(e.tdesc.vt, VT_PTR);
      EXPECT_EQ(e.tdesc.lptdesc->vt, isResult ? m.result : m.params[p].pointee);
      EXPECT_EQ(e.paramdesc.wParamFlags,
                isResult ? PARAMFLAG_FOUT | PARAMFLAG_FRETVAL : PARAMFLAG_FIN | PARAMFLAG_FOUT);
    }
    info->ReleaseFuncDesc(f);

    // The method's name, then its named parameters; the result is unnamed.
    BSTR names[8] = {};
    UINT count = 0;
    // Eight entries leave room to spare: the longest case, PlayNote, yields five, its own name and
    // four parameters.
    ASSERT_EQ(info->GetNames(m.memid, names, 8, &count), S_OK);
    std::vector<std::wstring> got;
    for (UINT n = 0; n < count; ++n) {
      got.emplace_back(names[n]);
      // The caller owns the returned strings; each is copied into got before it is freed.
      SysFreeString(names[n]);
    }
    std::vector<std::wstring> want = {m.name};
    for (const auto& p : m.params) want.emplace_back(p.name);
    EXPECT_EQ(got, want);
    ExpectNoHelp(info.Get(), m.memid, "method");
  }
}

TEST_F(TypeLibTest, DispatchNamesGiveMemberIdsAndPrivateProceduresAreUnknown) {
  ComPtr<ITypeInfo> info;
  TypeAt(0, info);
  for (const Method& m : kMethods) {
    std::wstring upper = m.name;
    CharUpperW(upper.data());
    // Dispatch names are matched without regard to case.
    for (std::wstring name : {std::wstring(m.name), upper}) {
      // GetIDsOfNames takes writable string pointers, so the loop works on its own copy of each
      // name.
      LPOLESTR names[] = {name.data()};
      MEMBERID memid = 0;
      EXPECT_EQ(info->GetIDsOfNames(names, 1, &memid), S_OK) << Narrow(name);
      EXPECT_EQ(memid, m.memid) << Narrow(name);
    }
  }
  // These names must not resolve through the dispatch view, so a client cannot reach them by late
  // binding.
  for (const wchar_t* hidden : {L"OpenMidiOut", L"SendMidiMessage", L"UserControl_Resize",
                                L"MsgStatus", L"MidiOutHandle", L"IList"}) {
    std::wstring name = hidden;
    LPOLESTR names[] = {name.data()};
    MEMBERID memid = 0;
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &memid), DISP_E_UNKNOWNNAME) << Narrow(name);
  }
}

TEST_F(TypeLibTest, CoclassImplementsDefaultAndDefaultSourceInterfaces) {
  ComPtr<ITypeInfo> info;
  TypeAt(1, info);
  struct Impl {
    const wchar_t* name;
    INT flags;
  };
  const Impl expected[] = {{L"_CorvantaCtrl", IMPLTYPEFLAG_FDEFAULT},
                           {L"__CorvantaCtrl", IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  for (UINT i = 0; i < 2; ++i) {
    SCOPED_TRACE(Narrow(expected[i].name));
    EXPECT_EQ(RefName(info.Get(), i), expected[i].name);
    // Preset to -1, which matches neither expected combination, so the flags must come from the
    // call.
    INT flags = -1;
    ASSERT_EQ(info->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, expected[i].flags);
  }
}

TEST_F(TypeLibTest, EventInterfaceHasNoMembers) {
  ComPtr<ITypeInfo> info;
  TypeAt(2, info);
  Attr attr(info.Get());
  ASSERT_TRUE(attr);
  EXPECT_EQ(RefName(info.Get(), 0), L"IDispatch");
  // A dispinterface counts IDispatch's seven methods; none of its own.
  for (UINT i = 0; i < static_cast<UINT>(attr->cFuncs); ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    Bstr name;
    info->GetDocumentation(f->memid, name.Put(), nullptr, nullptr, nullptr);
    const std::wstring n = name.Text();
    // Checking names as well as the count matters: a member of the interface's own in place of an
    // inherited one would still leave seven.
    EXPECT_TRUE(n == L"QueryInterface" || n == L"AddRef" || n == L"Release" ||
                n == L"GetTypeInfoCount" || n == L"GetTypeInfo" || n == L"GetIDsOfNames" ||
                n == L"Invoke")
        << "member " << Narrow(n);
    info->ReleaseFuncDesc(f);
  }
  EXPECT_EQ(attr->cFuncs, 7);
}

}  // namespace
