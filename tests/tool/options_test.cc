// The command line: each accepted form and what it sets, and each refusal
// with the problem it names.
#include "tools/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "convert/tool_error.h"

namespace quorvel::tool {
namespace {

// Passes argument lists straight to ParseArguments, without running the tool, and checks the
// Options it returns or the ToolError it throws. Accepted rows cover the command, the names and
// the general switches; LossForm rows cover the frame loss fields, which the first suite leaves
// unchecked. Refused rows pin the exact wording of each problem, so a changed message has to be
// changed here too. The last tests cover the options that name list files and the usage text.
struct Accepted {
  const char* name;
  friend void PrintTo(const Accepted& row, std::ostream* os) { *os << row.name; }
  std::vector<std::string> args;
  Command command;
  std::string input;
  std::string output;
  // Zero stands for no --raw-rate on the command line; the smallest rate accepted is 1000, so the
  // two cannot be confused.
  uint32_t rawRate;
  bool wav;
  bool quiet;
  // Kept last and given a default, so rows that don't use --codec-rate can leave it out of their
  // initializer.
  bool codecRate = false;
};

class AcceptedCommandLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedCommandLine, SetsEveryField) {
  const Accepted& row = GetParam();
  // The arguments start at the command, without the program's name. A refusal would throw here and
  // fail the row.
  const Options options = ParseArguments(row.args);
  EXPECT_EQ(options.command, row.command);
  EXPECT_EQ(options.input, row.input);
  // An omitted output and help's unused names come back as empty strings; an empty name actually
  // typed by the user is refused instead.
  EXPECT_EQ(options.output, row.output);
  EXPECT_EQ(options.rawRate, row.rawRate);
  // Records that --wav was given. DashDashEndsOptions expects false although the text --wav is
  // among its arguments.
  EXPECT_EQ(options.wavToStdout, row.wav);
  EXPECT_EQ(options.quiet, row.quiet);
  EXPECT_EQ(options.codecRate, row.codecRate);
}

// The rates 1000 and 384000 are the ends of the accepted range; the refused rows try 999 and
// 384001. Options may stand before, between or after the names, and take their value joined by =
// or as the next argument. After -- everything is a name, so -q becomes the input and quiet stays
// false. HelpWins shows that --help takes effect even with an unknown option behind it, and a lone
// - is a name, not an option.
INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedCommandLine,
    ::testing::Values(
        Accepted{"Encode",
                 {"encode", "in.wav", "out.qvl"},
                 Command::kEncode,
                 "in.wav",
                 "out.qvl",
                 0,
                 false,
                 false},
        Accepted{
            "DecodeStdinStdout", {"decode", "-", "-"}, Command::kDecode, "-", "-", 0, false, false},
        Accepted{"RoundtripWithoutOutput",
                 {"roundtrip", "in.wav"},
                 Command::kRoundtrip,
                 "in.wav",
                 "",
                 0,
                 false,
                 false},
        Accepted{"RawRateSeparate",
                 {"encode", "--raw-rate", "16000", "-", "o"},
                 Command::kEncode,
                 "-",
                 "o",
                 16000,
                 false,
                 false},
        Accepted{"RawRateJoined",
                 {"encode", "-", "o", "--raw-rate=1000"},
                 Command::kEncode,
                 "-",
                 "o",
                 1000,
                 false,
                 false},
        Accepted{"RawRateHighest",
                 {"roundtrip", "--raw-rate", "384000", "-"},
                 Command::kRoundtrip,
                 "-",
                 "",
                 384000,
                 false,
                 false},
        Accepted{"OptionsAnywhere",
                 {"-q", "decode", "a", "--wav", "-"},
                 Command::kDecode,
                 "a",
                 "-",
                 0,
                 true,
                 true},
        Accepted{"QuietLong",
                 {"encode", "--quiet", "a", "b"},
                 Command::kEncode,
                 "a",
                 "b",
                 0,
                 false,
                 true},
        Accepted{"DashDashEndsOptions",
                 {"encode", "--", "-q", "--wav"},
                 Command::kEncode,
                 "-q",
                 "--wav",
                 0,
                 false,
                 false},
        Accepted{"CodecRate",
                 {"roundtrip", "--codec-rate", "in.wav"},
                 Command::kRoundtrip,
                 "in.wav",
                 "",
                 0,
                 false,
                 false,
                 true},
        Accepted{"Info", {"info"}, Command::kInfo, "", "", 0, false, false},
        Accepted{
            "HelpWins", {"encode", "--help", "--bogus"}, Command::kHelp, "", "", 0, false, false},
        Accepted{"ShortHelp", {"-h"}, Command::kHelp, "", "", 0, false, false},
        Accepted{"Version", {"--version"}, Command::kVersion, "", "", 0, false, false}),
    [](const ::testing::TestParamInfo<Accepted>& info) { return info.param.name; });

