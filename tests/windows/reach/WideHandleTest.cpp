// The control's 32-bit MidiOutHandle against winmm's pointer-sized handle. The stand-in winmm of
// a 64-bit build hands out handles that do not fit in 32 bits; every message, reset and close of
// a control must reach winmm with the very handle its open returned, two controls keep their
// ports apart, and a closed port is never used again. The binding itself: a token that is not
// open (never handed out, or closed already) reaches winmm with no handle at all.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "midi/windows/WinmmBinding.h"
#include "support/ComClient.h"

namespace corvanta::testing {
namespace {

// The stand-in reads its log's name once, when it loads: one file for the whole program.
constexpr wchar_t kLogName[] = L"corvanta-reach-wide-handle.log";

struct Call {
  std::string function;
  std::string handle;  // as the stand-in logs it: "0x..."
};

std::vector<Call> Calls(const WinmmLog& log) {
  std::vector<Call> calls;
  for (const std::string& line : log.Lines()) {
    std::istringstream words(line);
    Call call;
    words >> call.function;
    for (std::string word; words >> word;) {
      if (word.rfind("handle=", 0) == 0) call.handle = word.substr(7);
    }
    calls.push_back(call);
  }
  return calls;
}

void Call0(IDispatch* control, const wchar_t* method) {
  OLECHAR* names[] = {const_cast<OLECHAR*>(method)};
  DISPID id = 0;
  ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                            nullptr, nullptr),
            S_OK)
      << "calling " << method;
}

void SetPan(IDispatch* control, long panning) {
  OLECHAR name[] = L"SetPan";
  OLECHAR* names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  VARIANT args[2];
  args[0].vt = VT_I4;  // Panning
  args[0].lVal = panning;
  args[1].vt = VT_I2;  // Channel
  args[1].iVal = 0;
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                            nullptr, nullptr),
            S_OK);
}

TEST(WideHandle, EachControlReachesWinmmWithTheHandleItsOpenReturned) {
  WinmmLog log(kLogName);
  {
    const ComPtr<IDispatch> first = CreateControl<IDispatch>();
    const ComPtr<IDispatch> second = CreateControl<IDispatch>();
    ASSERT_TRUE(first && second);
    Call0(first.Get(), L"Initialize");
    Call0(second.Get(), L"Initialize");
    SetPan(first.Get(), 1);
    SetPan(second.Get(), 2);
    Call0(first.Get(), L"DeActivate");
    SetPan(first.Get(), 3);  // no port: nothing may reach winmm
    SetPan(second.Get(), 4);
    Call0(first.Get(), L"Initialize");  // a new port for the first control
    SetPan(first.Get(), 5);
    // Both released with their ports open: each is closed on its own handle.
  }
  const std::vector<Call> calls = Calls(log);
  std::vector<std::string> seen;
  for (const Call& call : calls) seen.push_back(call.function + " " + call.handle);
  ASSERT_EQ(calls.size(), 13u) << ::testing::PrintToString(seen);
  const std::string a = calls[0].handle, b = calls[1].handle, c = calls[7].handle;
  EXPECT_NE(a, b);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  if (sizeof(void*) == 8) {
    EXPECT_GT(a.size(), 10u) << "the 64-bit stand-in's handle " << a << " fits in 32 bits";
  }
  // The holders go in reverse order of their creation: the second control first.
  const std::vector<std::string> want = {
      "midiOutOpen " + a,     "midiOutOpen " + b,  "midiOutShortMsg " + a, "midiOutShortMsg " + b,
      "midiOutReset " + a,    "midiOutClose " + a, "midiOutShortMsg " + b, "midiOutOpen " + c,
      "midiOutShortMsg " + c, "midiOutReset " + b, "midiOutClose " + b,    "midiOutReset " + c,
      "midiOutClose " + c};
  EXPECT_EQ(seen, want);
}

TEST(WideHandle, TokensThatAreNotOpenNeverReachWinmm) {
  WinmmLog log(kLogName);
  constexpr MmResult kInvalidHandle = 5;  // MMSYSERR_INVALHANDLE
  WinmmBinding binding(u"winmm.dll");
  Long token = 0;
  ASSERT_EQ(binding.MidiOutOpen(&token, kMidiMapper, 0, 0, kCallbackNull), 0u);
  ASSERT_NE(token, 0);
  EXPECT_EQ(binding.MidiOutClose(token), 0u);
  struct Case {
    const char* name;
    std::function<MmResult()> call;
  };
  const Case cases[] = {
      {"message to a closed port", [&] { return binding.MidiOutShortMsg(token, 0x90); }},
      {"reset of a closed port", [&] { return binding.MidiOutReset(token); }},
      {"second close", [&] { return binding.MidiOutClose(token); }},
      {"a token never handed out", [&] { return binding.MidiOutShortMsg(token + 1000, 0x90); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), kInvalidHandle);
  }
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"midiOutOpen -> 0", "midiOutClose"}));
}

}  // namespace
}  // namespace corvanta::testing
