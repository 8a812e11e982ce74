// Where rendered audio goes: 16-bit stereo frames, left sample first, in the order rendered.
// A sink in memory for the tests and the benchmarks, and a WAV file writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvanta {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Interleaved left/right samples; the count is even.
  virtual void Write(std::span<const std::int16_t> interleaved) = 0;
};

class MemoryAudio final : public AudioSink {
 public:
  void Write(std::span<const std::int16_t> interleaved) override {
    samples.insert(samples.end(), interleaved.begin(), interleaved.end());
  }
  std::size_t Frames() const { return samples.size() / 2; }
  std::vector<std::int16_t> samples;
};

// A RIFF WAVE stream of 16-bit PCM stereo on an open file descriptor, written as the audio
// comes. On a file the two sizes in the header are filled in by Finish(), at the offset where
// the header began; on a pipe they stay at the unknown-length form that readers of a stream
// accept (sox's own: a data size of 0x7FFFF000).
class WavFileWriter final : public AudioSink {
 public:
  // Writes the header; false with the reason in *error.
  bool Open(int fd, bool streamed, int sampleRate, std::string* error);
  void Write(std::span<const std::int16_t> interleaved) override;
  // Writes what is buffered and fills in the sizes; false with the reason when any write
  // failed or the audio outgrew what a WAV file can hold. The descriptor stays open.
  bool Finish(std::string* error);
  // Whether a write has failed; the reason is in Finish's.
  bool Failed() const { return failed_; }
  std::int64_t Frames() const { return dataBytes_ / 4; }

  // The data chunk's size is a 32-bit field.
  static constexpr std::int64_t kMaxDataBytes = 0xFFFFFFFFll - 36;

 private:
  void Flush();

  int fd_ = -1;
  bool streamed_ = false;
  off_t start_ = 0;
  int sampleRate_ = 0;
  std::int64_t dataBytes_ = 0;
  std::vector<char> buffer_;
  bool failed_ = false;
  bool tooLong_ = false;
  int error_ = 0;
};

}  // namespace corvanta