struct Refused {
  const char* name;
  friend void PrintTo(const Refused& row, std::ostream* os) { *os << row.name; }
  // The same form as for accepted rows; an empty list stands for running the tool with no
  // arguments.
  std::vector<std::string> args;
  // The whole message after the "quorvel: " prefix, compared exactly.
  std::string problem;
};

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, IsAUsageErrorNamingTheProblem) {
  const Refused& row = GetParam();
  try {
    ParseArguments(row.args);
    // Reached only when nothing was thrown, so an argument list that is wrongly accepted fails the
    // test.
    FAIL() << "accepted";
  } catch (const ToolError& error) {
    // Every refusal in this table is a usage error, even those about file names, because the
    // parser judges the command line and not the files.
    EXPECT_EQ(error.status(), ExitStatus::kUsage);
    EXPECT_EQ(error.problem(), row.problem);
    // No path stands between the prefix and the problem here, unlike the messages about a
    // particular file.
    EXPECT_EQ(error.Message(), "quorvel: " + row.problem);
  }
}

// Numbers must be whole and in range: 8k is not read as 8, nor 100.5 cut to 100. A value of 23
// digits exceeds 64 bits and must be refused, not wrapped; --lost has a message of its own for it.
// An option's value may begin with a dash, so --lost -1 complains about -1 instead of a missing
// value. An option used with the wrong command names the commands it applies to. LostOutIsOut
// gives b both as --lost-out and as OUT, where one file would overwrite the other.
INSTANTIATE_TEST_SUITE_P(
    Forms, RefusedCommandLine,
    ::testing::Values(
        Refused{"Nothing", {}, "no command given"},
        Refused{"OnlyOptions", {"-q"}, "no command given"},
        Refused{"UnknownCommand", {"transcode", "a", "b"}, "unknown command 'transcode'"},
        Refused{"UnknownOption", {"encode", "--fast", "a", "b"}, "unknown option '--fast'"},
        Refused{"EncodeOneFile", {"encode", "a"}, "usage: quorvel encode IN OUT"},
        Refused{"EncodeThreeFiles", {"encode", "a", "b", "c"}, "usage: quorvel encode IN OUT"},
        Refused{"DecodeNoFiles", {"decode"}, "usage: quorvel decode IN OUT"},
        Refused{"RoundtripNoFiles", {"roundtrip"}, "usage: quorvel roundtrip IN [OUT]"},
        Refused{"EmptyOutputName",
                {"encode", "in.wav", ""},
                "the output name is empty; give a file name, or - for stdout"},
        Refused{"EmptyRoundtripOutputName",
                {"roundtrip", "in.wav", ""},
                "the output name is empty; give a file name, or - for stdout"},
        Refused{"EmptyInputName",
                {"decode", "", "out.wav"},
                "the input name is empty; give a file name, or - for stdin"},
        Refused{"CodecRateForDecode",
                {"decode", "--codec-rate", "a", "b"},
                "--codec-rate applies to encode and roundtrip only"},
        Refused{"AllForEncode", {"encode", "--all", "a", "b"}, "--all applies to info only"},
        Refused{"InfoWithFile", {"info", "x"}, "usage: quorvel info"},
        Refused{"RawRateMissing", {"encode", "a", "b", "--raw-rate"}, "--raw-rate needs a value"},
        Refused{"RawRateTooLow",
                {"encode", "--raw-rate", "999", "a", "b"},
                "--raw-rate needs a whole number of Hz from 1000 to 384000, not '999'"},
        Refused{"RawRateTooHigh",
                {"encode", "--raw-rate=384001", "a", "b"},
                "--raw-rate needs a whole number of Hz from 1000 to 384000, not '384001'"},
        Refused{"RawRateNotANumber",
                {"encode", "--raw-rate", "8k", "a", "b"},
                "--raw-rate needs a whole number of Hz from 1000 to 384000, not '8k'"},
        Refused{"RawRateNegative",
                {"encode", "--raw-rate=-8000", "a", "b"},
                "--raw-rate needs a whole number of Hz from 1000 to 384000, not '-8000'"},
        Refused{"RawRateHuge",
                {"encode", "--raw-rate", "99999999999999999999999", "a", "b"},
                "--raw-rate needs a whole number of Hz from 1000 to 384000, not "
                "'99999999999999999999999'"},
        Refused{"RawRateForDecode",
                {"decode", "--raw-rate", "8000", "a", "b"},
                "--raw-rate applies to encode and roundtrip only"},
        Refused{"WavForEncode",
                {"encode", "--wav", "a", "b"},
                "--wav applies to decode and roundtrip only"},
        Refused{"LostMissing", {"decode", "a", "b", "--lost"}, "--lost needs a value"},
        Refused{"LostJunk",
                {"decode", "--lost", "3,x", "a", "b"},
                "--lost: 'x' is not a frame number or a range such as 17-18"},
        Refused{"LostBackwards",
                {"decode", "--lost=3,18-17", "a", "b"},
                "--lost: the range 18-17 runs backwards"},
        Refused{"LostEmptyItem",
                {"decode", "--lost", "3,,4", "a", "b"},
                "--lost: empty item in '3,,4'; give frame numbers such as 3,17-18,40"},
        Refused{"LostTrailingComma",
                {"decode", "--lost", "3,", "a", "b"},
                "--lost: empty item in '3,'; give frame numbers such as 3,17-18,40"},
        Refused{"LostNegative",
                {"decode", "--lost", "-1", "a", "b"},
                "--lost: '-1' is not a frame number or a range such as 17-18"},
        Refused{"LostOpenRange",
                {"decode", "--lost", "4-", "a", "b"},
                "--lost: '4-' is not a frame number or a range such as 17-18"},
        Refused{"LostHuge",
                {"decode", "--lost", "99999999999999999999999", "a", "b"},
                "--lost: frame number 99999999999999999999999 is too large"},
        Refused{
            "LostForRoundtrip", {"roundtrip", "--lost", "3", "a"}, "--lost applies to decode only"},
        Refused{"LossMissing", {"roundtrip", "a", "--loss"}, "--loss needs a value"},
        Refused{"LossOver100",
                {"roundtrip", "--loss", "100.5", "a"},
                "--loss needs a percentage from 0 to 100 and an optional seed, such as 5 or "
                "2.5:7, not '100.5'"},
        Refused{"LossNegative",
                {"roundtrip", "--loss=-5", "a"},
                "--loss needs a percentage from 0 to 100 and an optional seed, such as 5 or "
                "2.5:7, not '-5'"},
        Refused{"LossPercentSign",
                {"roundtrip", "--loss", "5%", "a"},
                "--loss needs a percentage from 0 to 100 and an optional seed, such as 5 or "
                "2.5:7, not '5%'"},
        Refused{"LossSeedJunk",
                {"roundtrip", "--loss", "5:x", "a"},
                "--loss needs a percentage from 0 to 100 and an optional seed, such as 5 or "
                "2.5:7, not '5:x'"},
        Refused{"LossEmptySeed",
                {"roundtrip", "--loss", "5:", "a"},
                "--loss needs a percentage from 0 to 100 and an optional seed, such as 5 or "
                "2.5:7, not '5:'"},
        Refused{"LossForDecode",
                {"decode", "--loss", "5", "a", "b"},
                "--loss applies to roundtrip only"},
        Refused{"LostFileForRoundtrip",
                {"roundtrip", "--lost-file", "l.txt", "a"},
                "--lost-file applies to decode only"},
        Refused{"LostFileWithoutAName",
                {"decode", "--lost-file", "", "a", "b"},
                "--lost-file needs a file name, not ''"},
        Refused{"LostOutWithoutLoss",
                {"roundtrip", "--lost-out", "l.txt", "a", "b"},
                "--lost-out applies to roundtrip --loss only"},
        Refused{"LostOutToStdout",
                {"roundtrip", "--loss", "5", "--lost-out", "-", "a", "b"},
                "--lost-out needs a file name, not '-'"},
        Refused{"LostOutIsOut",
                {"roundtrip", "--loss", "5", "--lost-out", "b", "a", "b"},
                "--lost-out and OUT name the same file"}),
    [](const ::testing::TestParamInfo<Refused>& info) { return info.param.name; });

