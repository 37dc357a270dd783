/*
 * Turns blocking one-file calls into group coding. A caller's Run queues a job and sleeps until it
 * is marked done, while a Worker on each coding thread takes jobs, opens their files and moves
 * them on by one encoded frame and one decoded chunk per round. Finish and Fail hand the outcome
 * back to the caller. The mutex covers the queue, the counters and the done flag; open files and
 * the vectors for library calls belong to one thread and need no lock.
 */
#include "convert/shared_coding.h"

#include <algorithm>
#include <memory>

#include "convert/tool_error.h"
#include "quorvel_extensions.h"

namespace quorvel::tool {

// Lives on the caller's stack in Encode or Decode. The caller stays blocked in Run until done is
// set, so the pointers to its settings and observer hold while a coding thread uses them.
struct SharedCoder::Job {
  const EncodeSettings* encode = nullptr;  // one of the two
  const DecodeSettings* decode = nullptr;
  CodingObserver* observer = nullptr;
  CodingResult result;
  std::exception_ptr error;
  bool done = false;
};

// One coding thread: its files, a group for encoding and one for decoding.
class SharedCoder::Worker {
 public:
  explicit Worker(SharedCoder& coder) : coder_(coder) {}

  void Run() {
    std::vector<Job*> taken;
    for (;;) {
      const size_t active = encodes_.size() + decodes_.size();
      taken.clear();
      // Blocks only when this thread has no files, so an empty queue does not hold up files in
      // progress. With 10 encodings and 3 decodings open, room is 16 - 13 = 3; active cannot
      // exceed 16, so the subtraction does not wrap.
      if (!coder_.Take(active == 0, kMaxStreamsPerThread - active, taken)) return;
      for (Job* job : taken) Open(*job);
      EncodeFrames();
      DecodeChunks();
    }
  }

 private:
  template <typename File>
  struct Active {
    Job* job;
    std::unique_ptr<File> file;  // null once done or failed
  };

  // A file that cannot be opened fails its own job and joins no group; the thread goes on with the
  // others.
  void Open(Job& job) {
    try {
      if (job.decode != nullptr) {
        decodes_.push_back({&job, std::make_unique<FileDecoding>(*job.decode, *job.observer)});
      } else {
        encodes_.push_back({&job, std::make_unique<FileEncoding>(*job.encode, *job.observer)});
      }
    } catch (...) {
      coder_.Fail(job, std::current_exception());
    }
  }

  // Runs `step` on an active file; a file whose step throws is closed (its
  // output removed) before its caller hears of the failure.
  template <typename File, typename Step>
  void Guard(Active<File>& active, Step step) {
    if (!active.file) return;
    try {
      step(*active.file);
    } catch (...) {
      active.file.reset();
      coder_.Fail(*active.job, std::current_exception());
    }
  }

  // The file's end: moved into place, closed, then its caller told.
  template <typename File>
  void Complete(Active<File>& active) {
    // If this throws, the file is still held and Guard closes it and reports the failure. The
    // result must reach the job before the job is marked done, because the caller may then return
    // and end the job's life.
    const CodingResult result = active.file->Finish();
    active.file.reset();
    active.job->result = result;
    coder_.Finish(*active.job);
  }

