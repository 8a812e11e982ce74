// The control through IDispatch and through its vtable, as clients call it: names to member
// identifiers, Invoke with every argument form a host passes, the standard answers to bad
// calls, and run-time errors as exceptions and as error information.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "support/ComClient.h"

namespace corvanta::testing {
namespace {

// A function-local static is built on the first call, which is why SetUp calls Log() for its side
// effect alone: the log must exist before the control is created and opens its port.
WinmmLog& Log() {
  static WinmmLog log(L"corvanta-dispatch-winmm.log");
  return log;
}

// names[0] is the member and the rest are its parameters, as GetIDsOfNames takes them. ids runs
// parallel to names and is compared on failure too, so a case with one bad name also fixes what
// the good ones receive.
struct NameCase {
  std::vector<std::wstring> names;
  HRESULT expected;
  std::vector<DISPID> ids;
};

TEST(GetIDsOfNames, MethodAndParameterNamesInAnyCase) {
  const NameCase cases[] = {
      {{L"DeActivate"}, S_OK, {kDeActivate}},
      {{L"getinstrument"}, S_OK, {kGetInstrument}},
      {{L"GETINSTRUMENTCOUNT"}, S_OK, {kGetInstrumentCount}},
      {{L"iNiTiAlIzE"}, S_OK, {kInitialize}},
      {{L"PlayNote", L"volume", L"CHANNEL", L"Length", L"pItCh"}, S_OK, {kPlayNote, 3, 0, 2, 1}},
      {{L"setinstrument", L"Instrument"}, S_OK, {kSetInstrument, 1}},
      {{L"SetPan", L"panning"}, S_OK, {kSetPan, 1}},
      {{L"GetNote", L"octave", L"note"}, S_OK, {kGetNote, 1, 0}},
      // The private procedures, the fields and the list are not part of the interface.
      {{L"OpenMidiOut"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"SendMidiMessage"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"UserControl_Resize"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"MidiOutHandle"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"IList"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"GetNot"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"GetNoteX"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {{L"GetNote", L"Pitch", L"Octave"}, DISP_E_UNKNOWNNAME, {kGetNote, DISPID_UNKNOWN, 1}},
      {{L"Missing", L"Octave"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
  };
  const ComPtr<IDispatch> control = CreateControl<IDispatch>();
  ASSERT_TRUE(control);
  for (const auto& c : cases) {
    std::vector<LPOLESTR> names;
    for (const auto& name : c.names) names.push_back(const_cast<LPOLESTR>(name.c_str()));
    // The filler is an identifier no case expects, so an entry the control leaves unwritten shows
    // up as a mismatch instead of passing by luck.
    std::vector<DISPID> ids(names.size(), 12345);
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::wstring>(c.names)));
    EXPECT_EQ(Hex(control->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()),
                                         LOCALE_USER_DEFAULT, ids.data())),
              Hex(c.expected));
    EXPECT_EQ(ids, c.ids);
  }
  LPOLESTR name = const_cast<LPOLESTR>(L"GetNote");
  DISPID id = 0;
  // The name itself is valid here; the call has to fail on the reserved interface identifier
  // alone, which must be IID_NULL.
  EXPECT_EQ(control->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

// How an argument reaches Invoke.
enum class Form {
  Value,          // VT_I2 4
  Ref,            // VT_BYREF|VT_I2 -> 4
  RefVariant,     // VT_BYREF|VT_VARIANT -> VT_I2 4 (a script host's variable)
  RefVariantRef,  // VT_BYREF|VT_VARIANT -> VT_BYREF|VT_I2 -> 4
};

// The COM convention for an optional argument the caller skipped: an error variant with this one
// code. It still takes up a place in rgvarg, so the argument count stays right and the failure is
// about the parameter, not the number.
VARIANT Missing() {
  VARIANT v;
  V_VT(&v) = VT_ERROR;
  V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
  return v;
}
VARIANT Null() {
  VARIANT v;
  V_VT(&v) = VT_NULL;
  return v;
}

// A string in value is freed by the Call that receives it, so one Arg may go to one Call only.
// This is why the case tables hold functions that build their arguments and not the arguments
// themselves.
struct Arg {
  VARIANT value;
  Form form = Form::Value;
  DISPID named = DISPID_UNKNOWN;  // a named argument when set
};

Arg Named(DISPID id, VARIANT value) { return {value, Form::Value, id}; }
Arg As(Form form, VARIANT value) { return {value, form, DISPID_UNKNOWN}; }

// The arguments of one call, built the way a host lays them out: named ones first, then the
// positional ones in reverse order. Keeps every level of indirection alive and can tell
// afterwards whether the call wrote to any of them.
class Call {
 public:
  Call(std::vector<Arg> arguments) {  // in call order; named ones wherever listed
    std::vector<Arg> named, positional;
    // The split keeps the listed order within each group, and the named group is not reversed
    // afterwards. A test therefore picks the rgvarg index of a named argument by where it lists it
    // among the named ones.
    for (auto& a : arguments) (a.named != DISPID_UNKNOWN ? named : positional).push_back(a);
    order_ = named;
    // Example: "A" by position and Named(1, 4) give rgvarg[0] = 4 with rgdispidNamedArgs[0] = 1,
    // and rgvarg[1] = "A". The identifiers match the first entries of rgvarg, so the named ones
    // must lead.
    order_.insert(order_.end(), positional.rbegin(), positional.rend());
    const std::size_t n = order_.size();
    // All three arrays get their final size before Build runs, because Build stores addresses of
    // their elements. Growing one later would move the elements and leave those pointers dangling.
    values_.resize(n);
    inner_.resize(n);
    top_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      values_[i] = order_[i].value;
      Build(i);
      if (order_[i].named != DISPID_UNKNOWN) ids_.push_back(order_[i].named);
    }
    // The snapshots are plain byte copies that own nothing. They are taken after every Build, once
    // all pointers are in place, so a difference found later comes from the call.
    before_ = top_;
    valuesBefore_ = values_;
    innerBefore_ = inner_;
    params_.rgvarg = top_.data();
    params_.cArgs = static_cast<UINT>(n);
    params_.rgdispidNamedArgs = ids_.data();
    params_.cNamedArgs = static_cast<UINT>(ids_.size());
  }
  // A copied Call would have params_ and its by-reference arguments pointing into the source's
  // arrays, and both destructors would free the same strings.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    // Only values_ owns anything. inner_ holds references, and top_ holds references or, for
    // Form::Value, a bitwise copy of the same variant, so clearing those as well would free a
    // string twice.
    for (auto& v : values_) VariantClear(&v);
  }

  DISPPARAMS* Params() { return &params_; }
  // The storage that argument i (in call order, positional only) reads.
  VARIANT& Value(std::size_t callPosition) { return values_[values_.size() - 1 - callPosition]; }

  // Every argument as it was: same types, same pointers, same values.
  void ExpectUnchanged() const {
    for (std::size_t i = 0; i < top_.size(); ++i) {
      SCOPED_TRACE("rgvarg[" + std::to_string(i) + "]");
      // The three levels catch different writes: top_ a changed argument slot, inner_ a redirected
      // reference, values_ a write through a reference to the host's variable. Strings are
      // compared by pointer, so a replaced string is noticed but an edit of its characters in
      // place is not.
      EXPECT_EQ(std::memcmp(&top_[i], &before_[i], sizeof(VARIANT)), 0);
      EXPECT_EQ(std::memcmp(&inner_[i], &innerBefore_[i], sizeof(VARIANT)), 0);
      EXPECT_EQ(std::memcmp(&values_[i], &valuesBefore_[i], sizeof(VARIANT)), 0);
    }
  }

 private:
  // Needs order_[i] and values_[i] filled in. It sets top_[i], the variant the callee sees, and
  // for RefVariantRef also inner_[i], the extra level between the two.
  void Build(std::size_t i) {
    VARIANT& value = values_[i];
    VARIANT& top = top_[i];
    VariantInit(&inner_[i]);
    switch (order_[i].form) {
      case Form::Value: top = value; break;
      case Form::Ref:
        V_VT(&top) = static_cast<VARTYPE>(VT_BYREF | V_VT(&value));
        V_BYREF(&top) = &V_I2(&value);  // the union's start, whatever the type
        break;
      case Form::RefVariant:
        V_VT(&top) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&top) = &value;
        break;
      case Form::RefVariantRef:
        // Two hops: for an I2 of 4, top_ is a VT_BYREF|VT_VARIANT pointing at inner_, and inner_
        // is a VT_BYREF|VT_I2 pointing at the 4 in values_. A callee that follows one reference
        // and stops finds another reference, not a number.
        V_VT(&inner_[i]) = static_cast<VARTYPE>(VT_BYREF | V_VT(&value));
        V_BYREF(&inner_[i]) = &V_I2(&value);
        V_VT(&top) = VT_BYREF | VT_VARIANT;
        V_VARIANTREF(&top) = &inner_[i];
        break;
    }
  }

