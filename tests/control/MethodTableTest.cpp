// The method interface as data: what the type library, the dispatch layer and the native host
// read from it, and how its call thunks pass arguments to the control.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "control/MethodTable.h"
#include "support/ControlHarness.h"

namespace corvanta {
namespace {

using testing::Bytes;
using testing::ControlHarness;

// The interface is written out a second time in these rows rather than derived from kMethodTable,
// so a changed name, id, type or order in the table fails here instead of passing along with it.
struct ExpectedMethod {
  std::u16string_view name;
  Long memberId;
  std::vector<ParameterInfo> parameters;
  ResultType result;
};

// The published interface, in vtable order.
const std::vector<ExpectedMethod> kInterface = {
    {u"DeActivate", 0x60030001, {}, ResultType::None},
    {u"GetInstrument", 0x60030002, {{u"Index", ValueType::Integer}}, ResultType::String},
    {u"GetInstrumentCount", 0x60030003, {}, ResultType::Integer},
    {u"Initialize", 0x60030004, {}, ResultType::None},
    {u"PlayNote",
     0x60030006,
     {{u"Channel", ValueType::Integer},
      {u"Pitch", ValueType::Integer},
      {u"Length", ValueType::Double},
      {u"Volume", ValueType::Integer}},
     ResultType::None},
    {u"SetInstrument",
     0x60030008,
     {{u"Channel", ValueType::Integer}, {u"Instrument", ValueType::String}},
     ResultType::None},
    {u"SetPan",
     0x60030009,
     {{u"Channel", ValueType::Integer}, {u"Panning", ValueType::Long}},
     ResultType::None},
    {u"GetNote",
     0x6003000B,
     {{u"Note", ValueType::String}, {u"Octave", ValueType::Integer}},
     ResultType::Integer},
};

// Rows are matched by position, so swapping two entries fails even though both could still be
// found by name and by id.
TEST(MethodTableTest, ListsThePublishedInterfaceInOrder) {
  // The loop indexes both tables with one i, so unequal sizes must stop the test here; the
  // parameter count below is asserted for the same reason.
  ASSERT_EQ(kMethodTable.size(), kInterface.size());
  for (std::size_t i = 0; i < kInterface.size(); ++i) {
    const auto& expected = kInterface[i];
    const auto& method = kMethodTable[i];
    SCOPED_TRACE(ToUtf8(expected.name));
    EXPECT_EQ(method.name, expected.name);
    EXPECT_EQ(method.memberId, expected.memberId);
    EXPECT_EQ(method.result, expected.result);
    ASSERT_EQ(method.parameters.size(), expected.parameters.size());
    for (std::size_t p = 0; p < expected.parameters.size(); ++p) {
      EXPECT_EQ(method.parameters[p].name, expected.parameters[p].name);
      EXPECT_EQ(ToString(method.parameters[p].type), ToString(expected.parameters[p].type));
    }
    // Call in ThunkTest invokes this pointer without a check of its own.
    EXPECT_NE(method.call, nullptr);
  }
}

TEST(MethodTableTest, FindsMethodsByMemberIdAndByNameInAnyCase) {
  for (const auto& method : kMethodTable) {
    SCOPED_TRACE(ToUtf8(method.name));
    // Addresses are compared, so a lookup must return the table's own entry, not an equal copy;
    // the loop variable is a reference for the same reason.
    EXPECT_EQ(FindMethod(method.memberId), &method);
    const String name(method.name);
    EXPECT_EQ(FindMethod(name), &method);
    EXPECT_EQ(FindMethod(AsciiUpperCase(name)), &method);
    EXPECT_EQ(FindMethod(AsciiLowerCase(name)), &method);
  }
}

TEST(MethodTableTest, PrivateProceduresAndStrangersAreNotFound) {
  // Names must match over their whole length: PlayNot is one letter short of a published name,
  // PlayNotes one too long, and the empty name must match nothing.
  for (const std::u16string_view name :
       {u"OpenMidiOut", u"SendMidiMessage", u"UserControl_Resize", u"ClosePort", u"", u"PlayNot",
        u"PlayNotes", u"Play Note", u"MsgStatus", u"IList"}) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_EQ(FindMethod(name), nullptr);
  }
  // Besides 0 and -1, these are the ids next to the published range, ending in 0 and C, and the
  // gaps inside it, ending in 5, 7 and A.
  for (const Long id : {0, 0x60030000, 0x60030005, 0x60030007, 0x6003000A, 0x6003000C, -1}) {
    EXPECT_EQ(FindMethod(id), nullptr) << std::hex << id;
  }
}

struct ThunkTest : ::testing::Test, ControlHarness {
  // Looks the method up by name and calls it through its thunk. The name must be in the table,
  // because EXPECT_NE records a failure without returning and the pointer is dereferenced next.
  // The arguments point at the caller's variables, which must outlive the call.
  MethodResult Call(std::u16string_view name, std::vector<ArgumentRef> arguments) {
    const MethodInfo* method = FindMethod(name);
    EXPECT_NE(method, nullptr);
    return method->call(control, arguments);
  }
};

TEST_F(ThunkTest, WrongArgumentsAreRefusedBeforeTheCall) {
  const Integer i = 0;
  const Long l = 64;
  const Double d = 0.0;
  const String s = u"C";
  // A typed null keeps the argument an Integer, so nothing but the missing target can cause the
  // refusal.
  const Integer* nullInteger = nullptr;
  // A wrong count, type, order or null must each be refused, with no conversion even from Integer
  // to Long. In LastOneWrong the first three arguments fit, so the thunk has to check the whole
  // list before it enters the method.
  struct {
    const char* name;
    std::u16string_view method;
    std::vector<ArgumentRef> arguments;
  } const cases[] = {
      {"ArgumentForNone", u"DeActivate", {&i}},
      {"ArgumentForInitialize", u"Initialize", {&i}},
      {"MissingIndex", u"GetInstrument", {}},
      {"LongForInteger", u"GetInstrument", {&l}},
      {"ThreeOfFour", u"PlayNote", {&i, &i, &d}},
      {"FiveOfFour", u"PlayNote", {&i, &i, &d, &i, &i}},
      {"IntegerForDouble", u"PlayNote", {&i, &i, &i, &i}},
      {"LastOneWrong", u"PlayNote", {&i, &i, &d, &d}},
      {"IntegerForLong", u"SetPan", {&i, &i}},
      {"SwappedArguments", u"SetInstrument", {&s, &i}},
      {"NullReference", u"GetNote", {&s, nullInteger}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Call(c.method, c.arguments), ArgumentMismatch);
  }
  // Both records build up over the whole loop, so one check after it covers every case.
  EXPECT_EQ(lifetime.addRefs, 0) << "a method was entered";
  EXPECT_TRUE(winmm.calls.empty());
}

// The order matters: Initialize comes before the calls that send, and DeActivate last, so that the
// handle can be checked for 0 at the end.
TEST_F(ThunkTest, CallsPassArgumentsAndResults) {
  const Integer index = 41, octave = 4, channel = 1;
  const Long panning = 64;
  const String note = u"A", violin = u"Violin";
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Call(u"Initialize", {})));
  EXPECT_EQ(std::get<Integer>(Call(u"GetInstrumentCount", {})), 128);
  EXPECT_EQ(std::get<String>(Call(u"GetInstrument", {&index})), u"Violin");
  EXPECT_EQ(std::get<Integer>(Call(u"GetNote", {&note, &octave})), 69);
  Call(u"SetPan", {&channel, &panning});
  Call(u"SetInstrument", {&channel, &violin});
  Call(u"DeActivate", {});
  // The low four bits of a status byte carry the channel: 176 + 1 is a control change, here
  // controller 10 (pan) set to 64, and 192 + 1 a program change. Violin is index 41 for
  // GetInstrument but program 40 on the wire, which counts from 0.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{177, 10, 64, 0}, {193, 40, 0, 0}}));
  EXPECT_EQ(control.Fields().MidiOutHandle, 0);
}

