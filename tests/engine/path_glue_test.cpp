/*
 * Tests two path helpers through parameterized cases. CollapseDoubleChar turns each run of a given
 * character into one and drops a run at the start. GluePath joins a folder and a name with a given
 * separator. The Posix and Windows suites feed the same test, showing that the root is kept,
 * doubled separators inside collapse, and an empty folder gives the name alone.
 */
#include "path_glue.h"

#include <gtest/gtest.h>

namespace msg2mbx {
namespace {

// Each case pairs an input text with its expected result; PrintTo makes a failure message show the
// input in quotes.
struct CollapseCase {
  std::string text;
  std::string expected;
  friend void PrintTo(const CollapseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class CollapseDoubleCharTest : public testing::TestWithParam<CollapseCase> {};

TEST_P(CollapseDoubleCharTest, CollapsesRunsAndDropsALeadingRun) {
  EXPECT_EQ(CollapseDoubleChar('\\', GetParam().text), GetParam().expected);
}

// In "a\\\\b\\\\\\c" the runs of two and three backslashes each become one, giving a, b and c with
// single backslashes between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollapseDoubleCharTest,
    testing::Values(CollapseCase{"C:\\\\Test.MBX", "C:\\Test.MBX"},
                    CollapseCase{"a\\\\b\\\\\\c", "a\\b\\c"},
                    CollapseCase{"\\\\server\\share", "server\\share"},
                    CollapseCase{"\\*.Msg", "*.Msg"}, CollapseCase{"plain/text", "plain/text"},
                    CollapseCase{"a//b", "a//b"},  // only the given character collapses
                    CollapseCase{"", ""}));

// The separator is a parameter, so both suites below run the same function on one platform.
struct GlueCase {
  std::string folder;
  std::string name;
  char separator;
  std::string expected;
  friend void PrintTo(const GlueCase& c, std::ostream* os) {
    *os << '"' << c.folder << "\" + \"" << c.name << '"';
  }
};

class GluePathTest : public testing::TestWithParam<GlueCase> {};

TEST_P(GluePathTest, KeepsTheRootAndCollapsesTheRest) {
  const GlueCase& c = GetParam();
  EXPECT_EQ(GluePath(c.folder, c.name, c.separator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, GluePathTest,
    testing::Values(GlueCase{"/home/a/mail", "x.msg", '/', "/home/a/mail/x.msg"},
                    GlueCase{"/home/a/mail/", "x.msg", '/', "/home/a/mail/x.msg"},
                    GlueCase{"//home//a", "*.Msg", '/', "/home/a/*.Msg"},
                    GlueCase{"/", "Test.MBX", '/', "/Test.MBX"},
                    GlueCase{"mail", "x.msg", '/', "mail/x.msg"},
                    GlueCase{"mail//", "x.msg", '/', "mail/x.msg"},
                    GlueCase{"", "*.Msg", '/', "*.Msg"}));

// With a backslash separator, forward slashes count as backslashes. Two leading ones are kept, as
// a share name needs, so "//server/share" keeps its double prefix while a lone "/" stays the root.
INSTANTIATE_TEST_SUITE_P(
    Windows, GluePathTest,
    testing::Values(GlueCase{"C:\\", "*.Msg", '\\', "C:\\*.Msg"},
                    GlueCase{"C:\\Mail\\\\In", "x.msg", '\\', "C:\\Mail\\In\\x.msg"},
                    GlueCase{"\\\\server\\share", "x.msg", '\\', "\\\\server\\share\\x.msg"},
                    GlueCase{"\\Mail", "x.msg", '\\', "\\Mail\\x.msg"},
                    // "/" counts as "\\": the root stays the root, not a network name.
                    GlueCase{"/", "*.Msg", '\\', "\\*.Msg"},
                    GlueCase{"C:/Mail//In/", "x.msg", '\\', "C:\\Mail\\In\\x.msg"},
                    GlueCase{"//server/share", "x.msg", '\\', "\\\\server\\share\\x.msg"},
                    GlueCase{"", "x.msg", '\\', "x.msg"}));

}  // namespace
}  // namespace msg2mbx
