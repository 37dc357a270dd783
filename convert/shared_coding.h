// Files given one at a time by many threads, coded side by side: each
// caller hands in one file and waits for it, while the coder's own threads
// take the files in, up to kMaxStreamsPerThread each, and code a frame of
// every file in one call of the library's multi-stream functions. A file
// comes out exactly as EncodeFile or DecodeFile writes it (the same bytes,
// warnings and failures): the many-stream calls give the bytes of the
// one-stream ones, and the rest is FileEncoding's and FileDecoding's.
#ifndef QUORVEL_CONVERT_SHARED_CODING_H
#define QUORVEL_CONVERT_SHARED_CODING_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "convert/file_coding.h"

namespace quorvel::tool {

class SharedCoder {
 public:
  // Files a coding thread codes side by side: one group of streams.
  static constexpr size_t kMaxStreamsPerThread = 16;

  // Starts `threads` coding threads (at least one).
  explicit SharedCoder(unsigned threads);
  // Waits for the files given, then stops the threads.
  ~SharedCoder();
  SharedCoder(const SharedCoder&) = delete;
  SharedCoder& operator=(const SharedCoder&) = delete;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  // Files per thread that may wait beyond those being coded: a file
  // ending is replaced at once, and few are left queued behind one thread
  // at the end of a run while other threads have nothing.
  static constexpr size_t kWaiting = 4;

  // Returns once fewer files are waiting or being coded than the threads
  // take side by side plus kWaiting each.
  void WaitForRoom();

  // Codes one file and returns when it is done, as EncodeFile and
  // DecodeFile do (throwing what they throw). `observer` is called from a
  // coding thread. Frames to conceal are not taken here.
  CodingResult Encode(const EncodeSettings& settings, CodingObserver& observer);
  CodingResult Decode(const DecodeSettings& settings, CodingObserver& observer);

 private:
  struct Job;
  class Worker;

  CodingResult Run(Job& job);
  // Waits for files while `idle` (the thread codes none), then moves up
  // to `room` of them into `taken`. False when the coder is stopping and
  // nothing is left.
  bool Take(bool idle, size_t room, std::vector<Job*>& taken);
  void Finish(Job& job);
  void Fail(Job& job, std::exception_ptr error);

  std::mutex mutex_;
  std::condition_variable queued_;    // a file to take, or the end
  std::condition_variable finished_;  // a file done
  std::deque<Job*> queue_;
  size_t files_ = 0;  // waiting or being coded
  size_t idle_ = 0;   // threads waiting for a file
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quorvel::tool

#endif  // QUORVEL_CONVERT_SHARED_CODING_H