  std::vector<Arg> order_;
  std::vector<VARIANT> values_, inner_, top_, before_, valuesBefore_, innerBefore_;
  std::vector<DISPID> ids_;
  DISPPARAMS params_ = {};
};

// argumentError counts in rgvarg, so it runs backwards for positional arguments: in a call with
// two of them, 0 is the last one and 1 the first. An empty result is a demand as well, since Run
// then requires VT_EMPTY.
struct InvokeCase {
  const char* name;
  DISPID member;
  std::function<std::vector<Arg>()> arguments;
  HRESULT expected;
  VARIANT result = {};       // VT_EMPTY: none expected
  UINT argumentError = ~0u;  // ~0u: not set
  WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
};

struct DispatchFixture : ::testing::Test {
  void SetUp() override {
    Log();
    control = CreateControl<IDispatch>();
    ASSERT_TRUE(control);
    ASSERT_EQ(Invoke(kInitialize, {}), S_OK);
    // Discards what Initialize logged, so that each test compares only the messages it caused
    // itself.
    Log().Take();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no control to call.
    if (control) Invoke(kDeActivate, {});
  }

  // Calls as a plain method and passes neither EXCEPINFO nor an argument-error pointer, so every
  // use also checks that the control accepts their absence.
  HRESULT Invoke(DISPID member, std::vector<Arg> arguments, VARIANT* result = nullptr) {
    Call call(std::move(arguments));
    return control->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, call.Params(),
                           result, nullptr, nullptr);
  }

