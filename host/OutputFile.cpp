// Outputs written through a temporary file in the target's folder.
#include "host/OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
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

// The name that writing path creates or replaces: symbolic links are followed, dangling ones
// too, so that the link stays and its target is written. Nullopt for a loop of links.
std::optional<std::string> Resolve(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return at;
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    at = link[0] == '/' ? link : SplitPath(at).first + "/" + link;
  }
  errno = ELOOP;
  return std::nullopt;
}

// A new file in folder under a name of its own, ".NAME.XXXXXX", shortened where NAME is too
// long for the folder's file system; its descriptor, or -1 with errno.
int MakeTemporary(const std::string& folder, const std::string& name, std::string* path) {
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  std::string stem = name;
  const std::size_t room = static_cast<std::size_t>(longest) - std::strlen("..XXXXXX");
  if (stem.size() > room) {
    stem.resize(room);
    // Not in the middle of a UTF-8 character.
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) {
      stem.pop_back();
    }
    if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
  }
  std::string pattern = folder + "/." + stem + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd >= 0) *path = buffer.data();
  return fd;
}

// A second name for the file at target, in its folder, or empty when the file system gives
// none (no hard links).
std::string LinkAside(const std::string& target) {
  const auto [folder, name] = SplitPath(target);
  for (int tries = 0; tries < 10; ++tries) {
    std::string aside;
    const int fd = MakeTemporary(folder, name, &aside);
    if (fd < 0) return {};
    close(fd);
    unlink(aside.c_str());
    if (link(target.c_str(), aside.c_str()) == 0) return aside;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

OutputFile::~OutputFile() {
  Abandon();
  Settle();
}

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
  const auto target = Resolve(path);
  if (!target) {
    *error = Reason(errno);
    return false;
  }
  const auto [folder, name] = SplitPath(*target);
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

namespace {

// Whether the open descriptor fd and path ("-": standard output) are the same file.
bool SameFile(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  const bool known =
      path == "-" ? fstat(STDOUT_FILENO, &named) == 0 : stat(path.c_str(), &named) == 0;
  return known && fstat(fd, &open) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

bool OutputFile::IsStandardOutput(const std::string& path) {
  return path != "-" && SameFile(STDOUT_FILENO, path);
}

bool OutputFile::IsStandardError(const std::string& path) {
  // A device keeps nothing to be mixed up: a terminal shows both, /dev/null takes both.
  struct stat err {};
  return fstat(STDERR_FILENO, &err) == 0 && !S_ISCHR(err.st_mode) && SameFile(STDERR_FILENO, path);
}

bool OutputFile::Open(const std::string& path, std::string* error) {
  Abandon();
  path_ = path;
  interrupted_ = false;
  committed_ = false;
  struct stat info {};
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    ownsDescriptor_ = false;
    // A file (not one open for appending, where every write goes to the end) can take the
    // WAV header's sizes once they are known.
    const int flags = fcntl(fd_, F_GETFL);
    streamed_ = !(fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 &&
                  (flags & O_APPEND) == 0 && lseek(fd_, 0, SEEK_CUR) >= 0);
    return true;
  }
  const bool exists = stat(path.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // A device or a pipe cannot be replaced by renaming (and must not be, /dev/null least of
    // all): it takes the bytes as they come. A FIFO waits for its reader, asked again every
    // 20 ms rather than in a blocking open, so that a signal ends the wait as it ends the run.
    for (;;) {
      fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ >= 0) break;
      if (errno != ENXIO && errno != EINTR) {
        *error = Reason(errno);
        return false;
      }
      if (InterruptGuard::Requested()) {
        interrupted_ = true;
        *error = "interrupted";
        return false;
      }
      usleep(20000);
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    streamed_ = true;
    ownsDescriptor_ = true;
    return true;
  }
  // A file its owner made read-only is not replaced behind their back.
  if (exists && access(path.c_str(), W_OK) != 0) {
    *error = Reason(errno);
    return false;
  }
  const auto target = Resolve(path);
  if (!target) {
    *error = Reason(errno);
    return false;
  }
  target_ = *target;
  const auto [folder, name] = SplitPath(target_);
  fd_ = MakeTemporary(folder, name, &temporary_);
  if (fd_ < 0) {
    *error = Reason(errno);
    return false;
  }
  RegisterTemporary(temporary_.c_str());
  ownsDescriptor_ = true;
  streamed_ = false;
  // The file gets the owner and mode of the older target (the owner as far as the system lets
  // us give it: root can), or the mode a plain create would give it. The owner goes first,
  // since changing it clears the set-user-ID bit.
  mode_t mode = 0;
  if (exists) {
    if (info.st_uid != geteuid() || info.st_gid != getegid()) {
      if (fchown(fd_, info.st_uid, info.st_gid) != 0) {
        // Not ours to give away: the group alone where we belong to it.
        (void)!fchown(fd_, static_cast<uid_t>(-1), info.st_gid);
      }
    }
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
  const int fd = fd_;
  fd_ = -1;
  if (!ownsDescriptor_) {
    committed_ = true;
    return true;
  }
  if (close(fd) != 0) {
    *error = Reason(errno);
    Abandon();
    return false;
  }
  committed_ = true;
  if (temporary_.empty()) return true;
  struct stat info {};
  existed_ = lstat(target_.c_str(), &info) == 0;
  if (existed_ && S_ISREG(info.st_mode)) {
    kept_ = LinkAside(target_);
    if (!kept_.empty()) RegisterTemporary(kept_.c_str());
  }
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    *error = Reason(errno);
    committed_ = false;
    Settle();
    Abandon();
    return false;
  }
  UnregisterTemporary(temporary_.c_str());
  temporary_.clear();
  return true;
}

bool OutputFile::Undo() {
  if (!committed_ || target_.empty()) return !committed_;
  if (!kept_.empty()) {
    if (rename(kept_.c_str(), target_.c_str()) != 0) return false;
    UnregisterTemporary(kept_.c_str());
    kept_.clear();
  } else if (existed_ || unlink(target_.c_str()) != 0) {
    // An older target that could not be kept aside is gone.
    return false;
  }
  committed_ = false;
  return true;
}

void OutputFile::Settle() {
  if (kept_.empty()) return;
  unlink(kept_.c_str());
  UnregisterTemporary(kept_.c_str());
  kept_.clear();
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
