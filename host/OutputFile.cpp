// Outputs written through a temporary file in the target's folder.
#include "host/OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/Interrupt.h"

namespace corvanta::host {
namespace {

// The folder part and the name part of a path, as the system resolves it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Identify(const std::string& path, FileIdentity* identity, std::string* error) {
  struct stat info {};
  if (path == "-") {
    if (fstat(STDOUT_FILENO, &info) != 0) {
      *error = "standard output is closed";
      return false;
    }
    *identity = {info.st_dev, info.st_ino, {}};
    return true;
  }
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = "is a folder";
      return false;
    }
    *identity = {info.st_dev, info.st_ino, {}};
    return true;
  }
  if (errno != ENOENT) {
    *error = Reason(errno);
    return false;
  }
  const auto [folder, name] = SplitPath(path);
  if (name.empty()) {
    *error = "names no file";
    return false;
  }
  if (stat(folder.c_str(), &info) != 0) {
    *error = "the folder " + folder + " does not exist";
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = folder + " is not a folder";
    return false;
  }
  *identity = {info.st_dev, info.st_ino, name};
  return true;
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    streamed_ = true;
    ownsDescriptor_ = false;
    return true;
  }
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced by renaming (and must not be, /dev/null least of
    // all): it takes the bytes as they come.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = Reason(errno);
      return false;
    }
    streamed_ = true;
    ownsDescriptor_ = true;
    return true;
  }
  // A file its owner made read-only is not replaced behind their back.
  if (exists && access(path.c_str(), W_OK) != 0) {
    *error = Reason(errno);
    return false;
  }
  // Through a symbolic link the file it names is replaced, not the link.
  target_ = path;
  if (exists) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      target_ = real;
      free(real);
    }
  }
  const auto [folder, name] = SplitPath(target_);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = Reason(errno);
    return false;
  }
  temporary_ = buffer.data();
  RegisterTemporary(temporary_.c_str());
  ownsDescriptor_ = true;
  streamed_ = false;
  // The file gets the mode a plain create would give it, or the older target's.
  mode_t mode = 0;
  if (exists) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
  return true;
}

bool OutputFile::Write(const void* bytes, std::size_t size, std::string* error) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(fd_, at, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      *error = Reason(errno);
      return false;
    }
    at += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (fd_ < 0) return true;
  if (!ownsDescriptor_) {
    fd_ = -1;
    return true;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *error = Reason(errno);
    Abandon();
    return false;
  }
  if (temporary_.empty()) return true;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = Reason(errno);
    Abandon();
    return false;
  }
  UnregisterTemporary(temporary_.c_str());
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0 && ownsDescriptor_) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    UnregisterTemporary(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace corvanta::host
