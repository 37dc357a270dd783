// The Python module quorvel._quorvel: numpy arrays and bytes in and out of
// the codec streams, argument checks that raise Python exceptions, and the
// codec work done with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "api/quorvel.h"
#include "python/src/codec_streams.h"
#include "python/src/file_coding.h"

namespace py = pybind11;

namespace quorvel::python {
namespace {

// The last id, itself included, that Properties asks the library for; a property with a higher id
// would not show in the dict.
constexpr uint16_t kLastPropertyId = QV_PROPERTY_FRAME_BITS;

// The name as the type object holds it, so that a rate of 8000.0 is reported as "rate must be an
// int, not float".
std::string TypeName(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// Joins the rates for CheckRate's message: nothing before the first, " or " before the last and ",
// " before the others, so that 1, 2, 3 would read "1, 2 or 3". The last is found by its value, so
// the rates must differ from each other.
std::string RatesText() {
  std::string text;
  for (uint32_t rate : kInputRates) {
    text += (text.empty() ? "" : rate == kInputRates.back() ? " or " : ", ") + std::to_string(rate);
  }
  return text;
}

// An int argument (anything with __index__, but not a float), as an int;
// TypeError for anything else.
py::int_ IntArgument(py::handle object, const char* name) {
  // A float has no __index__, so 8000.0 is refused here, while a numpy integer passes.
  if (!PyIndex_Check(object.ptr())) {
    throw py::type_error(std::string(name) + " must be an int, not " + TypeName(object));
  }
  PyObject* index = PyNumber_Index(object.ptr());
  // The object's own __index__ may raise; that exception goes on to the caller unchanged.
  if (index == nullptr) throw py::error_already_set();
  // PyNumber_Index returns a new reference, which the int_ takes over; borrowing it instead would
  // leak it.
  return py::reinterpret_steal<py::int_>(index);
}

// The int's value when it lies in 0..max.
std::optional<unsigned long long> ValueUpTo(const py::int_& value, unsigned long long max) {
  int overflow = 0;
  // An int too large for long long sets `overflow` and leaves no Python exception pending, so the
  // caller is free to raise its own.
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // The sign is tested before the cast, which would turn -1 into the largest unsigned value. Since
  // the int is read as a long long, nothing above that type's maximum passes, even when `max` is
  // larger.
  if (overflow != 0 || number < 0 || static_cast<unsigned long long>(number) > max) {
    return std::nullopt;
  }
  return static_cast<unsigned long long>(number);
}

// Returns a rate that the encoder streams take. TypeError when the object is no int, ValueError
// when it is an int but not one of kInputRates.
uint32_t CheckRate(py::handle object) {
  const py::int_ rate = IntArgument(object, "rate");
  const auto value = ValueUpTo(rate, UINT32_MAX);
  // The range comes first, because the cast keeps only the low 32 bits: 4294975296, which is 2^32
  // + 8000, would otherwise pass as 8000.
  if (!value || !IsInputRate(static_cast<uint32_t>(*value))) {
    throw py::value_error("rate must be " + RatesText() + " Hz, not " +
                          py::repr(rate).cast<std::string>());
  }
  return static_cast<uint32_t>(*value);
}

// The upper limit keeps frames * QV_FRAME_PCM_BYTES within size_t, so that a size worked out from
// the count cannot wrap round to a small one. Zero is allowed.
size_t CheckFrameCount(py::handle object) {
  const py::int_ frames = IntArgument(object, "frames");
  const auto value = ValueUpTo(frames, SIZE_MAX / QV_FRAME_PCM_BYTES);
  if (!value) {
    throw py::value_error("frames must be 0 or more, and not " +
                          py::repr(frames).cast<std::string>());
  }
  return static_cast<size_t>(*value);
}

// A 1-D array of samples, contiguous and in the machine's byte order
// (copied only when the caller's array is not).
struct Samples {
  // Recorded beside the array because py::array does not carry its element type in C++;
  // EncodeSamples picks the overload from it without asking Python.
  enum class Type { kInt16, kFloat32, kFloat64 };
  py::array array;
  Type type;
  size_t count() const { return static_cast<size_t>(array.size()); }
};

// The constructor, unlike array_t::ensure, keeps numpy's error when the
// copy cannot be made (MemoryError for an array too large to copy) and
// raises it, where ensure would clear it and hand back a null array.
template <typename T>
py::array Contiguous(const py::array& array) {
  // c_style is what asks for contiguity: a slice such as samples[::2] is copied into a packed
  // array, whereas a packed array of type T in native byte order is used as it is.
  return py::array_t<T, py::array::c_style | py::array::forcecast>(array);
}

// Sorts the argument into one of the three sample types, or raises: TypeError for anything but an
// array, ValueError for a wrong shape or dtype. Lists are not converted, and a 2-D array is
// refused rather than flattened.
Samples CheckSamples(py::handle object) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error("samples must be a numpy.ndarray, not " + TypeName(object));
  }
  const auto array = py::reinterpret_borrow<py::array>(object);
  if (array.ndim() != 1) {
    throw py::value_error("samples must be a 1-D array, not one of shape " +
                          py::repr(array.attr("shape")).cast<std::string>());
  }
  const py::dtype dtype = array.dtype();
  // Kind and size are compared instead of the whole dtype, so an array in the other byte order is
  // accepted too, and Contiguous swaps it. uint16 has kind 'u' and float16 has size 2, so both
  // fall through to the error.
  if (dtype.kind() == 'i' && dtype.itemsize() == 2) {
    return {Contiguous<int16_t>(array), Samples::Type::kInt16};
  }
  if (dtype.kind() == 'f' && dtype.itemsize() == 4) {
    return {Contiguous<float>(array), Samples::Type::kFloat32};
  }
  if (dtype.kind() == 'f' && dtype.itemsize() == 8) {
    return {Contiguous<double>(array), Samples::Type::kFloat64};
  }
  throw py::value_error("samples must be int16, float32 or float64, not " +
                        dtype.attr("name").cast<std::string>());
}

// Encodes the samples into `frames`; returns the frames written. Called
// without the interpreter lock: the array is kept alive by `samples`.
size_t EncodeSamples(EncoderStream& stream, const Samples& samples, uint8_t* frames) {
  // Only the pointer and the size are read from the array. No py::array is copied here, since that
  // would change a reference count, which needs the interpreter lock.
  const void* data = samples.array.data();
  switch (samples.type) {
    case Samples::Type::kInt16:
      return stream.Encode(static_cast<const int16_t*>(data), samples.count(), frames);
    case Samples::Type::kFloat32:
      return stream.Encode(static_cast<const float*>(data), samples.count(), frames);
    case Samples::Type::kFloat64:
      return stream.Encode(static_cast<const double*>(data), samples.count(), frames);
  }
  // Not reached for the three enumerators. A new sample type needs its own case above, or its
  // samples would yield no frames.
  return 0;
}

// The bytes of a contiguous buffer (bytes, bytearray, memoryview, …), held
// so that nobody can resize or free them while the codec reads them.
class ByteView {
 public:
  explicit ByteView(py::handle object) {
    // Asked separately so that an object without a buffer gets a TypeError, and one whose buffer
    // is merely unsuitable the ValueError below.
    if (!PyObject_CheckBuffer(object.ptr())) {
      throw py::type_error("data must be bytes, bytearray or memoryview, not " + TypeName(object));
    }
    // PyBUF_SIMPLE requests one plain run of bytes, which a memoryview with a step, such as
    // view[::2], cannot give.
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
      // Python's own exception is dropped first, as the value_error takes its place.
      PyErr_Clear();
      throw py::value_error("data must be a contiguous buffer");
    }
  }
  // Runs only when the constructor succeeded, so each release matches one acquired buffer. It
  // needs the interpreter lock: declare a ByteView outside the scope that gives the lock up.
  ~ByteView() { PyBuffer_Release(&view_); }
  // A copy would release the same buffer a second time.
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;
  const uint8_t* data() const { return static_cast<const uint8_t*>(view_.buf); }
  // In bytes, whatever the items are: a buffer of ten float32 values has size 40.
  size_t size() const { return static_cast<size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// A bytes object of the given size with its contents not yet set. The caller must fill all of it
// before Python code sees it; failure to allocate raises Python's own error.
py::bytes NewBytes(size_t size) {
  PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (bytes == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(bytes);
}

// Python treats bytes as immutable, so writing here is allowed only while the object is fresh from
// NewBytes and not yet returned. For size 0 Python may hand out a shared object, into which
// nothing may be written.
uint8_t* BytesData(py::bytes& bytes) {
  return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr()));
}

// Takes an object's lock; waits for it, when another thread holds it,
// without the interpreter lock, which that thread needs to finish.
std::unique_lock<std::mutex> LockObject(std::mutex& mutex) {
  // Trying first spares the uncontended call from giving up the interpreter lock and taking it
  // back.
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    py::gil_scoped_release unlocked;
    // At the end of this block the interpreter lock is taken back with the mutex already held.
    // That cannot deadlock, because no thread blocks on the mutex while it holds the interpreter
    // lock.
    lock.lock();
  }
  return lock;
}

