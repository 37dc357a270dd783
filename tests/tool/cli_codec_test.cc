// The built tool end to end on speech: encoding and decoding at every input
// rate the encoder takes and at rates it does not, every input format,
// the padding of a last partial frame, trailing bytes, roundtrip, info.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "quorvel.h"
#include "tests/tool/cli_fixture.h"

namespace quorvel::tool::testing {
namespace {

// Runs the tool on speech clips and checks the files, messages and figures it produces. Most tests
// are parameterised: a row struct such as Rate, Format or Mistake supplies the input and the
// expectation, and a TEST_P builds shell commands from it. The reference is usually a second run
// of the tool by a plainer route, compared byte for byte or sample by sample; CodecRateOption
// instead calls the library directly. The tests on CliTest itself cover roundtrip, concealment,
// info and help.
constexpr size_t kFrameBytes = 38;
constexpr size_t kFrameSamples = 160;

// The two flags are separate because --codec-rate does not rule out a conversion by the tool: at
// 16000 Hz it still converts, and at 8000 Hz it does not convert even without the option.
struct Rate {
  int rate;
  bool codecRate;  // --codec-rate: the encoder's own converters
  // Input samples per coded frame: the encoder's own count with
  // --codec-rate; 160 otherwise, the tool converting to 8000 Hz first.
  size_t samplesPerFrame;
  bool converted;  // by the tool, to 8000 Hz
};

// Splits at newlines and drops them. A final newline adds no empty line, while empty lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // Without a further newline, end is npos and the length is huge; substr cuts it to what is
    // left, and the next line ends the loop.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The dB figure of roundtrip's "segmental SNR:" line, or NaN.
double SnrFigure(const std::string& figures) {
  for (const std::string& line : Lines(figures)) {
    double db = 0.0;
    // The count is 1 only when a number follows the label, so the line saying "not measured" is
    // passed over.
    if (std::sscanf(line.c_str(), "segmental SNR:  %lf dB", &db) == 1) return db;
  }
  // NaN compares false with everything, so a missing figure fails the EXPECT_GT of the caller.
  return std::nan("");
}

class EncodeDecodeAtRate : public CliTest, public ::testing::WithParamInterface<Rate> {};

// Encodes and decodes one clip, then checks in turn the number of frames, the decoded format, the
// duration, the level and the figure roundtrip prints for the same input.
TEST_P(EncodeDecodeAtRate, KeepsTheLengthAndTheLevelOfTheSpeech) {
  const Rate& row = GetParam();
  const std::string in = "speech_" + std::to_string(row.rate) + ".wav";
  // The 8000 and 44100 Hz clips are used as they are; the other rates are made from the 44100 Hz
  // one.
  if (row.rate != 8000 && row.rate != 44100)
    MakeWithSox("speech_44100.wav -r " + std::to_string(row.rate) + " " + in);
  const Audio input = ReadAudio(Path(in));
  ASSERT_EQ(input.rate, row.rate);

  // The option carries its own spaces on both sides because the commands below join it directly to
  // the file name.
  const std::string option = row.codecRate ? " --codec-rate " : " ";
  Succeed("\"$QUORVEL\" encode" + option + in + " out.qvl");
  // Samples reaching the codec: as they are, or converted to 8000 Hz.
  const double codecSamples = row.converted
                                  ? static_cast<double>(input.samples.size()) * 8000.0 / row.rate
                                  : static_cast<double>(input.samples.size());
  const size_t frames = Bytes("out.qvl").size() / kFrameBytes;
  EXPECT_EQ(Bytes("out.qvl").size() % kFrameBytes, 0u);
  // Every input sample is in a frame, the last one padded; the conversion
  // may round the length by a sample.
  EXPECT_GE(static_cast<double>(frames * row.samplesPerFrame), codecSamples - 1.0);
  // Together with the check above this allows no frame too many. With 410 frames of 160 samples,
  // codecSamples has to lie above 65439 and at or below 65601.
  EXPECT_LT(static_cast<double>((frames - 1) * row.samplesPerFrame), codecSamples + 1.0);

  Succeed("\"$QUORVEL\" decode out.qvl out.wav");
  const Audio decoded = ReadAudio(Path("out.wav"));
  EXPECT_EQ(decoded.rate, 8000);
  EXPECT_EQ(decoded.channels, 1);
  EXPECT_EQ(decoded.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(decoded.samples.size(), frames * kFrameSamples);
  // Without --codec-rate the decoded speech lasts as long as the input,
  // within the padding of the last frame.
  const double stretch = static_cast<double>(decoded.samples.size()) / 8000.0 -
                         static_cast<double>(input.samples.size()) / row.rate;
  // A millisecond, 8 samples at 8000 Hz, leaves room for rounding in the conversion; beyond that
  // the decoded speech may not be shorter than the input.
  EXPECT_GE(stretch, -0.001);
  // 0.02 s is one frame of padding. With --codec-rate the bound would not hold: 220 samples at
  // 11025 Hz last 19.95 ms but decode to 160 samples lasting 20 ms, so the difference grows with
  // the length of the clip.
  if (!row.codecRate) {
    EXPECT_LT(stretch, 0.02);
  }
  // The decoder's output is 3/4 of the input amplitude: 2.5 dB down.
  EXPECT_NEAR(LevelDb(decoded.samples) - LevelDb(input.samples), 20.0 * std::log10(0.75), 1.0);

  const ShellResult figures = Succeed("\"$QUORVEL\" roundtrip" + option + in);
  // The decoded speech lines up with the codec's input when the codec
  // works at 8000 Hz; the encoder's own conversion makes it 8018 Hz.
  if (row.rate == 8000 || row.converted) {
    EXPECT_GT(SnrFigure(figures.out), 10.0) << figures.out;
  } else {
    // The figures follow from the frame sizes: 11025 * 160 / 220 = 8018.18, and 440 samples at
    // 22050 Hz or 880 at 44100 Hz give the same rate. 8018.18 / 8000 is 1.0023, hence 0.23 %.
    EXPECT_NE(
        figures.out.find("segmental SNR:  not measured (with --codec-rate the encoder takes " +
                         std::to_string(row.rate) +
                         " Hz at its own 8018.18 Hz, so the decoded speech is 0.23 % longer "
                         "than the input)\n"),
        std::string::npos)
        << figures.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EncodeDecodeAtRate,
    ::testing::Values(Rate{8000, false, 160, false}, Rate{11025, false, 160, true},
                      Rate{22050, false, 160, true}, Rate{44100, false, 160, true},
                      Rate{16000, false, 160, true}, Rate{48000, false, 160, true},
                      Rate{8000, true, 160, false}, Rate{11025, true, 220, false},
                      Rate{22050, true, 440, false}, Rate{44100, true, 880, false},
                      Rate{16000, true, 160, true}),
    [](const ::testing::TestParamInfo<Rate>& info) {
      // Some rates appear both with and without the option, and GoogleTest needs a unique name for
      // each case, so the option goes into the name.
      return "Hz" + std::to_string(info.param.rate) + (info.param.codecRate ? "CodecRate" : "");
    });

class CodecRateOption : public CliTest, public ::testing::WithParamInterface<uint32_t> {};

// Codes the same raw samples twice, once with the tool and once by calling the library frame by
// frame as a client would, and expects identical streams.
TEST_P(CodecRateOption, GivesExactlyTheLibrarysStream) {
  // Samples from the middle of the clip, converted by sox, as raw PCM.
  const uint32_t rate = GetParam();
  // Raw output has no header, so the rate has to reach the tool through --raw-rate.
  MakeWithSox("speech_44100.wav -r " + std::to_string(rate) + " -t raw in.s16");
  const std::vector<int16_t> samples = PcmSamples(Bytes("in.s16"));
  Succeed("\"$QUORVEL\" encode --codec-rate --raw-rate " + std::to_string(rate) +
          " in.s16 out.qvl");

  QVHandle encoder = nullptr;
  ASSERT_EQ(QVOpenCodec2(&encoder, 0), QV_OK);
  QVEncoderSetup setup{0, 0, {rate, 16, 1}};
  // The buffers below take their sizes from setup, which holds them only once this call has
  // succeeded. With inputSamplesPerFrame still 0 the loop would never advance.
  ASSERT_EQ(QVInitEncoder(encoder, &setup), QV_OK);
  std::vector<uint8_t> expected;
  std::vector<int16_t> frame(setup.inputSamplesPerFrame);
  std::vector<uint8_t> coded(setup.frameBytes);
  for (size_t at = 0; at < samples.size(); at += frame.size()) {
    // Clears what the previous round left in the buffer, so that a short last block is followed by
    // silence and not by old samples.
    std::fill(frame.begin(), frame.end(), int16_t{0});
    std::copy(samples.begin() + static_cast<long>(at),
              samples.begin() + static_cast<long>(std::min(samples.size(), at + frame.size())),
              frame.begin());
    ASSERT_EQ(QVEncode(encoder, frame.data(), coded.data()), QV_OK);
    expected.insert(expected.end(), coded.begin(), coded.end());
  }
  // The encoder is released before the handle it belongs to is closed.
  QVFreeEncoder(encoder);
  QVCloseCodec(encoder);
  EXPECT_EQ(Bytes("out.qvl"), expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, CodecRateOption, ::testing::Values(8000u, 11025u, 22050u, 44100u));

// One way to store a clip. The extension of the file, or -t in soxOptions, decides what sox
// writes, and PrintTo makes a failing case show its name.
struct Format {
  const char* name;
  friend void PrintTo(const Format& row, std::ostream* os) { *os << row.name; }
  int clipRate;      // which bundled clip it is made from
  std::string file;  // made with sox from the clip
  std::string soxOptions;
  std::string toolOptions;
};

class InputFormat : public CliTest, public ::testing::WithParamInterface<Format> {};

TEST_P(InputFormat, CodesExactlyLikeTheSixteenBitMonoClip) {
  // Each file holds the clip's samples exactly (copied channels mix back to
  // the same mono), so the coded bytes must not differ at all.
  const Format& row = GetParam();
  const std::string clip = "speech_" + std::to_string(row.clipRate) + ".wav";
  MakeWithSox(clip + " " + row.soxOptions + " " + row.file);
  // The reference is coded from the clip itself, at the clip's own rate, so the 44100 Hz rows also
  // pass through the tool's conversion to 8000 Hz.
  Succeed("\"$QUORVEL\" encode " + clip + " reference.qvl");
  Succeed("\"$QUORVEL\" encode " + row.toolOptions + " " + row.file + " out.qvl");
  EXPECT_EQ(Bytes("out.qvl"), Bytes("reference.qvl"));
}

// Wider formats cannot change the result: even a 32-bit float has a 24-bit significand and holds
// each 16-bit sample exactly. Only RawByRate needs a tool option, since neither the name
// speech.bin nor its contents give a format or rate.
INSTANTIATE_TEST_SUITE_P(
    Formats, InputFormat,
    ::testing::Values(
        Format{"Stereo", 8000, "stereo.wav", "-c 2", ""},
        Format{"FourChannels", 8000, "four.wav", "-c 4", ""},
        Format{"StereoAt44100", 44100, "stereo.wav", "-c 2", ""},
        Format{"Float32", 8000, "float.wav", "-e floating-point -b 32", ""},
        Format{"Float64", 8000, "double.wav", "-e floating-point -b 64", ""},
        Format{"StereoFloatAt44100", 44100, "sf.wav", "-c 2 -e floating-point -b 32", ""},
        Format{"Pcm24", 8000, "pcm24.wav", "-b 24", ""},
        Format{"Pcm32", 8000, "pcm32.wav", "-b 32", ""},
        Format{"Flac", 8000, "speech.flac", "", ""}, Format{"Aiff", 44100, "speech.aiff", "", ""},
        Format{"Au", 8000, "speech.au", "", ""}, Format{"RawByName", 8000, "speech.raw", "", ""},
        Format{"RawByRate", 44100, "speech.bin", "-t raw", "--raw-rate 44100"}),
    [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

// A number of input samples and the frames it has to fill, which is the quotient rounded up: 161
// samples at 8000 Hz need 2 frames of 160.
struct Tail {
  int rate;
  size_t samples;
  size_t frames;
};

class LastPartialFrame : public CliTest, public ::testing::WithParamInterface<Tail> {};

// Codes the same samples twice, once cut short and once with the zeros written out, and expects
// equal streams. Were the tool to drop the tail or fill it with anything but zeros, the two would
// differ.
TEST_P(LastPartialFrame, IsPaddedWithSilence) {
  const Tail& row = GetParam();
  const Audio clip = ReadAudio(Path("speech_" + std::to_string(row.rate) + ".wav"));
  // 880 is the encoder's own frame at 44100 Hz and holds only with --codec-rate, which the
  // commands below pass. Converted to 8000 Hz first, 880 samples would become about 159.6 and the
  // expected counts would no longer fit.
  const size_t perFrame = row.rate == 8000 ? 160 : 880;
  // From the middle of the clip, where there is speech to lose.
  std::vector<int16_t> head(clip.samples.begin() + 20000,
                            clip.samples.begin() + 20000 + static_cast<long>(row.samples));
  // Written before the resize, so that head.raw keeps the cut length and only padded.raw gets the
  // zeros.
  WriteBytes(Path("head.raw"), PcmBytes(head));
  head.resize(row.frames * perFrame, 0);
  WriteBytes(Path("padded.raw"), PcmBytes(head));
  const std::string rate = " --codec-rate --raw-rate " + std::to_string(row.rate) + " ";
  Succeed("\"$QUORVEL\" encode" + rate + "head.raw head.qvl");
  Succeed("\"$QUORVEL\" encode" + rate + "padded.raw padded.qvl");
  EXPECT_EQ(Bytes("head.qvl").size(), row.frames * kFrameBytes);
  EXPECT_EQ(Bytes("head.qvl"), Bytes("padded.qvl"));
}

// The lengths sit at the edges of a frame: a single sample, one below, exactly one frame and one
// above. 1759 is one short of two frames of 880.
INSTANTIATE_TEST_SUITE_P(Lengths, LastPartialFrame,
                         ::testing::Values(Tail{8000, 1, 1}, Tail{8000, 159, 1}, Tail{8000, 160, 1},
                                           Tail{8000, 161, 2}, Tail{8000, 320, 2},
                                           Tail{44100, 880, 1}, Tail{44100, 881, 2},
                                           Tail{44100, 1759, 2}),
                         [](const ::testing::TestParamInfo<Tail>& info) {
                           return std::to_string(info.param.samples) + "SamplesAt" +
                                  std::to_string(info.param.rate);
                         });

class TrailingBytes : public CliTest, public ::testing::WithParamInterface<size_t> {};

// Appends a piece shorter than a frame to a good stream and expects the same audio as without it,
// with a warning that gives the exact count.
TEST_P(TrailingBytes, AreReportedAndNotDecoded) {
  const size_t extra = GetParam();
  Succeed("\"$QUORVEL\" encode speech_8000.wav whole.qvl");
  std::vector<uint8_t> stream = Bytes("whole.qvl");
  stream.insert(stream.end(), stream.begin(), stream.begin() + static_cast<long>(extra));
  WriteBytes(Path("long.qvl"), stream);
  Succeed("\"$QUORVEL\" decode whole.qvl whole.wav");

  const ShellResult warned = Run("\"$QUORVEL\" decode long.qvl long.wav");
  EXPECT_EQ(warned.exitCode, 0);
  // The whole of stderr is compared, so nothing else may be printed; a single byte is reported
  // without the plural s.
  EXPECT_EQ(warned.err, "quorvel: long.qvl: warning: " + std::to_string(extra) + " trailing byte" +
                            (extra == 1 ? "" : "s") +
                            " after the last whole 38-byte frame, not decoded\n");
  EXPECT_EQ(Bytes("long.wav"), Bytes("whole.wav"));

  // --quiet silences the warning and must not change what is decoded.
  Succeed("\"$QUORVEL\" decode --quiet long.qvl quiet.wav");
  EXPECT_EQ(Bytes("quiet.wav"), Bytes("whole.wav"));
}

// 37 is the longest tail possible, since 38 bytes would make another whole frame.
INSTANTIATE_TEST_SUITE_P(Counts, TrailingBytes, ::testing::Values(1u, 20u, 37u));

// An input that looks like a mistake but is processed all the same. The commands run in the shell,
// so a row can be a pipeline, and each one writes its result to a file named out.
struct Mistake {
  const char* name;
  friend void PrintTo(const Mistake& row, std::ostream* os) { *os << row.name; }
  std::string setup;    // shell commands run first, may be empty
  std::string command;  // the tool's arguments, or a pipeline
  std::string warning;  // the first line on stderr
};

class WarnedInput : public CliTest, public ::testing::WithParamInterface<Mistake> {};

// Runs the command as given and checks its first warning, then runs it again with -q, which must
// leave stderr empty.
TEST_P(WarnedInput, WarnsAndGoesOn) {
  const Mistake& row = GetParam();
  if (!row.setup.empty()) Succeed(row.setup);
  const ShellResult result = Run(row.command);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The newline belongs to the comparison. If stderr has none, find returns npos, npos + 1 wraps
  // to 0 and the empty string fails to match.
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), row.warning);
  EXPECT_GT(Bytes("out").size(), 0u);
  // Appending the option works because the tool is the last command of each row, in the pipelines
  // too.
  const ShellResult quiet = Run(row.command + " -q");
  EXPECT_EQ(quiet.err, "");
}

// The ends of the two messages; the rows put the article and the format name in front, such as "an
// AIFF".
const char* const kDecoding = " file; decoding it as coded frames anyway\n";
const char* const kReadingRaw = " file; reading it as raw 16-bit PCM anyway, header and all\n";

// Piped inputs are reported as stdin. In TruncatedAiff, 30000 bytes hold at most 15000 samples, or
// 1.875 s, and the header takes a little of that, hence 1.87 s.
INSTANTIATE_TEST_SUITE_P(
    Files, WarnedInput,
    ::testing::Values(
        Mistake{"DecodeWav", "", "\"$QUORVEL\" decode speech_8000.wav out",
                std::string("quorvel: speech_8000.wav: warning: starts like a WAV") + kDecoding},
        Mistake{"DecodeFlac", "\"$SOX\" speech_8000.wav in.flac", "\"$QUORVEL\" decode in.flac out",
                std::string("quorvel: in.flac: warning: starts like a FLAC") + kDecoding},
        Mistake{"DecodeOgg", "\"$SOX\" speech_8000.wav in.ogg", "\"$QUORVEL\" decode in.ogg out",
                std::string("quorvel: in.ogg: warning: starts like an Ogg") + kDecoding},
        Mistake{"DecodeAiff", "\"$SOX\" speech_8000.wav in.aiff", "\"$QUORVEL\" decode in.aiff out",
                std::string("quorvel: in.aiff: warning: starts like an AIFF") + kDecoding},
        Mistake{"DecodeW64", "\"$SOX\" speech_8000.wav in.w64", "\"$QUORVEL\" decode in.w64 out",
                std::string("quorvel: in.w64: warning: starts like a W64") + kDecoding},
        Mistake{"DecodeSphereOnAPipe", "",
                "\"$SOX\" speech_8000.wav -t sph - | \"$QUORVEL\" decode - out",
                std::string("quorvel: stdin: warning: starts like a SPHERE") + kDecoding},
        Mistake{"RawRateGivenAWavFile", "",
                "\"$QUORVEL\" encode --raw-rate 8000 speech_8000.wav out",
                std::string("quorvel: speech_8000.wav: warning: starts like a WAV") + kReadingRaw},
        Mistake{"RawRateGivenAnAiffPipe", "\"$SOX\" speech_8000.wav in.aiff",
                "cat in.aiff | \"$QUORVEL\" roundtrip --raw-rate 8000 - out",
                std::string("quorvel: stdin: warning: starts like an AIFF") + kReadingRaw},
        Mistake{"ClippedFloatInput",
                "\"$SOX\" -v 3 speech_8000.wav -e floating-point -b 32 loud.wav 2>/dev/null",
                "\"$QUORVEL\" roundtrip loud.wav out",
                "quorvel: loud.wav: warning: 551 samples beyond full scale clipped to 16 bits\n"},
        Mistake{"ClippedByTheConversion",
                "\"$SOX\" -v 1.2 speech_44100.wav -e floating-point -b 32 loud.wav 2>/dev/null",
                "\"$QUORVEL\" encode loud.wav out",
                "quorvel: loud.wav: warning: 4 samples beyond full scale clipped to 16 bits\n"},
        Mistake{"TruncatedWav", "head -c 40044 speech_8000.wav > cut.wav",
                "\"$QUORVEL\" encode cut.wav out",
                "quorvel: cut.wav: warning: the input ends before the length its header promises: "
                "2.50 s of 8.18 s\n"},
        Mistake{"TruncatedAiff",
                "\"$SOX\" speech_8000.wav full.aiff && head -c 30000 full.aiff > cut.aiff",
                "\"$QUORVEL\" roundtrip cut.aiff out",
                "quorvel: cut.aiff: warning: the input ends before the length its header promises: "
                "1.87 s of 8.18 s\n"},
        Mistake{"RawNameGivenAWavFile", "cp speech_8000.wav in.raw",
                "\"$QUORVEL\" encode in.raw out",
                std::string("quorvel: in.raw: warning: starts like a WAV") + kReadingRaw}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return info.param.name; });

// A file name and the libsndfile format, container and sample type together, that has to be found
// in the file written under it.
struct Written {
  std::string name;
  int sndfileFormat;
};

class DecodedContainer : public CliTest, public ::testing::WithParamInterface<Written> {};

// Writes the same speech through decode and through roundtrip and reads both files back. The audio
// is checked against the WAV output, because 16-bit samples survive in each of these containers
// without loss.
TEST_P(DecodedContainer, IsTheOneTheOutputNameAsksFor) {
  const Written& row = GetParam();
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed("\"$QUORVEL\" decode speech.qvl decoded.wav");
  Succeed("\"$QUORVEL\" decode speech.qvl " + row.name);
  // The name becomes, for example, roundtrip.out.flac, so the format has to come from the last
  // extension and not from what follows the first dot.
  Succeed("\"$QUORVEL\" roundtrip -q speech_8000.wav roundtrip." + row.name);
  const Audio wav = ReadAudio(Path("decoded.wav"));
  for (const std::string& name : {row.name, "roundtrip." + row.name}) {
    const Audio written = ReadAudio(Path(name));
    EXPECT_EQ(written.format, row.sndfileFormat) << name;
    EXPECT_EQ(written.rate, 8000);
    EXPECT_EQ(written.samples, wav.samples) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodedContainer,
                         ::testing::Values(Written{"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           Written{"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                           Written{"out.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16}),
                         [](const ::testing::TestParamInfo<Written>& info) {
                           // Drops the leading "out." and leaves the bare extension as the name of
                           // the case.
                           return info.param.name.substr(4);
                         });

TEST_F(CliTest, RoundtripIsEncodeThenDecodeAndPrintsItsFigures) {
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed("\"$QUORVEL\" decode speech.qvl decoded.wav");
  const ShellResult result = Succeed("\"$QUORVEL\" roundtrip speech_8000.wav roundtrip.wav");
  EXPECT_EQ(Bytes("roundtrip.wav"), Bytes("decoded.wav"));
  const std::vector<std::string> lines = Lines(result.out);
  // The fifth line names the output file and is there because the command gives one.
  ASSERT_EQ(lines.size(), 5u) << result.out;
  EXPECT_EQ(lines[0], "input:          speech_8000.wav, 8.18 s at 8000 Hz, 1 channel");
  // The rate is taken over whole frames: 410 of them last 8.20 s, a little more than the 8.18 s of
  // the clip, whose last frame is padded.
  EXPECT_EQ(lines[1], "bitrate:        15.20 kbit/s (410 frames of 38 bytes)");
  double snr = 0.0;
  unsigned segments = 0;
  char tail[128] = {};
  // The %127 limit leaves room for the terminating zero in tail, which takes the rest of the line
  // for the exact comparison that follows.
  EXPECT_EQ(
      std::sscanf(lines[2].c_str(), "segmental SNR:  %lf dB (%u segments of 160 samples, %127[^\n]",
                  &snr, &segments, tail),
      3)
      << lines[2];
  EXPECT_STREQ(tail, "decoded against 3/4 of the input)");
  // Silent stretches of the clip are left out.
  EXPECT_GT(segments, 300u);
  EXPECT_LT(segments, 410u);
  double encodeSpeed = 0.0;
  double decodeSpeed = 0.0;
  EXPECT_EQ(std::sscanf(lines[3].c_str(), "speed:          encode %lfx, decode %lfx real time",
                        &encodeSpeed, &decodeSpeed),
            2)
      << lines[3];
  // Speed depends on the machine, so it only has to be positive.
  EXPECT_GT(encodeSpeed, 0.0);
  EXPECT_GT(decodeSpeed, 0.0);
  EXPECT_EQ(lines[4], "decoded:        roundtrip.wav");
}

// 16-bit samples of a decoded WAV file, after its 44-byte header.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
  // The input has to be at least 44 bytes long, because the subtraction is unsigned and would wrap
  // around below that.
  std::vector<int16_t> samples((wav.size() - 44) / 2);
  std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
  return samples;
}

// Compares a decode with marked frames against the plain decode, frame by frame, and then repeats
// it through a pipe.
TEST_F(CliTest, DecodeConcealsTheListedFramesAndOnlyThose) {
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed("\"$QUORVEL\" decode speech.qvl whole.wav");
  // The list is out of order on purpose and mixes single frames with a range.
  Succeed("\"$QUORVEL\" decode --lost 100,17-18,40 speech.qvl lost.wav");
  const std::vector<int16_t> whole = WavSamples(Bytes("whole.wav"));
  const std::vector<int16_t> lost = WavSamples(Bytes("lost.wav"));
  // The lambda below slices by frame number without a bounds check, so equal lengths have to be
  // certain first.
  ASSERT_EQ(lost.size(), whole.size());
  auto frame = [](const std::vector<int16_t>& pcm, size_t f) {
    return std::vector<int16_t>(pcm.begin() + f * 160, pcm.begin() + (f + 1) * 160);
  };
  // Exactly the decode up to the first lost frame, different from there on.
  for (size_t f = 0; f < 17; ++f) EXPECT_EQ(frame(lost, f), frame(whole, f)) << f;
  for (size_t f : {17u, 18u, 40u, 100u}) EXPECT_NE(frame(lost, f), frame(whole, f)) << f;
  // The same frames concealed when the stream comes through a pipe, in
  // reading blocks of another size.
  Succeed("cat speech.qvl | \"$QUORVEL\" decode --lost 17-18,100,40 --wav - - > piped.wav");
  // Only the samples are compared, so the headers of the piped and the seekable output may differ.
  EXPECT_EQ(WavSamples(Bytes("piped.wav")), lost);
}

// In 10:7 the first number is the percentage and the second the seed. The same seed has to give
// the same file and another seed a different one.
TEST_F(CliTest, RoundtripWithLossReportsTheConcealmentAndRepeats) {
  const ShellResult first = Succeed("\"$QUORVEL\" roundtrip --loss 10:7 speech_8000.wav a.wav");
  const ShellResult again = Succeed("\"$QUORVEL\" roundtrip --loss 10:7 speech_8000.wav b.wav");
  Succeed("\"$QUORVEL\" roundtrip --loss 10:8 speech_8000.wav c.wav");
  Succeed("\"$QUORVEL\" roundtrip speech_8000.wav lossless.wav");
  EXPECT_EQ(Bytes("a.wav"), Bytes("b.wav"));
  EXPECT_NE(Bytes("a.wav"), Bytes("c.wav"));
  EXPECT_NE(Bytes("a.wav"), Bytes("lossless.wav"));
  const std::vector<std::string> lines = Lines(first.out);
  // One line more than without loss: the loss line comes after the segmental SNR and pushes the
  // speed and the output down.
  ASSERT_EQ(lines.size(), 6u) << first.out;
  unsigned lost = 0;
  double snr = 0.0;
  EXPECT_EQ(std::sscanf(lines[3].c_str(),
                        "frame loss:     %u of 410 frames lost (10 %% at random, seed 7), %lf dB "
                        "segmental SNR against the decode without loss",
                        &lost, &snr),
            2)
      << lines[3];
  // 10 % of 410 frames is 41, and the wide bounds allow for the chance in any one seed.
  EXPECT_GT(lost, 20u);
  EXPECT_LT(lost, 70u);
  EXPECT_GT(snr, 0.0);
  EXPECT_LT(snr, 60.0);
  // Without loss the two decoders agree: the figure's ceiling.
  const ShellResult none = Succeed("\"$QUORVEL\" roundtrip --loss 0 speech_8000.wav");
  // Giving no seed also shows the default, seed 1.
  EXPECT_NE(none.out.find("frame loss:     0 of 410 frames lost (0 % at random, seed 1), 60.00 dB "
                          "segmental SNR against the decode without loss\n"),
            std::string::npos)
      << none.out;
}

// The frames roundtrip --loss drops, written with --lost-out, replay the
// same concealment through decode --lost-file; several --lost lists and
// files together are one list.
TEST_F(CliTest, ADroppedPatternReplaysThroughALostFile) {
  const ShellResult run = Succeed(
      "\"$QUORVEL\" roundtrip --loss 10:7 --lost-out dropped.txt speech_8000.wav concealed.wav");
  Succeed("\"$QUORVEL\" encode speech_8000.wav speech.qvl");
  Succeed("\"$QUORVEL\" decode --lost-file dropped.txt speech.qvl replayed.wav");
  EXPECT_EQ(Bytes("replayed.wav"), Bytes("concealed.wav"));
  // One frame or range per line, as many frames as the figure says.
  unsigned reported = 0;
  const size_t at = run.out.find("frame loss:     ");
  ASSERT_NE(at, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at, "frame loss:     %u of", &reported), 1);
  uint64_t listed = 0;
  for (const std::string& line : Lines(ReadText(Path("dropped.txt")))) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    // Yields 1 for a line such as "40" and 2 for a range such as "17-18".
    const int items = std::sscanf(line.c_str(), "%llu-%llu", &first, &last);
    ASSERT_GE(items, 1) << line;
    // Both ends of a range count: 17-18 adds 18 - 17 + 1 = 2, and a single frame adds 1.
    listed += (items == 2 ? last : first) - first + 1;
  }
  EXPECT_EQ(listed, reported);

  Succeed("\"$QUORVEL\" decode --lost 3,17-18,40 speech.qvl once.wav");
  // Splits the list of the line above over two options and a file, in another order, so the parts
  // have to be merged as a set rather than the last one winning.
  Succeed(
      "printf '17\\n18\\n' > more.txt && "
      "\"$QUORVEL\" decode --lost 40 --lost-file more.txt --lost 3 speech.qvl merged.wav");
  EXPECT_EQ(Bytes("merged.wav"), Bytes("once.wav"));
}

TEST_F(CliTest, RoundtripWithoutOutputWritesNoFile) {
  // Listing the folder before and after also catches temporary files left behind.
  const std::vector<std::string> before = work_.List();
  const ShellResult result = Succeed("\"$QUORVEL\" roundtrip speech_44100.wav");
  // The 44100 Hz clip gives the same 410 frames as the 8000 Hz one because it is converted before
  // it is coded.
  EXPECT_NE(result.out.find(" 1 channel, converted to 8000 Hz\nbitrate:        15.20 kbit/s (410 "
                            "frames of 38 bytes)"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(work_.List(), before);
}

TEST_F(CliTest, InfoShowsTheLibrarysPropertiesAndAllOnRequest) {
  const ShellResult result = Succeed("\"$QUORVEL\" info");
  // Value bytes are printed lowest first: 30 01 00 00 is 0x130, or 304 bits, which is 38 bytes.
  // 304 bits every 20 ms give 15.2 kbit/s.
  for (const char* line :
       {"   0    16  (text)                         flavor name: \"15.2 Kbps Voice\"\n",
        "   1     4  80 70 00 00                    28800\n",
        "  20     4  30 01 00 00                    bits per coded frame: 304\n",
        "Bitrate: 15.2 kbit/s (304 bits every 20 ms)\n"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << "in\n" << result.out;
  }
  // Two heading lines, the ten properties with a value and the bitrate.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 13);
  const ShellResult all = Succeed("\"$QUORVEL\" info --all");
  // With the same two headings and the bitrate line, 24 lines leave 21 properties, numbers 0 to
  // 20, now including those without a value.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 24);
  EXPECT_NE(all.out.find("  13     0  (no value)\n"), std::string::npos) << all.out;
}

TEST_F(CliTest, HelpAndVersion) {
  const ShellResult help = Succeed("\"$QUORVEL\" --help");
  // rfind with position 0 can match only at the very start, so this checks that the help begins
  // with the usage.
  EXPECT_EQ(help.out.rfind("Usage:\n", 0), 0u);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  const ShellResult version = Succeed("\"$QUORVEL\" --version");
  // The version macro has to be a string literal, since it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "quorvel " QUORVEL_PROJECT_VERSION "\n");
}

}  // namespace
}  // namespace quorvel::tool::testing