  // Makes one call and checks everything the caller can see: the return value, the argument index,
  // the result and the arguments left behind. The argument index starts at ~0u, so a call that
  // fails for another reason must leave it alone.
  void Run(const InvokeCase& c) {
    SCOPED_TRACE(c.name);
    Call call(c.arguments());
    VARIANT result;
    V_VT(&result) = VT_ERROR;  // Invoke must set it whatever it finds
    EXCEPINFO exception = {};
    UINT argumentError = ~0u;
    EXPECT_EQ(Hex(control->Invoke(c.member, IID_NULL, LOCALE_USER_DEFAULT, c.flags, call.Params(),
                                  &result, &exception, &argumentError)),
              Hex(c.expected));
    EXPECT_EQ(argumentError, c.argumentError);
    EXPECT_EQ(V_VT(&result), V_VT(&c.result));
    // The value is read only when both types agree. After a mismatch, already reported above, the
    // union would be read through the wrong member.
    if (V_VT(&result) == VT_I2 && V_VT(&c.result) == VT_I2) {
      EXPECT_EQ(V_I2(&result), V_I2(&c.result));
    }
    if (V_VT(&result) == VT_BSTR && V_VT(&c.result) == VT_BSTR) {
      EXPECT_EQ(Text(V_BSTR(&result)), Text(V_BSTR(&c.result)));
    }
    call.ExpectUnchanged();
    VariantClear(&result);
    // The caller owns these strings once Invoke fills them. Without an exception they are still
    // null from the initializer, which SysFreeString ignores.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
  }

  ComPtr<IDispatch> control;
};

