#include "python/src/file_coding.h"

#include <pthread.h>
#include <pybind11/stl.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "convert/audio_input.h"
#include "convert/file_coding.h"
#include "convert/shared_coding.h"
#include "convert/tool_error.h"

namespace py = pybind11;

namespace quorvel::python {
namespace {

// The warnings of one run, in the order the tool prints them.
class CollectedWarnings : public tool::CodingObserver {
 public:
  void Warned(const std::string& /*file*/, const std::string& text) override {
    texts.push_back(text);
  }
  std::vector<std::string> texts;
};

// (seconds of audio, frames, warnings): what the wrapper reports.
using Outcome = std::tuple<double, uint64_t, std::vector<std::string>>;

// The kind of failure, as the wrapper's exception names it.
const char* KindOf(tool::ExitStatus status) {
  switch (status) {
    case tool::ExitStatus::kUsage:
      return "refused";
    case tool::ExitStatus::kInput:
      return "input";
    case tool::ExitStatus::kOutput:
      return "output";
    default:
      return "codec";
  }
}

// Runs `code` without the interpreter lock; a ToolError is raised as
// _FileFailure(kind, file, message), the message being the tool's line.
template <typename Code>
Outcome Run(const py::object& failure, Code code) {
  CollectedWarnings warnings;
  tool::CodingResult result;
  try {
    const py::gil_scoped_release released;
    result = code(warnings);
  } catch (const tool::ToolError& error) {
    PyErr_SetObject(
        failure.ptr(),
        py::make_tuple(KindOf(error.status()), py::bytes(error.file()), error.Message()).ptr());
    throw py::error_already_set();
  }
  return {result.seconds, result.frames, std::move(warnings.texts)};
}

// The process's shared coder, made on first use with the threads its first
// caller asks for. It lives as long as the process: its threads wait for
// files until the process ends. A child made by fork has none of its
// threads, so it makes its own.
std::mutex sharedMutex;
tool::SharedCoder* shared = nullptr;

tool::SharedCoder& Shared(unsigned threads) {
  static const bool forgetOnFork = pthread_atfork(nullptr, nullptr, [] { shared = nullptr; }) == 0;
  (void)forgetOnFork;
  const std::lock_guard<std::mutex> lock(sharedMutex);
  if (shared == nullptr) shared = new tool::SharedCoder(threads);
  return *shared;
}

}  // namespace

void BindFileCoding(py::module_& m) {
  const py::object failure = py::reinterpret_steal<py::object>(
      PyErr_NewException("quorvel._quorvel._FileFailure", PyExc_Exception, nullptr));
  if (!failure) throw py::error_already_set();
  m.attr("_FileFailure") = failure;
  m.attr("_RAW_RATES") = py::make_tuple(tool::kMinRawRate, tool::kMaxRawRate);

  // Paths arrive as the bytes os.fsencode makes of them, checked by the
  // wrapper; rawRate 0 lets the input say. With `shared` threads (not 0)
  // the file goes to the process's shared coder, side by side with the
  // files other threads give it.
  m.def("_encode_file",
        [failure](const py::bytes& src, const py::bytes& dst, uint32_t rawRate, unsigned shared) {
          const tool::EncodeSettings settings{src, dst, rawRate, false};
          return Run(failure, [&](tool::CodingObserver& observer) {
            return shared != 0 ? Shared(shared).Encode(settings, observer)
                               : tool::EncodeFile(settings, observer);
          });
        });
  m.def("_decode_file", [failure](const py::bytes& src, const py::bytes& dst, unsigned shared) {
    const tool::DecodeSettings settings{src, dst, false, {}, {}};
    return Run(failure, [&](tool::CodingObserver& observer) {
      return shared != 0 ? Shared(shared).Decode(settings, observer)
                         : tool::DecodeFile(settings, observer);
    });
  });
  // Returns once a file given to the shared coder now would start at once.
  m.def("_wait_for_shared_room", [](unsigned threads) {
    tool::SharedCoder& coder = Shared(threads);
    const py::gil_scoped_release released;
    coder.WaitForRoom();
  });
}

}  // namespace quorvel::python
