// The WAV file writer: a 44-byte header whose two sizes are patched when the audio is complete.
#include <array>
#include <cerrno>
#include <cstring>

#include "midi/native/AudioSink.h"

namespace corvanta {
namespace {

void PutLe(std::array<char, 44>& header, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    header[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

std::array<char, 44> Header(int sampleRate, std::uint32_t dataBytes) {
  constexpr std::uint32_t kChannels = 2, kBytesPerSample = 2;
  std::array<char, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(h, 4, 36 + dataBytes, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(h, 16, 16, 4);  // fmt chunk size
  PutLe(h, 20, 1, 2);   // PCM
  PutLe(h, 22, kChannels, 2);
  PutLe(h, 24, static_cast<std::uint32_t>(sampleRate), 4);
  PutLe(h, 28, static_cast<std::uint32_t>(sampleRate) * kChannels * kBytesPerSample, 4);
  PutLe(h, 32, kChannels * kBytesPerSample, 2);
  PutLe(h, 34, 16, 2);  // bits per sample
  std::memcpy(&h[36], "data", 4);
  PutLe(h, 40, dataBytes, 4);
  return h;
}

}  // namespace

bool WavFileWriter::Open(const std::string& path, int sampleRate, std::string* error) {
  file_.open(path, std::ios::binary | std::ios::trunc);
  if (!file_) {
    *error = std::strerror(errno);
    return false;
  }
  const auto header = Header(sampleRate, 0);
  file_.write(header.data(), header.size());
  failed_ = !file_;
  tooLong_ = false;
  dataBytes_ = 0;
  sampleRate_ = sampleRate;
  return !failed_;
}

void WavFileWriter::Write(std::span<const std::int16_t> interleaved) {
  if (failed_ || !file_.is_open()) return;
  const auto bytes = static_cast<std::int64_t>(interleaved.size() * 2);
  if (dataBytes_ + bytes > kMaxDataBytes) {
    failed_ = tooLong_ = true;
    return;
  }
  // Little-endian on disk whatever the machine.
  std::vector<char> out(interleaved.size() * 2);
  for (std::size_t i = 0; i < interleaved.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(interleaved[i]);
    out[2 * i] = static_cast<char>(u & 0xFF);
    out[2 * i + 1] = static_cast<char>(u >> 8);
  }
  file_.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file_) failed_ = true;
  dataBytes_ += bytes;
}

bool WavFileWriter::Finish(std::string* error) {
  if (!file_.is_open()) return !failed_;
  if (!failed_) {
    const auto header = Header(sampleRate_, static_cast<std::uint32_t>(dataBytes_));
    file_.seekp(0);
    file_.write(header.data(), header.size());
  }
  file_.close();
  if (failed_ || file_.fail()) {
    *error = tooLong_ ? "the audio is too long for a WAV file" : "a write failed (disk full?)";
    return false;
  }
  return true;
}

}  // namespace corvanta