struct LossForm {
  const char* name;
  friend void PrintTo(const LossForm& row, std::ostream* os) { *os << row.name; }
  std::vector<std::string> args;
  std::vector<std::pair<uint64_t, uint64_t>> lost;  // merged ranges
  // -1 means that --loss was not given, which keeps it apart from an explicit 0.
  double lossPercent;
  // The seed is 1 unless the option names another, and it holds that value even when no loss was
  // asked for.
  uint64_t lossSeed;
};

class LossOptions : public ::testing::TestWithParam<LossForm> {};

TEST_P(LossOptions, SetTheFramesToConceal) {
  const LossForm& row = GetParam();
  const Options options = ParseArguments(row.args);
  std::vector<std::pair<uint64_t, uint64_t>> lost;
  // The ranges are turned into pairs, which compare and print without any help from FrameRange.
  for (const FrameRange& range : options.lostFrames) lost.emplace_back(range.first, range.last);
  EXPECT_EQ(lost, row.lost);
  // Exact comparison of doubles works because the percentages used, such as 2.5 and 5, have exact
  // binary forms.
  EXPECT_EQ(options.lossPercent, row.lossPercent);
  EXPECT_EQ(options.lossSeed, row.lossSeed);
}

// In UnsortedOverlapping the items sort to 3, 4, 17-20, 18-19, 21, 40. Then 3 and 4 touch and
// become 3-4, 17-20 swallows 18-19 and is extended by the adjacent 21 to 17-21, and 40 stays
// alone. The same merging spans repeated --lost options: 40,3 and 4,17-18 give 3-4, 17-18 and 40.
// Seed 0 is a valid seed, as 100:0 shows.
INSTANTIATE_TEST_SUITE_P(
    Forms, LossOptions,
    ::testing::Values(LossForm{"None", {"decode", "a", "b"}, {}, -1.0, 1},
                      LossForm{"IndicesAndRanges",
                               {"decode", "--lost", "3,17-18,40", "a", "b"},
                               {{3, 3}, {17, 18}, {40, 40}},
                               -1.0,
                               1},
                      LossForm{"FrameZeroAndOneFrameRange",
                               {"decode", "--lost=0,5-5", "a", "b"},
                               {{0, 0}, {5, 5}},
                               -1.0,
                               1},
                      // Any order; overlapping and touching items become one range.
                      LossForm{"UnsortedOverlapping",
                               {"decode", "--lost", "40,3,17-20,18-19,21,4", "a", "b"},
                               {{3, 4}, {17, 21}, {40, 40}},
                               -1.0,
                               1},
                      // Every --lost counts, not only the last.
                      LossForm{"LostTwiceMerges",
                               {"decode", "--lost", "40,3", "--lost=4,17-18", "a", "b"},
                               {{3, 4}, {17, 18}, {40, 40}},
                               -1.0,
                               1},
                      LossForm{"PercentOnly", {"roundtrip", "--loss", "5", "a"}, {}, 5.0, 1},
                      LossForm{"PercentAndSeed", {"roundtrip", "--loss=2.5:42", "a"}, {}, 2.5, 42},
                      LossForm{"Nothing", {"roundtrip", "--loss", "0", "a"}, {}, 0.0, 1},
                      LossForm{"Everything", {"roundtrip", "--loss", "100:0", "a"}, {}, 100.0, 0}),
    [](const ::testing::TestParamInfo<LossForm>& info) { return info.param.name; });

