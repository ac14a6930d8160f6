// How msg2mbx-cli shows a name on the terminal: control bytes escaped, UTF-8 unchanged, and
// cut only between whole characters and escapes (POSIX rules).

#include <gtest/gtest.h>

#include "print_line.h"

namespace msg2mbx {
namespace {

struct TextCase {
  const char* name;
  std::string text;
  std::string shown;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TerminalTextTest, ShowsControlBytesEscaped) {
  EXPECT_EQ(TerminalText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalTextTest,
    testing::Values(
        TextCase{"Plain", "mail/00000001.msg", "mail/00000001.msg"},
        TextCase{"LineEndsAndTab", "a\nb\rc\td", "a\\nb\\rc\\td"},
        TextCase{"OtherC0AndDel", std::string("\x00\x07\x1b[2J\x7f", 7), "\\x00\\x07\\x1b[2J\\x7f"},
        // 0x9B is CSI on an 8-bit terminal, U+009B on a UTF-8 one.
        TextCase{"C1AsAByte", "a\x80\x9b\x9f", "a\\x80\\x9b\\x9f"},
        TextCase{"C1InUtf8", "a\xc2\x80\xc2\x9b", "a\\xc2\\x80\\xc2\\x9b"},
        TextCase{"Utf8Unchanged", "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa7",
                 "\xc2\xa0\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xa7"},
        // Other bytes that are no UTF-8 are no controls: a Latin-1 name stays as it is.
        TextCase{"Latin1Unchanged", "caf\xe9 \xff", "caf\xe9 \xff"},
        // A sequence cut short is no character: its continuation byte is a C1 byte then.
        TextCase{"ATruncatedSequence",
                 "\xe2\x82"
                 "x",
                 "\xe2\\x82x"},
        // Doubled only where it would read as the start of an escape.
        TextCase{"BackslashAlone", "a\\b\\", "a\\b\\"},
        TextCase{"BackslashBeforeAnEscapeLetter", "a\\nb\\x1b\\\\", "a\\\\nb\\\\x1b\\\\\\"},
        TextCase{"BackslashBeforeAControl", "a\\\n", "a\\\\\\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalTextTest, CutsBetweenWholeCharactersAndEscapes) {
  const std::string euro = "\xe2\x82\xac";
  EXPECT_EQ(TerminalText("ab" + euro + "c", 5), "ab" + euro);
  EXPECT_EQ(TerminalText("ab" + euro + "c", 4), "ab");
  EXPECT_EQ(TerminalText("ab" + euro + "c", 3), "ab");
  EXPECT_EQ(TerminalText("ab\x1b"
                         "c",
                         5),
            "ab");
  EXPECT_EQ(TerminalText("ab\x1b"
                         "c",
                         6),
            "ab\\x1b");
  EXPECT_EQ(TerminalText("abc", 0), "");
}

}  // namespace
}  // namespace msg2mbx