// One-shot encoding with a stream of its own, so no object lock is needed. Samples are checked
// before the rate, so when both are wrong the error is about the samples.
py::bytes Encode(py::handle samplesObject, py::handle rate) {
  const Samples samples = CheckSamples(samplesObject);
  EncoderStream stream(CheckRate(rate));
  // Room for the whole frames and the padded last one. At 8000 Hz a frame takes 160 samples, so
  // 400 samples give 2 whole frames and 80 samples over: 3 frames, 114 bytes.
  py::bytes out = NewBytes(stream.FramesWithFlushFor(samples.count()) * QV_FRAME_BYTES);
  uint8_t* frames = BytesData(out);
  {
    // The output object and its pointer are obtained before this line, since nothing in the scope
    // may call Python.
    py::gil_scoped_release unlocked;
    const size_t written = EncodeSamples(stream, samples, frames);
    // The padded frame goes directly behind the frames already written; after 2 of them that is
    // byte 76.
    stream.Flush(frames + written * QV_FRAME_BYTES);
  }
  return out;
}

// Decodes the whole frames of `data` with a fresh stream. Empty input gives an empty array.
py::array_t<int16_t> Decode(py::handle data, bool strict) {
  const ByteView view(data);
  const size_t frames = view.size() / QV_FRAME_BYTES;
  const size_t trailing = view.size() % QV_FRAME_BYTES;
  // For 100 bytes there are 2 whole frames (76 bytes) and 24 trailing bytes: strict raises with
  // both numbers, otherwise the 24 are dropped.
  if (strict && trailing != 0) {
    throw py::value_error(std::to_string(trailing) +
                          (trailing == 1 ? " trailing byte after " : " trailing bytes after ") +
                          std::to_string(frames) +
                          (frames == 1 ? " whole 38-byte frame" : " whole 38-byte frames") +
                          "; pass strict=False to drop them");
  }
  DecoderStream stream;
  py::array_t<int16_t> pcm(static_cast<py::ssize_t>(frames * QV_FRAME_SAMPLES));
  int16_t* out = pcm.mutable_data();
  {
    py::gil_scoped_release unlocked;
    // The length is that of the whole frames, not of the view, so trailing bytes do not reach the
    // stream.
    stream.Decode(view.data(), frames * QV_FRAME_BYTES, out);
  }
  return pcm;
}

