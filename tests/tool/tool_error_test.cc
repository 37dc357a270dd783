// Names as messages print them: whatever bytes a file name holds, a
// message stays one line and sends the terminal no command.
#include "convert/tool_error.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quorvel::tool {
namespace {

// Checks how text from outside is made fit to print: each row pairs raw bytes with the exact text
// PrintableText must return for them. The last test then builds a ToolError and checks that its
// message has the same escapes in both the file name and the problem.
struct Shown {
  const char* name;
  friend void PrintTo(const Shown& row, std::ostream* os) { *os << row.name; }
  std::string text;
  // Holds a real backslash followed by a letter or hex digits, where text holds the control byte
  // itself.
  std::string printed;
};

class PrintableTextTest : public ::testing::TestWithParam<Shown> {};

TEST_P(PrintableTextTest, EscapesWhatATerminalWouldObey) {
  EXPECT_EQ(PrintableText(GetParam().text), GetParam().printed);
}

// Well-formed UTF-8 passes unchanged, but a lone continuation byte, a sequence cut short and an
// overlong form are escaped byte by byte. Some literals are split after \x9b because a hex escape
// takes in the hex digits after it, and would swallow the 2.
INSTANTIATE_TEST_SUITE_P(
    Names, PrintableTextTest,
    ::testing::Values(Shown{"Plain", "calls/monday 1.wav", "calls/monday 1.wav"},
                      Shown{"Newline", "a\nb.wav", "a\\nb.wav"},
                      Shown{"TabAndReturn", "a\tb\r.wav", "a\\tb\\r.wav"},
                      Shown{"EscapeSequence", "\033[2J\033]0;x\007.wav",
                            "\\x1b[2J\\x1b]0;x\\x07.wav"},
                      Shown{"Delete", "a\177.wav", "a\\x7f.wav"},
                      Shown{"Utf8", "r\xc3\xa9union \xe4\xbc\x9a\xe8\xad\xb0 \xf0\x9f\x8e\x99.wav",
                            "r\xc3\xa9union \xe4\xbc\x9a\xe8\xad\xb0 \xf0\x9f\x8e\x99.wav"},
                      // U+009B is the one-character form of ESC [.
                      Shown{"C1Control",
                            "a\xc2\x9b"
                            "2J.wav",
                            "a\\xc2\\x9b2J.wav"},
                      Shown{"LoneByte",
                            "a\x9b"
                            "2J.wav",
                            "a\\x9b2J.wav"},
                      Shown{"CutSequence", "a\xe4\xbc", "a\\xe4\\xbc"},
                      Shown{"Overlong", "\xc0\xaf", "\\xc0\\xaf"}),
    [](const ::testing::TestParamInfo<Shown>& info) { return info.param.name; });

TEST(ToolErrorTest, MessageEscapesTheFileAndTheProblem) {
  const ToolError error(ExitStatus::kInput, "in\n.wav", "another input is written to x\033.qvl");
  EXPECT_EQ(error.Message(), "quorvel: in\\n.wav: another input is written to x\\x1b.qvl");
}

}  // namespace
}  // namespace quorvel::tool