TEST_F(DispatchFixture, ArgumentFormsAndCoercions) {
  // The expected notes follow 12 * (octave + 1) plus the semitone: C in octave 4 is 12 * 5 + 0 =
  // 60, "c#" and "DES" both give 61, and E in octave -1 is 0 + 4 = 4.
  const InvokeCase cases[] = {
      {"literals by value", kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Value, Str(L"C")), As(Form::Value, I2(4))};
       },
       S_OK, I2(60)},
      {"by reference", kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Ref, Str(L"c#")), As(Form::Ref, I2(4))};
       },
       S_OK, I2(61)},
      {"script variables", kGetNote,
       [] {
         return std::vector<Arg>{As(Form::RefVariant, Str(L"DES")), As(Form::RefVariant, I2(4))};
       },
       S_OK, I2(61)},
      {"variables holding references", kGetNote,
       [] {
         return std::vector<Arg>{As(Form::RefVariantRef, Str(L"E")),
                                 As(Form::RefVariantRef, I2(-1))};
       },
       S_OK, I2(4)},
      {"JScript numbers: I4 and R8", kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Value, Str(L"D")), As(Form::Value, R8(3.0))};
       },
       S_OK, I2(50)},
      {"a number as the name, a string as the octave", kGetNote,
       [] {
         // The number becomes the text "7", which is no note name, and the expected 36 is the
         // share of octave 2 alone, 12 * 3. An unknown name is thus not an error, unlike an octave
         // that is not a number.
         return std::vector<Arg>{As(Form::RefVariant, I4(7)), As(Form::Value, Str(L"2"))};
       },
       S_OK, I2(36)},
      {"I4 variable for a Long", kSetPan,
       [] {
         return std::vector<Arg>{As(Form::RefVariant, I4(1)), As(Form::RefVariant, I4(64))};
       },
       S_OK},
      {"I2 variable for a Long", kSetPan,
       [] {
         // Panning is a long in the vtable signature, so the address of this I2 cannot be handed
         // on as it is: the method would read two bytes beyond the value. It has to be converted
         // into separate storage first.
         return std::vector<Arg>{As(Form::Ref, I2(1)), As(Form::RefVariant, I2(64))};
       },
       S_OK},
      {"R8 length, I4 volume", kPlayNote,
       [] {
         return std::vector<Arg>{As(Form::Value, I4(0)), As(Form::Value, I4(60)),
                                 As(Form::Value, R8(0)), As(Form::Value, I4(100))};
       },
       S_OK},
      {"integer length by reference", kPlayNote,
       [] {
         // Length is a double in the signature, so an I2 reference needs the same conversion. The
         // zero length spares the test a wait for the note.
         return std::vector<Arg>{As(Form::Ref, I2(0)), As(Form::Ref, I2(60)), As(Form::Ref, I2(0)),
                                 As(Form::RefVariant, I2(100))};
       },
       S_OK},
      {"named in reverse order", kGetNote,
       [] {
         // Named arguments are not reversed by Call, so this yields rgvarg[0] = 4 for parameter 1
         // and rgvarg[1] = "G" for parameter 0. The identifiers decide where each goes, and the
         // result is 60 + 7 = 67.
         return std::vector<Arg>{Named(1, I2(4)), Named(0, Str(L"G"))};
       },
       S_OK, I2(67)},
      {"positional then named", kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Value, Str(L"A")), Named(1, I2(4))};
       },
       S_OK, I2(69)},
      {"string result", kGetInstrument,
       [] { return std::vector<Arg>{As(Form::RefVariant, I2(1))}; }, S_OK,
       Str(L"Acoustic Grand Piano")},
      {"string result outside the list", kGetInstrument,
       [] { return std::vector<Arg>{As(Form::Value, I2(129))}; }, S_OK, Str(L"")},
      {"count, called as a property get", kGetInstrumentCount, [] { return std::vector<Arg>{}; },
       S_OK, I2(128), ~0u, DISPATCH_METHOD | DISPATCH_PROPERTYGET},
      {"no result for a procedure", kSetInstrument,
       [] {
         return std::vector<Arg>{As(Form::Value, I2(0)), As(Form::RefVariant, Str(L"violin"))};
       },
       S_OK},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(DispatchFixture, BadCallsGetTheStandardAnswers) {
  // Arguments that are valid for GetNote, so that in the cases sharing them only the member or the
  // flags can be at fault.
  const auto note = [] {
    return std::vector<Arg>{As(Form::Value, Str(L"C")), As(Form::Value, I2(4))};
  };
  const InvokeCase cases[] = {
      {"a gap in the member identifiers", 0x60030005, note, DISP_E_MEMBERNOTFOUND},
      {"DISPID_VALUE", DISPID_VALUE, note, DISP_E_MEMBERNOTFOUND},
      {"property get alone", kGetNote, note, DISP_E_MEMBERNOTFOUND, {}, ~0u, DISPATCH_PROPERTYGET},
      {"property put",
       kGetNote,
       note,
       DISP_E_MEMBERNOTFOUND,
       {},
       ~0u,
       DISPATCH_METHOD | DISPATCH_PROPERTYPUT},
      {"too few", kGetNote, [] { return std::vector<Arg>{As(Form::Value, Str(L"C"))}; },
       DISP_E_BADPARAMCOUNT},
      {"too many", kGetInstrumentCount, [] { return std::vector<Arg>{As(Form::Value, I2(1))}; },
       DISP_E_BADPARAMCOUNT},
      {"none for four", kPlayNote, [] { return std::vector<Arg>{}; }, DISP_E_BADPARAMCOUNT},
      {"named: unknown identifier",
       kGetNote,
       [] {
         return std::vector<Arg>{Named(2, I2(4)), Named(0, Str(L"C"))};
       },
       DISP_E_PARAMNOTFOUND,
       {},
       0},
      {"named: DISPID_PROPERTYPUT",
       kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Value, Str(L"C")), Named(DISPID_PROPERTYPUT, I2(4))};
       },
       DISP_E_PARAMNOTFOUND,
       {},
       0},
      {"named: repeated",
       kGetNote,
       [] {
         // The first use of parameter 1 is fine; the second is the repetition, so index 1 is
         // reported.
         return std::vector<Arg>{Named(1, I2(4)), Named(1, I2(5))};
       },
       DISP_E_PARAMNOTFOUND,
       {},
       1},
      {"named: also given by position",
       kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Value, Str(L"C")), Named(0, I2(4))};
       },
       DISP_E_PARAMNOTFOUND,
       {},
       0},
      {"octave not a number",
       kGetNote,
       [] {
         return std::vector<Arg>{As(Form::Value, Str(L"C")), As(Form::RefVariant, Str(L"x"))};
       },
       DISP_E_TYPEMISMATCH,
       {},
       0},
      {"an argument left out",
       kGetNote,
       [] {
         // The note comes first in call order and so lies in rgvarg[1], which is the index
         // expected here.
         return std::vector<Arg>{As(Form::Value, Missing()), As(Form::Value, I2(4))};
       },
       DISP_E_PARAMNOTOPTIONAL,
       {},
       1},
      {"name is Null",
       kGetNote,
       [] {
         // Null is a value that cannot become a string, so it gets a type mismatch, while the
         // omitted argument above counts as not given at all.
         return std::vector<Arg>{As(Form::RefVariant, Null()), As(Form::Value, I2(4))};
       },
       DISP_E_TYPEMISMATCH,
       {},
       1},
      {"octave beyond 16 bits",
       kGetNote,
       [] {
         // 40000 fits the I4 it arrives in but exceeds 32767, the largest short. The conversion
         // fails before the method runs, so this is an argument error with an index and not a
         // run-time exception.
         return std::vector<Arg>{As(Form::Value, Str(L"C")), As(Form::Value, I4(40000))};
       },
       DISP_E_OVERFLOW,
       {},
       0},
      {"pitch beyond 16 bits, by reference",
       kPlayNote,
       [] {
         // Pitch is the second of four arguments, so it lies at index 4 - 1 - 1 = 2 in the
         // reversed array.
         return std::vector<Arg>{As(Form::Value, I2(0)), As(Form::Ref, I4(70000)),
                                 As(Form::Value, R8(0)), As(Form::Value, I2(1))};
       },
       DISP_E_OVERFLOW,
       {},
       2},
      {"named argument's error is its own index",
       kGetNote,
       [] {
         return std::vector<Arg>{Named(1, Str(L"x")), Named(0, Str(L"C"))};
       },
       DISP_E_TYPEMISMATCH,
       {},
       0},
  };
  for (const auto& c : cases) Run(c);
  // Nothing reached the port.
  EXPECT_EQ(Log().Take(), std::vector<std::string>{});

  // Even a method without parameters needs a DISPPARAMS. This empty one is valid, so the first
  // call below can fail only on its interface identifier, and the second only on the null pointer.
  Call call({});
  EXPECT_EQ(control->Invoke(kGetInstrumentCount, IID_IDispatch, 0, DISPATCH_METHOD, call.Params(),
                            nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(control->Invoke(kGetInstrumentCount, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr,
                            nullptr, nullptr),
            E_INVALIDARG);
}

// What a C++ client with named arguments does: every name through GetIDsOfNames, then Invoke.
TEST_F(DispatchFixture, ByNameWithNamedArguments) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"getnote"), const_cast<LPOLESTR>(L"OCTAVE"),
                      const_cast<LPOLESTR>(L"note")};
  DISPID ids[3] = {};
  ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), S_OK);
  VARIANT result;
  VariantInit(&result);
  // ids[1] belongs to the octave and ids[2] to the note, in the order the client asked and not the
  // order of declaration. F sharp in octave 2 gives 12 * 3 + 6 = 42.
  Call call({Named(ids[1], I2(2)), Named(ids[2], Str(L"Fis"))});
  ASSERT_EQ(control->Invoke(ids[0], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, call.Params(),
                            &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(V_VT(&result), VT_I2);
  EXPECT_EQ(V_I2(&result), 42);
}

TEST_F(DispatchFixture, MessagesSentThroughInvoke) {
  ASSERT_EQ(Invoke(kSetPan, {As(Form::RefVariant, I2(2)), As(Form::Value, I4(64))}), S_OK);
  ASSERT_EQ(Invoke(kSetInstrument, {As(Form::Value, I2(1)), As(Form::Value, Str(L"VIOLIN"))}),
            S_OK);
  ASSERT_EQ(Invoke(kPlayNote, {As(Form::Value, I2(0)), As(Form::Value, I2(60)),
                               As(Form::Value, R8(0)), As(Form::Value, I2(100))}),
            S_OK);
  // A short message packs the status in the low byte and the data bytes above it. 0x00400AB2 is
  // controller 10 (pan) on channel 2 with value 0x40 = 64; 0x28 = 40 is the violin counted from 0;
  // 0x643C90 is pitch 0x3C = 60 at volume 0x64 = 100. The last message repeats that note with
  // volume 0, which ends it.
  EXPECT_EQ(Log().Take(), (std::vector<std::string>{
                              "midiOutShortMsg 0x00400AB2",
                              "midiOutShortMsg 0x000028C1",
                              "midiOutShortMsg 0x00643C90",
                              "midiOutShortMsg 0x00003C90",
                          }));
}

TEST_F(DispatchFixture, AFailedGetInstrumentLeavesTheEmptyString) {
  // Copies the variant into every argument list it builds. That works because these cases pass
  // numbers; a string captured this way would be freed again by each Call that received it.
  const auto index = [](VARIANT value) {
    return [value] { return std::vector<Arg>{As(Form::RefVariant, value)}; };
  };
  // For this method a failure still stores a string of length 0 in the result, whether the
  // arguments are refused or the method itself raises. In the first case -32768 is a legal short,
  // and only the subtraction inside, giving -32769, leaves the range.
  const InvokeCase cases[] = {
      {"run-time error: index - 1 overflows", kGetInstrument, index(I2(-32768)), DISP_E_EXCEPTION,
       Str(L"")},
      {"index not a number", kGetInstrument,
       [] { return std::vector<Arg>{As(Form::Value, Str(L"x"))}; }, DISP_E_TYPEMISMATCH, Str(L""),
       0},
      {"index beyond 16 bits", kGetInstrument, index(I4(40000)), DISP_E_OVERFLOW, Str(L""), 0},
      {"index left out", kGetInstrument,
       [] { return std::vector<Arg>{As(Form::Value, Missing())}; }, DISP_E_PARAMNOTOPTIONAL,
       Str(L""), 0},
      {"no index", kGetInstrument, [] { return std::vector<Arg>{}; }, DISP_E_BADPARAMCOUNT,
       Str(L"")},
      // Not a call of the method at all: nothing is stored.
      {"property put",
       kGetInstrument,
       index(I2(1)),
       DISP_E_MEMBERNOTFOUND,
       {},
       ~0u,
       DISPATCH_PROPERTYPUT},
  };
  for (const auto& c : cases) Run(c);
  EXPECT_EQ(Log().Take(), std::vector<std::string>{});
}

// scode is the error inside EXCEPINFO. Invoke itself returns DISP_E_EXCEPTION for every one of
// these cases.
struct RaisedCase {
  const char* name;
  DISPID member;
  std::function<std::vector<Arg>()> arguments;
  HRESULT scode;
  std::wstring description;
};

TEST_F(DispatchFixture, RunTimeErrorsAreExceptionsAndTheObjectStaysUsable) {
  const RaisedCase cases[] = {
      {"octave share overflows", kGetNote,
       [] {
         // 3000 passes as a short, but 12 * 3001 = 36012 does not fit in 16 bits, so the error
         // arises in the method's own arithmetic.
         return std::vector<Arg>{As(Form::Value, Str(L"C")), As(Form::Value, I2(3000))};
       },
       static_cast<HRESULT>(0x800A0006), L"Overflow"},
      {"index - 1 overflows", kGetInstrument,
       [] { return std::vector<Arg>{As(Form::Value, I2(-32768))}; },
       static_cast<HRESULT>(0x800A0006), L"Overflow"},
      {"pan beyond the packed message", kSetPan,
       [] {
         // 70000 is a valid Long, so the argument is accepted and the failure comes later, as an
         // exception. The same number given as a pitch is refused during conversion with
         // DISP_E_OVERFLOW.
         return std::vector<Arg>{As(Form::Value, I2(0)), As(Form::RefVariant, I4(70000))};
       },
       static_cast<HRESULT>(0x800A0006), L"Overflow"},
      {"length not a number", kPlayNote,
       [] {
         return std::vector<Arg>{As(Form::Value, I2(0)), As(Form::Value, I2(60)),
                                 As(Form::Value, R8(std::nan(""))), As(Form::Value, I2(100))};
       },
       static_cast<HRESULT>(0x800A0005), L"Invalid procedure call or argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(c.arguments());
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    ASSERT_EQ(Hex(control->Invoke(c.member, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                  call.Params(), &result, &exception, nullptr)),
              Hex(DISP_E_EXCEPTION));
    EXPECT_EQ(Hex(exception.scode), Hex(c.scode));
    // EXCEPINFO carries its error in either wCode or scode, and the unused one must be zero.
    EXPECT_EQ(exception.wCode, 0);
    EXPECT_EQ(Text(exception.bstrSource), L"Corvanta");
    EXPECT_EQ(Text(exception.bstrDescription), c.description);
    // A String result is the empty String, as in the vtable call; others stay empty.
    if (c.member == kGetInstrument) {
      ASSERT_EQ(V_VT(&result), VT_BSTR);
      EXPECT_EQ(Text(V_BSTR(&result)), L"");
    } else {
      EXPECT_EQ(V_VT(&result), VT_EMPTY);
    }
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    // A caller without EXCEPINFO still learns that the call raised.
    Call again(c.arguments());
    EXPECT_EQ(control->Invoke(c.member, IID_NULL, 0, DISPATCH_METHOD, again.Params(), nullptr,
                              nullptr, nullptr),
              DISP_E_EXCEPTION);
  }
  // This also fixes an order inside PlayNote: the bad length has to be found before the note-on
  // goes out, or a note would be left sounding.
  EXPECT_EQ(Log().Take(), std::vector<std::string>{});
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Invoke(kGetNote, {As(Form::Value, Str(L"C")), As(Form::Value, I2(4))}, &result), S_OK);
  EXPECT_EQ(V_I2(&result), 60);
}

// GetErrorInfo takes the error object away from the thread, so this can succeed once per failure
// and must run before another call replaces the object. The GUID must name the control's own
// interface as the source of the error.
void ExpectErrorInfo(const std::wstring& description) {
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
  ASSERT_TRUE(info);
  BSTR source = nullptr, text = nullptr;
  GUID guid = {};
  info->GetSource(&source);
  info->GetDescription(&text);
  info->GetGUID(&guid);
  EXPECT_EQ(Text(source), L"Corvanta");
  EXPECT_EQ(Text(text), description);
  EXPECT_TRUE(IsEqualGUID(guid, kIid));
  SysFreeString(source);
  SysFreeString(text);
}

TEST_F(DispatchFixture, VtableCallsReturnTheErrorWithErrorInfo) {
  const ComPtr<_CorvantaCtrl> vtable = Query<_CorvantaCtrl>(control.Get(), kIid);
  ASSERT_TRUE(vtable);
  Bstr c(L"C");
  // note starts at 99 so that the 0 checked below proves the method cleared its result before
  // failing.
  short octave = 3000, note = 99;
  EXPECT_EQ(Hex(vtable->GetNote(c.Address(), &octave, &note)), Hex(0x800A0006));
  EXPECT_EQ(note, 0);
  ExpectErrorInfo(L"Overflow");

  // The result is the empty String before anything can fail, and stays so.
  short index = -32768;
  // A pointer that is neither null nor a real string: the method must overwrite its result without
  // reading or freeing what was there.
  BSTR name = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(Hex(vtable->GetInstrument(&index, &name)), Hex(0x800A0006));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(SysStringLen(name), 0u);
  SysFreeString(name);
  ExpectErrorInfo(L"Overflow");

  octave = 4;
  EXPECT_EQ(vtable->GetNote(c.Address(), &octave, &note), S_OK);
  EXPECT_EQ(note, 60);
  // The list is counted from 1, so 128 is its last entry.
  index = 128;
  EXPECT_EQ(vtable->GetInstrument(&index, &name), S_OK);
  EXPECT_EQ(Text(name), L"Gunshot");
  SysFreeString(name);
  short count = 0;
  EXPECT_EQ(vtable->GetInstrumentCount(&count), S_OK);
  EXPECT_EQ(count, 128);
  EXPECT_EQ(octave, 4);
}

// Hosts ask ISupportErrorInfo once and then trust GetErrorInfo after every failure of the
// interface: a failure that has no error object of its own must not leave an older one there.
TEST_F(DispatchFixture, AFailureWithoutAnErrorOfItsOwnLeavesNoOlderErrorObject) {
  const ComPtr<_CorvantaCtrl> vtable = Query<_CorvantaCtrl>(control.Get(), kIid);
  ASSERT_TRUE(vtable);
  struct Route {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  // Each sets the thread's error object to "Overflow".
  const Route overflows[] = {
      {"overflow through the vtable",
       [&] {
         Bstr c(L"C");
         short octave = 3000, note = 0;
         return vtable->GetNote(c.Address(), &octave, &note);
       },
       static_cast<HRESULT>(0x800A0006)},
      {"overflow through Invoke",
       [&] {
         // The helper passes no EXCEPINFO, yet the thread's error object must be set all the same.
         return Invoke(kGetNote, {As(Form::Value, Str(L"C")), As(Form::Value, I2(3000))});
       },
       DISP_E_EXCEPTION},
  };
  const Route failures[] = {
      {"GetNote with a null result pointer",
       [&] {
         Bstr c(L"C");
         short octave = 4;
         return vtable->GetNote(c.Address(), &octave, nullptr);
       },
       E_POINTER},
      {"PlayNote with a null Length",
       [&] {
         short value = 0;
         return vtable->PlayNote(&value, &value, nullptr, &value);
       },
       E_POINTER},
      {"GetTypeInfo of a second index",
       [&] {
         ComPtr<ITypeInfo> info;
         return vtable->GetTypeInfo(1, 0, info.Put());
       },
       DISP_E_BADINDEX},
      {"GetIDsOfNames of an unknown name",
       [&] {
         OLECHAR name[] = L"OpenMidiOut";
         OLECHAR* names[] = {name};
         DISPID id = 0;
         return control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
       },
       DISP_E_UNKNOWNNAME},
      {"Invoke without DISPPARAMS",
       [&] {
         return control->Invoke(kGetNote, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr,
                                nullptr);
       },
       E_INVALIDARG},
      {"Invoke with a null by-reference argument",
       [&] {
         // The types are right and only the pointers are null, so the control has to check each
         // reference before reading through it. The array is written by hand because Call always
         // points its references at real storage.
         VARIANT arguments[2];
         V_VT(&arguments[0]) = VT_BYREF | VT_I2;  // Octave
         V_I2REF(&arguments[0]) = nullptr;
         V_VT(&arguments[1]) = VT_BYREF | VT_BSTR;  // Note
         V_BSTRREF(&arguments[1]) = nullptr;
         DISPPARAMS params = {arguments, nullptr, 2, 0};
         return control->Invoke(kGetNote, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                                nullptr);
       },
       DISP_E_TYPEMISMATCH},
      {"Invoke with one argument too few",
       [&] { return Invoke(kGetNote, {As(Form::Value, Str(L"C"))}); }, DISP_E_BADPARAMCOUNT},
  };
  for (const auto& overflow : overflows) {
    SCOPED_TRACE(overflow.name);
    ASSERT_EQ(Hex(overflow.call()), Hex(overflow.expected));
    ExpectErrorInfo(L"Overflow");
    for (const auto& failure : failures) {
      SCOPED_TRACE(failure.name);
      // The overflow is raised again for every failure, because the check before the loop and the
      // one at the end of each pass both take the error object away. Without a fresh one the
      // failure would have nothing old to clear and the test would prove nothing.
      ASSERT_EQ(Hex(overflow.call()), Hex(overflow.expected));
      EXPECT_EQ(Hex(failure.call()), Hex(failure.expected));
      ComPtr<IErrorInfo> info;
      // S_FALSE is the answer when the thread has no error object.
      EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
      EXPECT_FALSE(info) << "an older error object was left for the host to read";
    }
  }
}

TEST_F(DispatchFixture, VtableCallsCheckTheirPointers) {
  const ComPtr<_CorvantaCtrl> vtable = Query<_CorvantaCtrl>(control.Get(), kIid);
  ASSERT_TRUE(vtable);
  short value = 0;
  long panning = 0;
  double length = 0;
  Bstr text(L"C");
  BSTR name = nullptr;
  EXPECT_EQ(vtable->GetInstrument(&value, nullptr), E_POINTER);
  EXPECT_EQ(vtable->GetInstrument(nullptr, &name), E_POINTER);
  EXPECT_NE(name, nullptr);  // the empty String, set first
  SysFreeString(name);
  EXPECT_EQ(vtable->GetInstrumentCount(nullptr), E_POINTER);
  EXPECT_EQ(vtable->PlayNote(&value, &value, nullptr, &value), E_POINTER);
  EXPECT_EQ(vtable->SetInstrument(&value, nullptr), E_POINTER);
  EXPECT_EQ(vtable->SetPan(nullptr, &panning), E_POINTER);
  // A non-zero start shows that the result is cleared even when the null pointer is another
  // parameter's.
  short note = 5;
  EXPECT_EQ(vtable->GetNote(nullptr, &value, &note), E_POINTER);
  EXPECT_EQ(note, 0);
  EXPECT_EQ(vtable->GetNote(text.Address(), &value, nullptr), E_POINTER);
  (void)length;
  // PlayNote with a null Length must fail before it sends the note-on, and the other refused calls
  // must not reach the port either.
  EXPECT_EQ(Log().Take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvanta::testing