// Runs the steps of Encode and Decode in one stretch without the interpreter lock. The output
// covers whole frames and so may outlast the input: 441 samples at 11025 Hz, 220 to a frame, make
// 3 frames and 480 samples.
py::array_t<int16_t> Roundtrip(py::handle samplesObject, py::handle rate) {
  const Samples samples = CheckSamples(samplesObject);
  EncoderStream encoder(CheckRate(rate));
  DecoderStream decoder;
  const size_t frames = encoder.FramesWithFlushFor(samples.count());
  // The coded frames stay inside this call, so they need no Python object.
  auto coded = std::make_unique<uint8_t[]>(frames * QV_FRAME_BYTES);
  py::array_t<int16_t> pcm(static_cast<py::ssize_t>(frames * QV_FRAME_SAMPLES));
  int16_t* out = pcm.mutable_data();
  {
    py::gil_scoped_release unlocked;
    const size_t written = EncodeSamples(encoder, samples, coded.get());
    // The flushed frame must be in place before decoding starts, because the decoder is given all
    // `frames` frames.
    encoder.Flush(coded.get() + written * QV_FRAME_BYTES);
    decoder.Decode(coded.get(), frames * QV_FRAME_BYTES, out);
  }
  return pcm;
}

// Turns one raw value into a Python object that owns its own copy, as Properties requires. The id
// decides for texts, the size for everything else.
py::object PropertyValue(uint16_t id, const uint8_t* value, uint16_t size) {
  // Low byte first, read byte by byte, so neither the machine's byte order nor the alignment of
  // `value` matters: 0x40, 0x1F gives 0x1F40, which is 8000.
  auto u16 = [value](size_t at) { return value[at] | value[at + 1] << 8; };
  auto u32 = [value](size_t at) {
    // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(value[at]) | static_cast<uint32_t>(value[at + 1]) << 8 |
           static_cast<uint32_t>(value[at + 2]) << 16 | static_cast<uint32_t>(value[at + 3]) << 24;
  };
  // Tested before the size, because a text of 2, 4 or 10 bytes would otherwise be read as a number
  // or a format record.
  if (id == QV_PROPERTY_FLAVOR_NAME || id == QV_PROPERTY_FLAVOR_DESCRIPTION ||
      id == QV_PROPERTY_FLAVOR_LABEL) {
    // A text from a language library need not be UTF-8; a byte that is
    // not becomes U+FFFD rather than an error.
    const auto* text = reinterpret_cast<const char*>(value);
    PyObject* str =
        PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strnlen(text, size)), "replace");
    if (str == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(str);
  }
  switch (size) {
    case 2:
      return py::int_(u16(0));
    case 4:
      return py::int_(u32(0));
    case 10:  // a format record: tag, then sample rate, bits per sample, channels
      return py::make_tuple(u16(0), u32(2), u16(6), u16(8));
    default:
      // A value of any other size is still reported, as raw bytes.
      return py::bytes(reinterpret_cast<const char*>(value), size);
  }
}