  // Called after the loops over the files, since erasing inside them would shift the indices kept
  // in members_.
  template <typename File>
  static void Sweep(std::vector<Active<File>>& files) {
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const Active<File>& active) { return !active.file; }),
                files.end());
  }

  // A frame of every file being encoded, in one call.
  void EncodeFrames() {
    handles_.clear();
    inputs_.clear();
    outputs_.clear();
    members_.clear();
    for (size_t i = 0; i < encodes_.size(); ++i) {
      Guard(encodes_[i], [&](FileEncoding& file) {
        if (!file.ReadFrame()) return Complete(encodes_[i]);
        handles_.push_back(file.encoder().handle());
        inputs_.push_back(file.pcm());
        outputs_.push_back(file.frame());
        members_.push_back(i);
      });
    }
    // One status comes back for the whole group, so a failure is charged to each file that took
    // part. A round without frames makes no call and does not count as failed.
    const bool failed =
        !handles_.empty() && QVEncodeStreams(handles_.data(), inputs_.data(), outputs_.data(),
                                             static_cast<uint32_t>(handles_.size())) != QV_OK;
    for (size_t i : members_) {
      Guard(encodes_[i], [&](FileEncoding& file) {
        if (failed) throw ToolError(ExitStatus::kCodec, file.name(), "the encoder failed");
        file.WriteFrame();
        // Completing here spares the file another round that would only find its input at an end.
        if (file.last()) Complete(encodes_[i]);
      });
    }
    Sweep(encodes_);
  }

  // A chunk of every file being decoded: frame f of each in one call.
  void DecodeChunks() {
    size_t longest = 0;
    for (auto& active : decodes_) {
      Guard(active, [&](FileDecoding& file) {
        if (file.ReadChunk() == 0) return Complete(active);
        longest = std::max(longest, file.chunkFrames());
      });
    }
    // Removes the files that ended or failed while reading, because the frame loop below
    // dereferences each file without a check.
    Sweep(decodes_);
    bool failed = false;
    // Chunks may differ in length: with 3 and 5 frames, calls 0 to 2 carry both files and calls 3
    // and 4 only the longer one.
    for (size_t f = 0; f < longest && !failed; ++f) {
      handles_.clear();
      coded_.clear();
      pcm_.clear();
      for (auto& active : decodes_) {
        FileDecoding& file = *active.file;
        if (f >= file.chunkFrames()) continue;
        handles_.push_back(file.decoder().handle());
        coded_.push_back(file.coded() + f * DecoderSession::kFrameBytes);
        pcm_.push_back(file.pcm() + f * DecoderSession::kFrameSamples);
      }
      failed = QVDecodeStreams(handles_.data(), coded_.data(), pcm_.data(),
                               static_cast<uint32_t>(handles_.size())) != QV_OK;
    }
    for (auto& active : decodes_) {
      Guard(active, [&](FileDecoding& file) {
        // The whole group fails, even a file whose own frames were all decoded before the failing
        // call, and nothing of this chunk is written.
        if (failed) throw ToolError(ExitStatus::kCodec, file.name(), "the decoder failed");
        file.WriteChunk();
      });
    }
    Sweep(decodes_);
  }

  SharedCoder& coder_;
  std::vector<Active<FileEncoding>> encodes_;
  std::vector<Active<FileDecoding>> decodes_;
  // Rebuilt for each library call, entry k of each list belonging to the same stream; kept as
  // members so their storage is reused.
  std::vector<QVHandle> handles_;
  std::vector<const int16_t*> inputs_;
  std::vector<uint8_t*> outputs_;
  std::vector<size_t> members_;
  std::vector<const void*> coded_;
  std::vector<void*> pcm_;
};

SharedCoder::SharedCoder(unsigned threads) {
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    threads_.emplace_back([this] { Worker(*this).Run(); });
  }
}

SharedCoder::~SharedCoder() {
  {
    // Setting the flag under the mutex keeps a worker that has just tested its wait condition from
    // missing the notification.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void SharedCoder::WaitForRoom() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With 2 threads the bound is 2 * (16 + 4) = 40, so 39 files or fewer let the caller through. No
  // place is reserved: several callers may pass on the same one.
  finished_.wait(lock,
                 [this] { return files_ < threads_.size() * (kMaxStreamsPerThread + kWaiting); });
}

CodingResult SharedCoder::Encode(const EncodeSettings& settings, CodingObserver& observer) {
  Job job;
  job.encode = &settings;
  job.observer = &observer;
  return Run(job);
}

CodingResult SharedCoder::Decode(const DecodeSettings& settings, CodingObserver& observer) {
  // Concealment runs frame by frame on one stream.
  if (!settings.lostFrames.empty() || !settings.lostFiles.empty()) {
    // Runs on the calling thread and is not counted in files_.
    return DecodeFile(settings, observer);
  }
  Job job;
  job.decode = &settings;
  job.observer = &observer;
  return Run(job);
}

CodingResult SharedCoder::Run(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back(&job);
  ++files_;
  queued_.notify_one();
  finished_.wait(lock, [&job] { return job.done; });
  if (job.error) std::rethrow_exception(job.error);
  return job.result;
}

bool SharedCoder::Take(bool idle, size_t room, std::vector<Job*>& taken) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return false;  // stopping, nothing left
  } else if (idle_ > 0) {
    return true;  // a thread with no files takes the new ones
  }
  for (; room > 0 && !queue_.empty(); --room) {
    taken.push_back(queue_.front());
    queue_.pop_front();
  }
  return true;
}

void SharedCoder::Finish(Job& job) {
  {
    // Once this lock is released the caller may return and its job is gone, so job must not be
    // touched after this block.
    const std::lock_guard<std::mutex> lock(mutex_);
    job.done = true;
    --files_;
  }
  // Callers in Run and in WaitForRoom share this condition, so waking just one could wake the
  // wrong one.
  finished_.notify_all();
}

void SharedCoder::Fail(Job& job, std::exception_ptr error) {
  // Written without the lock, which works because the caller reads it only after seeing done under
  // the mutex.
  job.error = std::move(error);
  Finish(job);
}

}  // namespace quorvel::tool
