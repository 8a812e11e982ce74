// Where rendered audio goes: 16-bit stereo frames, left sample first, in the order rendered.
// A sink in memory for the tests and the benchmarks, and a WAV file writer.
#pragma once

#include <cstdint>
#include <fstream>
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

// A RIFF WAVE file of 16-bit PCM stereo, written as the audio comes and completed by Finish().
class WavFileWriter final : public AudioSink {
 public:
  // Creates the file; false with the reason in *error when it cannot be created.
  bool Open(const std::string& path, int sampleRate, std::string* error);
  void Write(std::span<const std::int16_t> interleaved) override;
  // Fills in the sizes and closes the file; false with the reason when any write failed or
  // the audio outgrew what a WAV file can hold.
  bool Finish(std::string* error);
  std::int64_t Frames() const { return dataBytes_ / 4; }

  // The data chunk's size is a 32-bit field.
  static constexpr std::int64_t kMaxDataBytes = 0xFFFFFFFFll - 36;

 private:
  std::ofstream file_;
  int sampleRate_ = 0;
  std::int64_t dataBytes_ = 0;
  bool failed_ = false;
  bool tooLong_ = false;
};

}  // namespace corvanta