py::dict Properties() {
  // The library hands out each value in one buffer for the whole process,
  // freed by the next query; the interpreter lock keeps Python threads from
  // querying at once, and each value is copied before the next query.
  py::dict properties;
  for (uint16_t id = 0; id <= kLastPropertyId; ++id) {
    uint16_t size = 0;
    const void* value = QVGetFlavorProperty(nullptr, 0, id, &size);
    // An id without a value is skipped rather than stored as None.
    if (value == nullptr || size == 0) continue;
    properties[py::int_(id)] = PropertyValue(id, static_cast<const uint8_t*>(value), size);
  }
  return properties;
}

// A stream that Python threads may share: one call at a time, and gone
// for good after Close(). `kind` names it in messages ("encoder").
template <typename Stream>
class SharedStream {
 public:
  // `kind` is kept as a pointer, not copied, so it must outlive the object; Encoder and Decoder
  // pass string literals.
  SharedStream(std::unique_ptr<Stream> stream, const char* kind)
      : stream_(std::move(stream)), kind_(kind) {}

  // Runs work(stream) under the stream's lock; ValueError once closed.
  template <typename Work>
  auto With(Work work) {
    // Taken before stream_ is tested, so that Close() on another thread cannot free the stream
    // between the test and the work. The mutex is not recursive: work must not call With, Pending
    // or Close on the same object.
    const auto lock = LockObject(mutex_);
    if (!stream_) throw py::value_error(std::string("the ") + kind_ + " is closed");
    // The result is returned by value and made before the lock is let go, so it must not point
    // into the stream.
    return work(*stream_);
  }

