// What the window's boxes name: on Windows one pair of double quotes around a whole text is
// taken off, since no Windows name can hold one; elsewhere a name may, and the text is the name.

#include "export_names.h"

#include <gtest/gtest.h>

namespace msg2mbx {
namespace {

struct QuoteCase {
  const char* text;
  const char* windowsName;
};

const QuoteCase kCases[] = {
    {R"("C:\store")", R"(C:\store)"},
    {R"("rel.mbx")", "rel.mbx"},
    {R"(""C:\store"")", R"("C:\store")"},  // one pair only
    {R"("")", ""},
    {R"(")", R"(")"},
    {R"("C:\store)", R"("C:\store)"},
    {R"(C:\store")", R"(C:\store")"},
    {R"(C:\"store")", R"(C:\"store")"},
    {R"( "C:\store")", R"( "C:\store")"},
    {"", ""},
};

TEST(ExportNamesTest, DoubleQuotesAroundAWholeTextOnWindowsOnly) {
  for (const QuoteCase& c : kCases) {
#ifdef _WIN32
    const std::string expected = c.windowsName;
#else
    const std::string expected = c.text;
#endif
    const ExportNames names = NamesOfBoxes(c.text, c.text);
    EXPECT_EQ(names.folder, expected) << c.text;
    EXPECT_EQ(names.mailbox, expected) << c.text;
  }
}

}  // namespace
}  // namespace msg2mbx
