// An output of the command written whole or not at all: the bytes go to a temporary file in the
// target's folder, which is renamed over the target only once it is complete. "-" is standard
// output, and a target that is a device or a pipe (/dev/null, a FIFO) is written in place.
// Several outputs are committed together: each older target is kept aside until all are in
// place, so one that fails puts the others back.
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
  // is missing, the target is a folder). A dangling symbolic link is followed to the file it
  // would create.
  static bool Identify(const std::string& path, FileIdentity* identity, std::string* error);
  // Whether path names the file that standard output writes to.
  static bool IsStandardOutput(const std::string& path);
  // Whether path ("-" too) names the file or pipe that standard error writes to (a device
  // such as a terminal or /dev/null aside).
  static bool IsStandardError(const std::string& path);

  // Creates the temporary file (or opens standard output, a device or a pipe); false with the
  // reason. Interrupted() tells a wait for a pipe's reader that a signal ended.
  bool Open(const std::string& path, std::string* error);
  bool Interrupted() const { return interrupted_; }
  // Whether the bytes go where nothing can be written back later (a pipe, a device, a
  // terminal, a file open for appending).
  bool Streamed() const { return streamed_; }
  int Descriptor() const { return fd_; }
  const std::string& Path() const { return path_; }

  // The whole buffer, or false with the reason.
  bool Write(const void* bytes, std::size_t size, std::string* error);
  // Closes the temporary file and renames it over the target, keeping an older target aside
  // until Settle or Undo; false with the reason, after which the temporary file is gone and an
  // older target is as it was.
  bool Commit(std::string* error);
  // After a later output failed: puts the older target back (or removes the new file where
  // there was none); false when that cannot be done, and the new file stays.
  bool Undo();
  // All outputs are in place: the older target kept aside goes.
  void Settle();
  // Removes the temporary file at once; an older target stays as it was.
  void Abandon();

 private:
  std::string path_;
  std::string target_;
  std::string temporary_;
  // The older target under a temporary name while outputs are committed.
  std::string kept_;
  bool committed_ = false;
  // Whether the target existed when the temporary file was renamed over it.
  bool existed_ = false;
  int fd_ = -1;
  bool streamed_ = false;
  bool ownsDescriptor_ = false;
  bool interrupted_ = false;
};

}  // namespace corvanta::host
