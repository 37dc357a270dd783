// The plugin as users meet it: pipelines run by gst-launch-1.0 on files
// (the encoder's bytes and the decoder's samples against the quorvel
// tool's), a live-style chain through audioconvert and
// audioresample, gst-inspect-1.0 on a fresh registry, the installed plugin,
// and a seek through the parser by frame position.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel.h"
#include "tests/gst/gst_test_support.h"
#include "tests/support/test_signals.h"
#include "tests/tool/cli_harness.h"
#include "tests/tool/tool_test_files.h"

namespace {

using quorvel::gst_testing::GstEnvironment;
using quorvel::gst_testing::InitGStreamer;
using quorvel::gst_testing::ReferenceEncode;
using quorvel::testing_support::Chirp;
using quorvel::tool::testing::ReadBytes;
using quorvel::tool::testing::RunShell;
using quorvel::tool::testing::ScratchDir;
using quorvel::tool::testing::ShellResult;
using quorvel::tool::testing::WriteBytes;

class PipelineTest : public ::testing::Test {
 protected:
  // Runs `command` in the scratch folder with GStreamer finding the plugin
  // of this build; $DATA is the bundled clips' folder, $QUORVEL the tool.
  ShellResult Gst(const std::string& command) {
    return RunShell(GstEnvironment(QUORVEL_GST_REGISTRY) + command, dir.path());
  }
  ScratchDir dir;
};

class ClipEncodingTest : public PipelineTest, public ::testing::WithParamInterface<const char*> {};

// The tool with --codec-rate hands every rate the library takes to the
// library as it is, as the element does with codec-rates.
TEST_P(ClipEncodingTest, GivesTheToolsBytes) {
  const std::string clip = GetParam();
  ShellResult run = Gst("\"$QUORVEL\" encode --codec-rate -q \"$DATA/" + clip + "\" tool.qvl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = Gst("gst-launch-1.0 -q filesrc location=\"$DATA/" + clip +
            "\" ! wavparse ! quorvelenc codec-rates=true ! filesink location=gst.qvl");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<uint8_t> coded = ReadBytes(dir / "gst.qvl");
  EXPECT_FALSE(coded.empty());
  EXPECT_EQ(coded, ReadBytes(dir / "tool.qvl"));
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipEncodingTest,
                         ::testing::Values("speech_8000.wav", "speech_44100.wav"),
                         [](const auto& info) {
                           const std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

class FileDecodingTest : public PipelineTest, public ::testing::WithParamInterface<int> {};

// A coded file, with or without bytes after its last whole frame, decodes
// to the tool's samples; the trailing bytes are reported as a warning.
TEST_P(FileDecodingTest, GivesTheToolsSamples) {
  const int trailing = GetParam();
  ShellResult run = Gst("\"$QUORVEL\" encode -q \"$DATA/speech_8000.wav\" in.qvl && head -c " +
                        std::to_string(trailing) + " /dev/zero >> in.qvl && " +
                        "\"$QUORVEL\" decode -q in.qvl tool.raw");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Without -q, which would hide the warnings it prints on stdout.
  run =
      Gst("gst-launch-1.0 filesrc location=in.qvl ! quorvelparse ! quorveldec ! "
          "filesink location=gst.raw");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "gst.raw"), ReadBytes(dir / "tool.raw"));
  EXPECT_EQ(run.err, "");
  if (trailing == 0) {
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
  } else {
    EXPECT_NE(run.out.find(std::to_string(trailing) +
                           " trailing bytes after the last whole 38-byte frame"),
              std::string::npos)
        << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(TrailingBytes, FileDecodingTest, ::testing::Values(0, 20));

// Stereo 48 kHz converted and resampled to what the encoder takes, coded
// and decoded again: no error, no warning from GLib, GStreamer or the
// elements.
TEST_F(PipelineTest, ConvertedLiveSourceRunsClean) {
  const ShellResult run =
      Gst("G_DEBUG=fatal-warnings GST_DEBUG='quorvel*:2,audioencoder:2,audiodecoder:2' "
          "gst-launch-1.0 -q audiotestsrc num-buffers=100 wave=ticks ! "
          "audio/x-raw,rate=48000,channels=2 ! audioconvert ! audioresample ! quorvelenc ! "
          "quorveldec ! fakesink");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
}

struct Opening {
  const char* name;
  const char* file;  // in.qvl has bytes after its last frame, in.bin none
  std::string command;
};

void PrintTo(const Opening& value, std::ostream* out) { *out << value.name; }

class OpeningTest : public PipelineTest, public ::testing::WithParamInterface<Opening> {};

// Players find the parser and the decoder by themselves: by the .qvl
// extension, or (a file of whole frames) by its length, and play what the
// tool decodes.
TEST_P(OpeningTest, PlaysTheToolsSamples) {
  const Opening& o = GetParam();
  ShellResult run =
      Gst("\"$QUORVEL\" encode -q \"$DATA/speech_8000.wav\" in.bin && cp in.bin in.qvl && "
          "head -c 20 /dev/zero >> in.qvl && \"$QUORVEL\" decode -q in.bin tool.raw");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string command = o.command;
  command.replace(command.find("$FILE"), 5, dir / o.file);
  run = Gst(command + " </dev/null");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadBytes(dir / "gst.raw"), ReadBytes(dir / "tool.raw"));
}

const char kRawOut[] = " ! audioconvert ! audio/x-raw,format=S16LE ! filesink location=gst.raw";

INSTANTIATE_TEST_SUITE_P(
    Players, OpeningTest,
    ::testing::Values(
        Opening{"uridecodebin", "in.qvl",
                std::string("gst-launch-1.0 -q uridecodebin uri=\"file://$FILE\"") + kRawOut},
        Opening{"decodebin", "in.bin",
                std::string("gst-launch-1.0 -q filesrc location=\"$FILE\" ! decodebin") + kRawOut},
        Opening{"playbin", "in.qvl",
                "gst-launch-1.0 -q playbin uri=\"file://$FILE\" "
                "audio-sink=\"audioconvert ! audio/x-raw,format=S16LE ! filesink "
                "location=gst.raw\""},
        Opening{"gstplay", "in.qvl",
                "gst-play-1.0 -q --audiosink=\"audioconvert ! audio/x-raw,format=S16LE ! "
                "filesink location=gst.raw\" \"$FILE\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole frames read straight from a file, without the parser, decode to
// the tool's samples; a byte stream cut anywhere fails with an error that
// names the parser.
TEST_F(PipelineTest, DecoderTakesWholeFramesWithoutTheParser) {
  ShellResult run =
      Gst("\"$QUORVEL\" encode -q \"$DATA/speech_8000.wav\" in.qvl && "
          "\"$QUORVEL\" decode -q in.qvl tool.raw");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string caps = " ! audio/x-quorvel,rate=8000,channels=1,framed=true ! quorveldec ! ";
  run = Gst("gst-launch-1.0 -q filesrc location=in.qvl blocksize=76" + caps +
            "filesink location=gst.raw");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(ReadBytes(dir / "gst.raw"), ReadBytes(dir / "tool.raw"));
  // gst-launch-1.0 can hang tearing down after two errors (the element's,
  // then the base class's at the end of the stream): bounded here.
  run = Gst("timeout 60 gst-launch-1.0 -q filesrc location=in.qvl" + caps + "fakesink");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE((run.out + run.err).find("put quorvelparse in front of quorveldec"), std::string::npos)
      << run.out << run.err;
}

struct Element {
  const char* name;
  const char* longName;
  const char* klass;
};

class InspectTest : public PipelineTest, public ::testing::WithParamInterface<Element> {};

// A registry of its own, so the plugin is loaded and scanned afresh.
TEST_P(InspectTest, LoadsWithoutWarnings) {
  const Element& e = GetParam();
  const ShellResult run =
      RunShell(GstEnvironment(dir / "registry.bin") + "gst-inspect-1.0 " + e.name, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const std::string& line :
       {std::string("Long-name                Quorvel ") + e.longName,
        std::string("Klass                    ") + e.klass,
        std::string("Version                  ") + QUORVEL_PROJECT_VERSION,
        std::string("Author                   Quorvel developers"),
        std::string("License                  BSD"), std::string("gst-launch-1.0 "),
        std::string("SINK template: 'sink'"), std::string("SRC template: 'src'")}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Elements, InspectTest,
                         ::testing::Values(Element{"quorvelenc", "encoder", "Codec/Encoder/Audio"},
                                           Element{"quorveldec", "decoder", "Codec/Decoder/Audio"},
                                           Element{"quorvelparse", "parser", "Codec/Parser/Audio"},
                                           Element{"rtpquorvelpay", "RTP payloader",
                                                   "Codec/Payloader/Network/RTP"},
                                           Element{"rtpquorveldepay", "RTP depayloader",
                                                   "Codec/Depayloader/Network/RTP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// cmake --install puts the plugin into GStreamer's folder of the prefix,
// and from there it finds the library installed beside it.
TEST_F(PipelineTest, InstalledPluginLoadsFromThePrefix) {
  ShellResult run = RunShell("cmake --install '" QUORVEL_BUILD_DIR "' --prefix prefix", dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string plugin = dir / "prefix/" QUORVEL_GST_PLUGIN_INSTALL_DIR "/libgstquorvel.so";
  run = RunShell("GST_PLUGIN_PATH='" + dir / "prefix/" QUORVEL_GST_PLUGIN_INSTALL_DIR +
                     "' GST_REGISTRY=registry.bin gst-inspect-1.0 quorvel && ldd '" + plugin + "'",
                 dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Filename                 " + plugin), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("libquorvel.so.2 => " + dir.path() + "/prefix/"), std::string::npos)
      << run.out;
}

// The first buffer that reaches the sink after a flushing seek.
GstPadProbeReturn KeepFirstAfterFlush(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* first = static_cast<GstBuffer**>(data);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
      gst_clear_buffer(first);
    }
  } else if (*first == nullptr) {
    *first = gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info));
  }
  return GST_PAD_PROBE_OK;
}

// Three seconds of frames: the duration is exact, and a seek to 1.01 s
// starts at the frame that holds it, at byte 50 * 38.
TEST_F(PipelineTest, SeeksByFramePosition) {
  InitGStreamer();
  WriteBytes(dir / "in.qvl", ReferenceEncode(Chirp(8000, 3 * 8000), 8000));
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("filesrc location=" + dir / "in.qvl" + " ! quorvelparse ! fakesink name=sink").c_str(),
      &error);
  ASSERT_NE(pipeline, nullptr) << error->message;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  GstBuffer* first = nullptr;
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
      KeepFirstAfterFlush, &first, nullptr);
  ASSERT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND),
            GST_STATE_CHANGE_SUCCESS);
  gint64 duration = 0;
  EXPECT_TRUE(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(3 * GST_SECOND));

  ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                      GST_SECOND + 10 * GST_MSECOND));
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND),
            GST_STATE_CHANGE_SUCCESS);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GST_BUFFER_OFFSET(first), 50u * QV_FRAME_BYTES);
  EXPECT_EQ(GST_BUFFER_PTS(first), GST_SECOND);
  EXPECT_EQ(GST_BUFFER_DURATION(first), 20 * GST_MSECOND);

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_clear_buffer(&first);
  gst_object_unref(pad);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
}

}  // namespace
