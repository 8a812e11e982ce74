// The WAV file writer: a 44-byte header whose two sizes are patched when the audio is complete,
// or left at the unknown-length value on a stream.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "midi/native/AudioSink.h"

namespace corvanta {
namespace {

// The unknown length as sox writes it on a pipe, which sox and other readers take without a
// complaint: the largest whole number of frames below 2 GiB. The offline limit stays far below.
constexpr std::uint32_t kUnknownDataBytes = 0x7FFFF000;
constexpr std::size_t kBufferBytes = 1 << 16;

void PutLe(std::array<char, 44>& header, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    header[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// riffBytes is the RIFF chunk's size field, 36 + the data's for a complete file.
std::array<char, 44> Header(int sampleRate, std::uint32_t riffBytes, std::uint32_t dataBytes) {
  constexpr std::uint32_t kChannels = 2, kBytesPerSample = 2;
  std::array<char, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(h, 4, riffBytes, 4);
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

// The whole buffer at the descriptor's position (offset < 0) or at offset; errno on failure.
bool WriteAll(int fd, const char* bytes, std::size_t size, off_t offset = -1) {
  while (size > 0) {
    const ssize_t n = offset < 0 ? ::write(fd, bytes, size) : ::pwrite(fd, bytes, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

}  // namespace

bool WavFileWriter::Open(int fd, bool streamed, int sampleRate, std::string* error) {
  fd_ = fd;
  streamed_ = streamed;
  // A file need not start at its beginning (standard output redirected to it, say).
  start_ = streamed ? 0 : std::max<off_t>(lseek(fd, 0, SEEK_CUR), 0);
  sampleRate_ = sampleRate;
  dataBytes_ = 0;
  failed_ = tooLong_ = false;
  error_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  // A file's sizes start at 0, so that a header that is never patched says so honestly.
  const auto header = streamed ? Header(sampleRate, 36 + kUnknownDataBytes, kUnknownDataBytes)
                               : Header(sampleRate, 36, 0);
  if (!WriteAll(fd_, header.data(), header.size())) {
    failed_ = true;
    error_ = errno;
    *error = std::strerror(error_);
    return false;
  }
  return true;
}

void WavFileWriter::Write(std::span<const std::int16_t> interleaved) {
  if (failed_ || fd_ < 0) return;
  const std::size_t size = interleaved.size_bytes();
  if (!streamed_ && dataBytes_ + static_cast<std::int64_t>(size) > kMaxDataBytes) {
    failed_ = tooLong_ = true;
    return;
  }
  dataBytes_ += static_cast<std::int64_t>(size);
  if (buffer_.size() + size > kBufferBytes) Flush();
  if constexpr (std::endian::native == std::endian::little) {
    // The samples are in the file's byte order already: one copy of the whole block.
    const auto* bytes = reinterpret_cast<const char*>(interleaved.data());
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  } else {
    // Little-endian on disk whatever the machine.
    for (const std::int16_t sample : interleaved) {
      if (buffer_.size() + 2 > kBufferBytes) Flush();
      const auto u = static_cast<std::uint16_t>(sample);
      buffer_.push_back(static_cast<char>(u & 0xFF));
      buffer_.push_back(static_cast<char>(u >> 8));
    }
  }
}

void WavFileWriter::Flush() {
  if (!failed_ && !buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size())) {
    failed_ = true;
    error_ = errno;
  }
  buffer_.clear();
}

bool WavFileWriter::Finish(std::string* error) {
  if (fd_ < 0) return !failed_;
  Flush();
  if (!failed_ && !streamed_) {
    const auto data = static_cast<std::uint32_t>(dataBytes_);
    const auto header = Header(sampleRate_, 36 + data, data);
    if (!WriteAll(fd_, header.data(), header.size(), start_)) {
      failed_ = true;
      error_ = errno;
    }
  }
  fd_ = -1;
  if (failed_) {
    *error = tooLong_ ? "the audio is too long for a WAV file" : std::strerror(error_);
    return false;
  }
  return true;
}

}  // namespace corvanta