  size_t Pending() {
    return With([](Stream& stream) { return stream.pending(); });
  }

  // Waits for a call in progress to finish, then frees the stream. A second Close resets a pointer
  // that is already null, which does nothing.
  void Close() {
    const auto lock = LockObject(mutex_);
    stream_.reset();
  }

  // Takes no object lock and so does not wait for a running call. It relies on the interpreter
  // lock, which Close() holds again by the time it resets stream_.
  bool closed() const { return !stream_; }
  const char* kind() const { return kind_; }

 private:
  std::mutex mutex_;
  std::unique_ptr<Stream> stream_;
  const char* kind_;
};

// The streaming counterpart of the function encode: the unfinished frame stays in the stream
// between calls instead of being flushed at the end of each.
class Encoder : public SharedStream<EncoderStream> {
 public:
  explicit Encoder(py::handle rate)
      : SharedStream(std::make_unique<EncoderStream>(CheckRate(rate)), "encoder") {
    // Both numbers are copied out once, so that the rate and samples_per_frame properties need no
    // lock and still answer after close().
    With([this](EncoderStream& stream) {
      rate_ = stream.rate();
      samplesPerFrame_ = stream.frameInput();
    });
  }

  py::bytes Encode(py::handle samplesObject) {
    // The argument is checked before the lock is taken: a wrong one raises without waiting, and on
    // a closed encoder too.
    const Samples samples = CheckSamples(samplesObject);
    return With([&](EncoderStream& stream) {
      // Sized under the object's lock, because the count depends on the samples already held,
      // which another thread's call could change. At 8000 Hz, 100 held and 250 new samples
      // complete 2 frames and leave 30.
      py::bytes out = NewBytes(stream.FramesFor(samples.count()) * QV_FRAME_BYTES);
      uint8_t* frames = BytesData(out);
      {
        py::gil_scoped_release unlocked;
        EncodeSamples(stream, samples, frames);
      }
      return out;
    });
  }

  py::bytes Flush() {
    return With([](EncoderStream& stream) {
      // With nothing held there is no frame to code and the result is empty, so calling flush()
      // twice adds no frame of silence.
      py::bytes out = NewBytes(stream.pending() == 0 ? 0 : QV_FRAME_BYTES);
      uint8_t* frame = BytesData(out);
      {
        py::gil_scoped_release unlocked;
        stream.Flush(frame);
      }
      return out;
    });
  }

  uint32_t rate() const { return rate_; }
  uint32_t samplesPerFrame() const { return samplesPerFrame_; }

 private:
  uint32_t rate_ = 0;
  uint32_t samplesPerFrame_ = 0;
};

// Holds the bytes of an unfinished frame between calls, so a chunk may end anywhere; unlike the
// function decode, it does not treat leftover bytes as an error.
class Decoder : public SharedStream<DecoderStream> {
 public:
  Decoder() : SharedStream(std::make_unique<DecoderStream>(), "decoder") {}

  py::array_t<int16_t> Decode(py::handle data) {
    // Declared outside the work, so the buffer is held until decoding is over and released with
    // the interpreter lock held.
    const ByteView view(data);
    return With([&](DecoderStream& stream) {
      py::array_t<int16_t> pcm(
          static_cast<py::ssize_t>(stream.FramesFor(view.size()) * QV_FRAME_SAMPLES));
      int16_t* out = pcm.mutable_data();
      {
        py::gil_scoped_release unlocked;
        stream.Decode(view.data(), view.size(), out);
      }
      return pcm;
    });
  }