// The thunk hands the caller's variables to the method by reference: a Pitch changed by host code
// during the hold moves the note-off.
TEST_F(ThunkTest, PlayNoteReadsTheCallersVariables) {
  control.Initialize();
  const Integer channel = 0, volume = 100;
  Integer pitch = 60;
  const Double length = 0.5;
  // The first run comes after the note-on has gone out with 60, so only the note-off can see 72.
  // Each run must advance the clock, or the hold would not end; two steps of 0.25 cover the length
  // of 0.5.
  runtime.onEvents = [&](Double) {
    pitch = 72;
    runtime.now += 0.25;
  };
  Call(u"PlayNote", {&channel, &pitch, &length, &volume});
  // Both messages have status 144, note-on for channel 0; the second ends a note because its
  // velocity is 0.
  EXPECT_EQ(Sent(), (std::vector<Bytes>{{144, 60, 100, 0}, {144, 72, 0, 0}}));
}

TEST_F(ThunkTest, RuntimeErrorsPassThroughTheThunk) {
  // One Integer is what GetInstrument takes, so the argument checks pass and the error arises in
  // the call itself, not as an ArgumentMismatch.
  const Integer index = -32768;
  EXPECT_TRUE(testing::RaisesError([&] { Call(u"GetInstrument", {&index}); }, 6));
  // A reference taken for the call must be released when the call ends by an exception too.
  EXPECT_EQ(lifetime.held, 0);
}

}  // namespace
}  // namespace corvanta
