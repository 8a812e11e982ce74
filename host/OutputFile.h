// An output of the command written whole or not at all: the bytes go to a temporary file in the
// target's folder, which is renamed over the target only once it is complete. "-" is standard
// output, and a target that is a device or a pipe (/dev/null, a FIFO) is written in place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace corvanta::host {

// A file as the system knows it, to tell whether two paths name the same one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  // For a target that does not exist yet: its name inside the folder given by device/inode.
  std::string name;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file of an output that was not committed.
  ~OutputFile();

  // Where path would be written, without creating anything; false with the reason (the folder
  // is missing, the target is a folder).
  static bool Identify(const std::string& path, FileIdentity* identity, std::string* error);

  // Creates the temporary file (or opens standard output, a device or a pipe); false with the
  // reason.
  bool Open(const std::string& path, std::string* error);
  // Whether the bytes go to a pipe, a device or a terminal: nothing can be written back later.
  bool Streamed() const { return streamed_; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // The whole buffer, or false with the reason.
  bool Write(const void* bytes, std::size_t size, std::string* error);
  // Flushes and renames the temporary file over the target; false with the reason, after which
  // the temporary file is gone and an older target is as it was.
  bool Commit(std::string* error);
  // Removes the temporary file at once; an older target stays as it was.
  void Abandon();

 private:
  std::string path_;
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool streamed_ = false;
  bool ownsDescriptor_ = false;
};

}  // namespace corvanta::host