  py::array_t<int16_t> Conceal(py::handle framesObject) {
    const size_t frames = CheckFrameCount(framesObject);
    return With([&](DecoderStream& stream) {
      // Tested under the same lock as the concealment, so that no other thread can add part of a
      // frame in between.
      if (stream.pending() != 0) {
        throw py::value_error("a lost frame cannot follow " + std::to_string(stream.pending()) +
                              " bytes of an unfinished frame");
      }
      py::array_t<int16_t> pcm(static_cast<py::ssize_t>(frames * QV_FRAME_SAMPLES));
      int16_t* out = pcm.mutable_data();
      {
        py::gil_scoped_release unlocked;
        stream.Conceal(frames, out);
      }
      return pcm;
    });
  }
};

// The members that Encoder and Decoder share: close(), pending, closed
// and the context manager. `held` names what pending counts ("samples").
template <typename Class>
void BindLifeCycle(py::class_<Class>& cls, const std::string& kind, const std::string& held) {
  // Close, Pending and closed are inherited from SharedStream, which is not registered with
  // Python; pybind11 casts the member pointers to Class. It also copies the docstrings, so the
  // temporary strings may end with the statement.
  cls.def("close", &Class::Close,
          ("close() -> None\n\nRelease the " + kind + "; held " + held +
           " are dropped. Closing twice is harmless.")
              .c_str())
      .def_property_readonly("pending", &Class::Pending,
                             (static_cast<char>(std::toupper(held[0])) + held.substr(1) +
                              " of the unfinished frame held since the last call.")
                                 .c_str())
      .def_property_readonly("closed", &Class::closed, "True after close().")
      .def(
          "__enter__",
          [](py::object self) {
            // `self` arrives as a Python object so that the with statement gets the very same
            // object back; the C++ class cannot be copied.
            self.cast<Class&>().Pending();  // ValueError when closed, as a file's
            return self;
          },
          ("Return the " + kind + " itself.").c_str())
      .def(
          "__exit__", [](Class& self, py::args) { self.Close(); },
          ("Close the " + kind + ".").c_str());
}

}  // namespace
}  // namespace quorvel::python

