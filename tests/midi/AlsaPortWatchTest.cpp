// The watch on an ALSA sequencer port's connection: which connection it takes for the output's
// from what the sequencer says of its clients, what an answer about that connection means, and
// that without an output of its thread (or without a sequencer, as on these machines) there is
// no watch and not a word on standard error. The question to a live sequencer itself needs one.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <vector>

#include "midi/native/AlsaPortWatch.h"

namespace corvanta {

// GoogleTest's words for a connection that differs.
void PrintTo(const SeqConnection& connection, std::ostream* out) {
  *out << connection.sender.client << ":" << connection.sender.port << " -> "
       << connection.dest.client << ":" << connection.dest.port;
}

namespace {

// The watch is client 130, opened by thread 4242; the reader is 128:0.
constexpr int kWatch = 130;
constexpr int kThread = 4242;
constexpr SeqAddress kReader{128, 0};

const SeqClient kSystem{0, -1, {{0, {}}, {1, {}}}};
const SeqClient kThrough{14, -1, {{0, {}}}};
const SeqClient kReaderClient{128, 999, {{0, {}}}};
const SeqClient kWatchClient{kWatch, kThread, {}};

TEST(AlsaPortWatchTest, TheOutputsConnectionIsTheOneItsThreadsOtherClientMade) {
  struct Case {
    const char* name;
    std::vector<SeqClient> clients;
    int watchPid;
    std::optional<SeqConnection> expected;
  };
  const std::vector<Case> cases = {
      {"the output's one connection among the system's clients",
       {kSystem, kThrough, kReaderClient, {129, kThread, {{0, {kReader}}}}, kWatchClient},
       kThread,
       SeqConnection{{129, 0}, kReader}},
      {"the port that writes, among the output's ports that write nowhere",
       {kReaderClient, {129, kThread, {{0, {}}, {1, {kReader}}, {2, {}}}}, kWatchClient},
       kThread,
       SeqConnection{{129, 1}, kReader}},
      {"another process's connection to the same reader is not the output's",
       {kReaderClient,
        {131, 5000, {{0, {kReader}}}},
        {129, kThread, {{0, {kReader}}}},
        kWatchClient},
       kThread,
       SeqConnection{{129, 0}, kReader}},
      {"only another process connected: nothing to watch",
       {kReaderClient, {131, 5000, {{0, {kReader}}}}, {129, kThread, {{0, {}}}}, kWatchClient},
       kThread,
       std::nullopt},
      {"the watch's own client is never the output",
       {kReaderClient, {kWatch, kThread, {{0, {kReader}}}}},
       kThread,
       std::nullopt},
      {"a sequencer that names no opener (-1, as for its own clients) matches no one",
       {{0, -1, {{1, {kReader}}}}, kReaderClient, {kWatch, -1, {}}},
       -1,
       std::nullopt},
      {"a kernel too old to say gives 0 for every client: no guess",
       {{128, 0, {{0, {}}}}, {129, 0, {{0, {kReader}}}}, {kWatch, 0, {}}},
       0,
       std::nullopt},
      {"an output connected to nothing",
       {kReaderClient, {129, kThread, {{0, {}}}}, kWatchClient},
       kThread,
       std::nullopt},
      {"an output connected to two readers is not guessed at",
       {kReaderClient, {129, kThread, {{0, {kReader, {128, 1}}}}}, kWatchClient},
       kThread,
       std::nullopt},
      {"two clients of the thread, each connected, are not guessed at",
       {kReaderClient,
        {129, kThread, {{0, {kReader}}}},
        {131, kThread, {{0, {kReader}}}},
        kWatchClient},
       kThread,
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputConnection(c.clients, kWatch, c.watchPid), c.expected) << c.name;
  }
}

TEST(AlsaPortWatchTest, WhatTheSequencersAnswerSaysOfTheConnection) {
  struct Case {
    const char* name;
    int answer;
    bool went;
  };
  const Case cases[] = {
      {"the connection stands", 0, false},
      {"no such connection (removed, or the reader's port or client went)", -ENOENT, true},
      {"no such sender port", -EINVAL, true},
      {"a question the sequencer could not take says nothing", -EFAULT, false},
      {"a descriptor in a bad state says nothing", -EBADFD, false},
      {"an errno without its sign is no answer of the sequencer's", ENOENT, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ConnectionWent(c.answer), c.went) << c.name;
}

// On a machine with a sequencer this opens the watch's client and looks; on these machines
// there is none to open. Either way this thread has made no output, so there is no watch.
TEST(AlsaPortWatchTest, WithoutAnOutputOfThisThreadThereIsNoWatchAndNothingIsSaid) {
  testing::internal::CaptureStderr();
  const auto watch = AlsaPortWatch::Open();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(watch, nullptr);
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace corvanta
