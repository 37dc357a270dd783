// Outputs that appear whole or not at all, and devices and pipes that are
// written as the data comes.
#include "convert/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "convert/tool_error.h"
#include "tests/tool/tool_test_files.h"

namespace quorvel::tool {
namespace {

using testing::ReadText;
using testing::ScratchDir;
using testing::WriteText;

void WriteString(OutputFile& file, const std::string& text) {
  file.Write(text.data(), text.size());
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(OutputFile, AppearsOnlyAtCommitAndWhole) {
  ScratchDir dir;
  const std::string target = dir / "out.qvl";
  OutputFile file(target);
  WriteString(file, "first ");
  WriteString(file, "second");
  // Meanwhile the bytes are in a hidden file beside the target.
  ASSERT_EQ(dir.List().size(), 1u);
  EXPECT_EQ(dir.List()[0].rfind(".out.qvl.", 0), 0u) << dir.List()[0];
  EXPECT_EQ(file.temporaryPath(), dir / dir.List()[0]);
  EXPECT_FALSE(testing::Exists(target));

  file.Commit();
  EXPECT_EQ(ReadText(target), "first second");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.qvl"});
}

TEST(OutputFile, WithoutCommitLeavesNothing) {
  ScratchDir dir;
  {
    OutputFile file(dir / "out.wav");
    WriteString(file, std::string(200000, 'x'));  // past the buffer: bytes on disk
  }
  EXPECT_TRUE(dir.List().empty());
}

TEST(OutputFile, AnEarlierFileStaysUntilCommitReplacesIt) {
  ScratchDir dir;
  const std::string target = dir / "out.qvl";
  WriteText(target, "earlier");
  {
    OutputFile failed(target);
    WriteString(failed, "half");
  }
  EXPECT_EQ(ReadText(target), "earlier");
  OutputFile file(target);
  WriteString(file, "new");
  file.Commit();
  EXPECT_EQ(ReadText(target), "new");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"out.qvl"});
}

TEST(OutputFile, KeepsTheModeOfAReplacedFileAndHonoursUmaskForANewOne) {
  ScratchDir dir;
  const std::string replaced = dir / "replaced";
  WriteText(replaced, "");
  ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
  OutputFile first(replaced);
  first.Commit();
  EXPECT_EQ(ModeOf(replaced), 0640u);

  const mode_t mask = umask(027);
  OutputFile second(dir / "new");
  second.Commit();
  umask(mask);
  EXPECT_EQ(ModeOf(dir / "new"), 0640u);
}

// Files made at once by many threads all get the umask: none reads it
// (reading it means setting it, and another thread can see the setting).
TEST(OutputFile, EveryThreadsNewFileHonoursTheUmask) {
  ScratchDir dir;
  const mode_t mask = umask(077);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&dir, t] {
      for (int f = 0; f < 40; ++f) {
        OutputFile file(dir / ("out" + std::to_string(t) + "-" + std::to_string(f)));
        file.Commit();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const mode_t after = umask(mask);
  EXPECT_EQ(after, 077u);
  ASSERT_EQ(dir.List().size(), 320u);
  for (const std::string& name : dir.List()) EXPECT_EQ(ModeOf(dir / name), 0600u) << name;
}

// The folder moved away while the file is written: the temporary file is
// removed from where the folder now is, or moved into place there.
TEST(OutputFile, AFolderMovedDuringTheRunKeepsNoTemporaryFile) {
  for (const bool commit : {false, true}) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir / "before").c_str(), 0755), 0);
    {
      OutputFile file(dir / "before/out.qvl");
      WriteString(file, "frames");
      ASSERT_EQ(rename((dir / "before").c_str(), (dir / "after").c_str()), 0);
      if (commit) file.Commit();
    }
    const std::vector<std::string> left = testing::Names(dir / "after");
    EXPECT_EQ(left, commit ? std::vector<std::string>{"out.qvl"} : std::vector<std::string>{})
        << "commit " << commit;
  }
}