TEST(LostFileOptions, TakeTheirFileNameEitherWay) {
  // Both spellings appear in one call to show that a repeated --lost-file adds a name instead of
  // replacing the earlier one, and that the order given is kept.
  const Options decode =
      ParseArguments({"decode", "--lost-file", "a.txt", "--lost-file=b.txt", "in", "out"});
  EXPECT_EQ(decode.lostFiles, (std::vector<std::string>{"a.txt", "b.txt"}));
  // Parsing records the names only. Neither a.txt nor b.txt is created here, so an attempt to read
  // them at this stage would make the test fail.
  EXPECT_TRUE(decode.lostFrames.empty());
  // --lost-out is accepted only together with --loss, hence the percentage; the optional OUT is
  // left off.
  const Options roundtrip = ParseArguments({"roundtrip", "--loss=5", "--lost-out=l.txt", "in"});
  EXPECT_EQ(roundtrip.lostOut, "l.txt");
  // The same option with its value as a separate argument, which must not be mistaken for the
  // input name.
  EXPECT_EQ(ParseArguments({"roundtrip", "--loss", "5", "--lost-out", "m.txt", "in"}).lostOut,
            "m.txt");
}

TEST(UsageText, ShowsEveryCommandExamplesAndExitStatuses) {
  const std::string text = UsageText();
  // Options are searched for with their placeholders where they have one, so that "--lost LIST" is
  // not satisfied by the text of --lost-file or --lost-out.
  for (const char* needle :
       {"quorvel encode", "quorvel decode", "quorvel roundtrip", "quorvel info", "--raw-rate R",
        "--lost LIST", "--lost-file F", "--lost-out F", "--loss P[:SEED]", "--codec-rate", "--wav",
        "--quiet", "--all", "Examples:", "Exit status:", "'-' for stdin and stdout"}) {
    // Only presence is checked, so layout and order of the text may change freely; the missing
    // piece is printed on failure.
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace quorvel::tool
