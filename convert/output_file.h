// An output that appears whole or not at all. A named regular file is
// written under a temporary name in its own folder and renamed into place
// by Commit; a run that fails, or is stopped by a signal, removes the
// temporary file and leaves any earlier file of that name as it was.
// Stdout, pipes and devices are written directly, flushed as they go.
#ifndef QUORVEL_CONVERT_OUTPUT_FILE_H
#define QUORVEL_CONVERT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace quorvel::tool {

// A temporary file: its folder's descriptor and its name in that folder.
struct TemporaryName {
  int folder = -1;
  std::string name;
};

class OutputFile {
 public:
  // Opens `path` ("-" is stdout). Throws ToolError (kOutput) when the
  // output cannot be created: missing folder, no permission, a directory,
  // or an existing file that the user may not write (the rename into place
  // would replace it regardless of its mode, where `>` and cp refuse).
  explicit OutputFile(const std::string& path);
  // Without a Commit, removes the temporary file.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& name() const { return name_; }
  // True when Rewrite works: a temporary file, or stdout redirected to a
  // regular file.
  bool seekable() const { return seekable_; }
  // The descriptor written to, for a writer that writes by itself (after
  // a Flush).
  int fd() const { return fd_; }
  // The temporary file while one is open, empty otherwise.
  const std::string& temporaryPath() const { return temporaryPath_; }

  void Write(const void* data, size_t size);
  // Sends everything written so far on its way.
  void Flush();
  // Overwrites bytes at `offset` from the start (a header whose sizes were
  // not known when it was first written). Only when seekable().
  void Rewrite(uint64_t offset, const void* data, size_t size);
  // Writes out the rest and moves the file into place. Throws ToolError
  // (kOutput) when that fails.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string name_;
  std::string finalPath_;
  std::string finalName_;  // its name in its folder
  std::string temporaryPath_;
  int folderFd_ = -1;  // the folder of the temporary and the final file
  int fd_ = -1;
  bool ownsFd_ = false;
  bool seekable_ = false;
  bool flushEachWrite_ = false;                // pipes and terminals get data as it comes
  uint64_t start_ = 0;                         // offset of byte 0 when stdout is a file
  std::list<TemporaryName>::iterator listed_;  // the temporary file in the list a signal clears
  std::vector<uint8_t> buffer_;
};

// Refuses, before any work, an output that is the file being read
// (status kUsage, naming the input): replacing it would destroy the input.
// Device and inode are compared, so "./a.wav", a symbolic link and a hard
// link to the input all count; "-" stands for stdin or stdout.
void RefuseOutputOverInput(const std::string& input, const std::string& output);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the
// outputs being written before the tool dies of the signal, and turns
// SIGPIPE into EPIPE errors, so that the outputs are cleaned up before
// EndOfAClosedPipe ends the tool. Call once, early in main, before any
// other thread starts.
void InstallOutputCleanup();

// Ends the tool of SIGPIPE, as a filter ends when the reader of its output
// goes away: quietly, and a shell sees why. Call once the outputs are
// cleaned up.
[[noreturn]] void EndOfAClosedPipe();

// For tests: the moments at which a temporary file has been created,
// removed or moved into place but the tool's list of files to remove on a
// signal does not yet say so. The hook runs on the thread writing the
// output, at that moment, with the temporary file's path.
enum class TemporaryEvent { kCreated, kRemoved, kMovedIntoPlace };
using TemporaryFileHook = void (*)(TemporaryEvent event, const std::string& path);
void SetTemporaryFileHookForTesting(TemporaryFileHook hook);

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_OUTPUT_FILE_H