TEST(OutputFile, ADanglingLinkStaysALinkAndWhatItNamesIsCreated) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/middle", (dir / "link.qvl").c_str()), 0);
  ASSERT_EQ(symlink("real.qvl", (dir / "sub/middle").c_str()), 0);  // relative to sub/
  OutputFile file(dir / "link.qvl");
  WriteString(file, "new");
  file.Commit();
  for (const char* link : {"link.qvl", "sub/middle"}) {
    struct stat status {};
    ASSERT_EQ(lstat((dir / link).c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
  }
  EXPECT_EQ(ReadText(dir / "sub/real.qvl"), "new");
}

TEST(OutputFile, ALoopOfLinksIsRefusedAndLeftAsItIs) {
  ScratchDir dir;
  ASSERT_EQ(symlink("b", (dir / "a").c_str()), 0);
  ASSERT_EQ(symlink("a", (dir / "b").c_str()), 0);
  try {
    OutputFile file(dir / "a");
    FAIL() << "opened";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.Message(),
              "quorvel: " + dir / "a" + ": cannot create: Too many levels of symbolic links");
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a", "b"}));
  struct stat status {};
  ASSERT_EQ(lstat((dir / "a").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// A hard link is a second name of the same file; the output is a new file
// under the name given, and the other name keeps what it held.
TEST(OutputFile, AHardLinkedNameGetsANewFileAndTheOtherNameKeepsTheOld) {
  ScratchDir dir;
  WriteText(dir / "out.qvl", "old");
  ASSERT_EQ(link((dir / "out.qvl").c_str(), (dir / "other.qvl").c_str()), 0);
  OutputFile file(dir / "out.qvl");
  WriteString(file, "new");
  file.Commit();
  EXPECT_EQ(ReadText(dir / "out.qvl"), "new");
  EXPECT_EQ(ReadText(dir / "other.qvl"), "old");
}

TEST(OutputFile, ASymbolicLinkStaysALinkAndItsTargetGetsTheBytes) {
  ScratchDir dir;
  WriteText(dir / "real.wav", "old");
  ASSERT_EQ(symlink("real.wav", (dir / "link.wav").c_str()), 0);
  OutputFile file(dir / "link.wav");
  WriteString(file, "new");
  file.Commit();
  struct stat status {};
  ASSERT_EQ(lstat((dir / "link.wav").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadText(dir / "real.wav"), "new");
}

TEST(OutputFile, RewritePatchesBytesAlreadyWritten) {
  ScratchDir dir;
  OutputFile file(dir / "out");
  ASSERT_TRUE(file.seekable());
  WriteString(file, "HEADER-body");
  file.Rewrite(0, "header", 6);
  WriteString(file, "-tail");
  file.Commit();
  EXPECT_EQ(ReadText(dir / "out"), "header-body-tail");
}

struct Unwritable {
  const char* name;
  friend void PrintTo(const Unwritable& row, std::ostream* os) { *os << row.name; }
  std::string path;  // "@" is the scratch folder
  std::string problem;
};

class OutputFileRefuses : public ::testing::TestWithParam<Unwritable> {};

TEST_P(OutputFileRefuses, WithAnOutputProblemNamingTheFile) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  std::string path = GetParam().path;
  if (path[0] == '@') path = dir.path() + path.substr(1);
  try {
    OutputFile file(path);
    WriteString(file, std::string(100, 'x'));
    file.Commit();
    FAIL() << "written";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.status(), ExitStatus::kOutput);
    EXPECT_EQ(error.Message(), "quorvel: " + path + ": " + GetParam().problem);
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"folder"});
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFileRefuses,
                         ::testing::Values(Unwritable{"MissingFolder", "@/missing/out.qvl",
                                                      "cannot create: No such file or directory"},
                                           Unwritable{"ADirectory", "@/folder", "is a directory"},
                                           Unwritable{"AFullDevice", "/dev/full",
                                                      "write failed: No space left on device"}),
                         [](const ::testing::TestParamInfo<Unwritable>& info) {
                           return info.param.name;
                         });

TEST(OutputFile, APipeGetsEachWriteAtOnce) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader wants the first 5 bytes before the writer commits; a
  // buffering writer would keep them back and this would never finish.
  std::promise<std::string> firstBytes;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char got[5];
    size_t have = 0;
    while (have < sizeof got) {
      const ssize_t n = read(fd, got + have, sizeof got - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    firstBytes.set_value(std::string(got, have));
    char rest[16];
    while (read(fd, rest, sizeof rest) > 0) {
    }
    close(fd);
  });
  {
    OutputFile file(fifo);
    EXPECT_FALSE(file.seekable());
    WriteString(file, "frame");
    std::future<std::string> arrived = firstBytes.get_future();
    ASSERT_EQ(arrived.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(arrived.get(), "frame");
    file.Commit();
  }
  reader.join();
  EXPECT_EQ(dir.List(), std::vector<std::string>{"fifo"});
}

// A signal at each moment where a temporary file exists, or no longer
// exists, but the list of files to remove on a signal does not yet say so.
// The hook sends the signal then, to the process as kill does; a stranger
// may first make a file of the name just freed, as another program could.
struct StopMoment {
  const char* name;
  friend void PrintTo(const StopMoment& row, std::ostream* os) { *os << row.name; }
  TemporaryEvent event;
  int outputs;    // open at once; the signal comes at the last one's event
  bool stranger;  // someone else's file appears under the temporary name
  int signalNumber;
  std::vector<std::string> left;  // besides the stranger's file
};

constexpr char kStrangersBytes[] = "someone else's";
const StopMoment* gStop = nullptr;
int gEvents = 0;

void SignalAtTheMoment(TemporaryEvent event, const std::string& path) {
  if (event != gStop->event || ++gEvents < gStop->outputs) return;
  if (gStop->stranger) WriteText(path, kStrangersBytes);
  kill(getpid(), gStop->signalNumber);
}

// Runs in the death test's child, which the signal ends.
[[noreturn]] void WriteUntilStopped(const ScratchDir& dir) {
  InstallOutputCleanup();
  SetTemporaryFileHookForTesting(SignalAtTheMoment);
  std::vector<std::unique_ptr<OutputFile>> files;
  for (int i = 0; i < gStop->outputs; ++i) {
    files.push_back(std::make_unique<OutputFile>(dir / ("out" + std::to_string(i) + ".qvl")));
  }
  if (gStop->event == TemporaryEvent::kRemoved) files.back().reset();
  if (gStop->event == TemporaryEvent::kMovedIntoPlace) files.back()->Commit();
  for (;;) pause();
}

class StoppedBySignalDeathTest : public ::testing::TestWithParam<StopMoment> {};

TEST_P(StoppedBySignalDeathTest, LeavesNoTemporaryFileAndRemovesNothingElse) {
  ScratchDir dir;
  gStop = &GetParam();
  EXPECT_EXIT(WriteUntilStopped(dir), ::testing::KilledBySignal(GetParam().signalNumber), "");
  std::vector<std::string> left;
  int strangers = 0;
  for (const std::string& name : dir.List()) {
    if (name[0] == '.' && ReadText(dir / name) == kStrangersBytes) {
      ++strangers;
    } else {
      left.push_back(name);
    }
  }
  EXPECT_EQ(left, GetParam().left);
  EXPECT_EQ(strangers, GetParam().stranger ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StoppedBySignalDeathTest,
    ::testing::Values(
        StopMoment{"Created", TemporaryEvent::kCreated, 1, false, SIGINT, {}},
        // Outputs at once in the batch form: up to 16 per worker.
        StopMoment{"ManyCreated", TemporaryEvent::kCreated, 300, false, SIGTERM, {}},
        StopMoment{"Removed", TemporaryEvent::kRemoved, 1, true, SIGHUP, {}},
        StopMoment{
            "MovedIntoPlace", TemporaryEvent::kMovedIntoPlace, 1, true, SIGTERM, {"out0.qvl"}}),
    [](const ::testing::TestParamInfo<StopMoment>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::tool
