// An output stream straight onto a file descriptor that remembers why a write failed, so the
// command can say why its results did not arrive (a full disk, a closed descriptor, a reader
// that went away).
#pragma once

#include <unistd.h>

#include <array>
#include <cerrno>
#include <ostream>
#include <streambuf>

namespace corvanta::host {

class DescriptorBuffer final : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ~DescriptorBuffer() override { sync(); }

  // The errno of the first write that failed, or 0.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    const char* at = pbase();
    while (at < pptr()) {
      const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (error_ == 0) error_ = n < 0 ? errno : EIO;
        // What cannot be written is dropped: the command goes on and reports it at the end.
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return -1;
      }
      at += n;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return 0;
  }

 private:
  int fd_;
  int error_ = 0;
  std::array<char, 4096> buffer_;
};

}  // namespace corvanta::host