PYBIND11_MODULE(_quorvel, m) {
  using namespace quorvel::python;
  using py::arg;

  m.doc() = "The compiled part of the quorvel package; import quorvel instead.";
  // The arguments are checked here, with messages of our own, so the
  // generated signatures would only say "handle": each docstring starts
  // with the signature instead (quorvel/__init__.pyi has the types).
  py::options options;
  // In force for as long as `options` lives, which is to the end of this function, so it covers
  // the functions that BindFileCoding adds too.
  options.disable_function_signatures();

  m.attr("FRAME_BYTES") = QV_FRAME_BYTES;
  m.attr("FRAME_SAMPLES") = QV_FRAME_SAMPLES;
  m.attr("SAMPLE_RATE") = 8000;
  py::tuple rates(kInputRates.size());
  for (size_t i = 0; i < kInputRates.size(); ++i) rates[i] = kInputRates[i];
  m.attr("RATES") = rates;
  m.attr("__version__") = QUORVEL_VERSION;
  BindFileCoding(m);

  // The parameters are plain handles, so pybind11 converts nothing and CheckSamples and CheckRate
  // see what the caller passed.
  m.def("encode", &Encode, arg("samples"), arg("rate") = 8000,
        R"(encode(samples, rate=8000) -> bytes

Encode a whole signal into coded frames.

samples: 1-D numpy array of int16 PCM, or of float32 or float64 on a full
    scale of 1.0 (rounded to 16 bits, halves to even, and clipped, as the
    quorvel tool converts float audio; NaN becomes 0).
rate: the samples' rate in Hz, one of RATES. Input at 11025, 22050 or
    44100 Hz is converted to the codec's 8000 Hz by the encoder itself.

Returns the coded stream: FRAME_BYTES bytes per frame of 20 ms; the last
partial frame is padded with silence. Raises TypeError when samples is not
a numpy array, ValueError for another shape, dtype or rate.)");

  m.def("decode", &Decode, arg("data"), py::kw_only(), arg("strict") = true,
        R"(decode(data, *, strict=True) -> numpy.ndarray[int16]

Decode a coded stream into 16-bit PCM at 8000 Hz.

data: bytes, bytearray, memoryview or another contiguous buffer holding
    whole FRAME_BYTES-byte frames.
strict: when true (the default), bytes after the last whole frame raise
    ValueError, which says how many there are; when false they are dropped.

Returns a 1-D int16 array of FRAME_SAMPLES samples per frame. Raises
TypeError when data is not a buffer.)");

  m.def("roundtrip", &Roundtrip, arg("samples"), arg("rate") = 8000,
        R"(roundtrip(samples, rate=8000) -> numpy.ndarray[int16]

Encode and decode in one call: the speech as a listener would hear it.

Takes what encode() takes and returns what decode() returns for its
output: int16 samples at 8000 Hz, FRAME_SAMPLES per frame, whatever the
input rate.)");

  m.def("properties", &Properties,
        R"(properties() -> dict

The codec's flavor properties, as the library reports them.

Returns a dict from property id to value: the texts (0 name, 4 description,
7 label) as str, the format records (2, 3) as tuples (tag, sample rate,
bits per sample, channels), the other values as int. Ids without a value
are left out.)");

  py::class_<Encoder> encoder(m, "Encoder", R"(A streaming encoder.

Encoder(rate=8000) takes samples at rate Hz (one of RATES) in chunks of any
length. encode() returns the frames that each chunk completes and keeps the
samples of an unfinished frame; flush() codes those, padded with silence.
The chunks' frames joined with flush()'s equal encode() of the whole
signal. An Encoder is a context manager that closes it; a closed encoder
raises ValueError. One encoder may be used from several threads, one call
at a time.)");
  // The constructor also takes a handle, so a wrong rate gets CheckRate's message and not
  // pybind11's list of accepted signatures.
  encoder
      .def(py::init<py::handle>(), arg("rate") = 8000,
           "__init__(rate=8000)\n\nAn encoder for input at rate Hz, one of RATES.")
      .def("encode", &Encoder::Encode, arg("samples"),
           R"(encode(samples) -> bytes

Append samples (as quorvel.encode() takes them) and return the frames they
complete.)")
      .def("flush", &Encoder::Flush,
           R"(flush() -> bytes

Code the unfinished frame, padded with silence, and return it (b"" when
none).

The encoder goes on: the next sample starts a new frame.)")
      .def_property_readonly("rate", &Encoder::rate, "The input rate in Hz.")
      .def_property_readonly("samples_per_frame", &Encoder::samplesPerFrame,
                             "Input samples per coded frame: 160, 220, 440 or 880.");
  BindLifeCycle(encoder, "encoder", "samples");

  py::class_<Decoder> decoder(m, "Decoder", R"(A streaming decoder.

Decoder() takes coded bytes in chunks of any length. decode() returns the
samples of the frames that each chunk completes and keeps the bytes of an
unfinished frame for the next call. A Decoder is a context manager that
closes it; a closed decoder raises ValueError. One decoder may be used from
several threads, one call at a time.)");
  decoder.def(py::init<>(), "__init__()\n\nA decoder at the start of a stream.")
      .def("decode", &Decoder::Decode, arg("data"),
           R"(decode(data) -> numpy.ndarray[int16]

Append coded bytes and return the samples (int16, 8000 Hz) of the frames
they complete.)")
      .def("conceal", &Decoder::Conceal, arg("frames") = 1,
           R"(conceal(frames=1) -> numpy.ndarray[int16]

Stand in for lost frames: return frames × FRAME_SAMPLES samples that carry
the speech on from its last pitch cycle, fading to silence within 30 ms
over consecutive losses, and move the decoder on as decoded frames would,
so that it falls back into step with the encoder a few frames after frames
arrive again. Call it in each lost frame's place, between whole frames:
with bytes of an unfinished frame pending it raises ValueError.)");
  BindLifeCycle(decoder, "decoder", "bytes");
}
