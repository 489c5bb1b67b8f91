// Files that appear whole or not at all: written under a temporary name beside the target and
// renamed over it only when complete, so a failure, a full disk or Ctrl-C leaves any previous file
// at the target byte for byte as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "base/Errors.h"

namespace qxhost {

// A file that could not be written: the message names the path and what is wrong.
class ImageFileError : public Error {
 public:
  explicit ImageFileError(const std::string& message, int status = kFailed)
      : Error(message, status) {}
};

// Throws ImageFileError unless `target` can be written by AtomicFile: its folder exists and is
// writable, the target is not a folder or a device, and it is not `sceneFile` (status 2).
void CheckWritable(const std::string& target, const std::string& sceneFile = {});

// The bytes this process may still write in the folder the target's temporary file goes to
// (statvfs's blocks available to unprivileged users); none when the file system does not say.
std::optional<std::uint64_t> FreeSpaceFor(const std::string& target);

// A temporary file ".NAME.XXXXXX.tmp" in the target's folder (a symbolic link's destination for a
// link), created by the constructor after CheckWritable. Commit syncs it, renames it over the
// target and syncs the folder; destruction without Commit removes it. While it exists, SIGINT,
// SIGTERM and SIGHUP remove it before the process dies of the signal (a handler installed on first
// use; a signal the process ignores stays ignored).
//
// Thread contract: one thread at a time per object; objects on different threads are independent
// (the signal registry is lock-free and holds up to kMaxOpen temporary files at once).
// Removes every AtomicFile's temporary file of this process at once, as the signal handler does
// (async-signal-safe, no lock): for a process that must end now, such as one whose allocation
// failed where nothing can unwind.
void RemoveTemporaryFiles() noexcept;

class AtomicFile {
 public:
  static constexpr int kMaxOpen = 16;

  explicit AtomicFile(const std::string& target, const std::string& sceneFile = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Target() const { return target; }
  const std::string& TempPath() const { return temp; }

  // Appends all n bytes at the current end; throws ImageFileError (the target's name, strerror).
  void Write(const void* data, std::size_t n);
  // Writes at a byte offset, for formats that fill in a table after the data.
  void WriteAt(const void* data, std::size_t n, std::size_t offset);
  // Reads back what was written, for libraries that read their own output; returns the bytes
  // read (fewer at the end), throws ImageFileError.
  std::size_t ReadAt(void* data, std::size_t n, std::size_t offset) const;
  std::size_t Size() const { return size; }

  // Syncs and closes the temporary file: the slow part of Commit, which then only renames.
  // Throws ImageFileError, and then the temporary file is gone too.
  void Sync();
  // Completes the file; throws ImageFileError, and then the temporary file is gone too.
  void Commit();
  // Commits files that belong together (a raw image and its description) in the order given:
  // each synced first, then all renamed while SIGINT, SIGTERM and SIGHUP wait (on any thread)
  // and while an exclusive lock (flock) on the first one's folder keeps every other such commit
  // out, so that neither a signal nor a second writer pairs one's file with another's. Only a
  // SIGKILL (or a crash of the system) between the renames can; a description's checksum tells.
  static void CommitTogether(std::initializer_list<AtomicFile*> files);
  // Removes the temporary file now (also done by the destructor); the target is untouched.
  void Discard() noexcept;
  // Throws ImageFileError "TARGET: WHAT: strerror(err)", naming the file size limit for EFBIG:
  // for writers whose library wrote the file and reports the failure.
  [[noreturn]] void Fail(const char* what, int err) const;

 private:
  std::string target;  // as given, for messages
  std::string real;    // the file replaced: a link's destination
  std::string temp;
  int fd = -1;
  // Bytes handed to the disk's write-back so far (sync_file_range), every kWriteBehindBytes.
  static constexpr std::size_t kWriteBehindBytes = std::size_t{8} << 20;
  std::size_t writtenBack = 0;
  int slot = -1;        // in the signal registry
  int mode = 0;         // the permissions the finished file gets
  bool synced = false;  // Sync is done: Commit renames
  std::size_t size = 0;
};

}  // namespace qxhost
