// The progress line of msg2mbx-cli as drawn: files, percent, bytes and their rate, the time left,
// and how the rest of the line is cleared on terminals that take escape sequences and on those
// that do not.

#include "progress_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace msg2mbx {
namespace {

// What a progress line wrote into a file that stands in for the terminal (80 columns).
class Drawn {
 public:
  Drawn() : m_file(std::tmpfile()) {}
  ~Drawn() { std::fclose(m_file); }
  Drawn(const Drawn&) = delete;
  Drawn& operator=(const Drawn&) = delete;

  std::FILE* File() const { return m_file; }
  std::string Text() const {
    std::fflush(m_file);
    std::rewind(m_file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;) {
      text.append(buffer, n);
    }
    return text;
  }

 private:
  std::FILE* m_file;
};

// Sets TERM for the test's time.
class TermGuard {
 public:
  explicit TermGuard(const char* value) {
    if (const char* old = std::getenv("TERM")) m_old = old;
    if (value != nullptr) {
      ::setenv("TERM", value, 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  ~TermGuard() {
    if (m_old.empty()) {
      ::unsetenv("TERM");
    } else {
      ::setenv("TERM", m_old.c_str(), 1);
    }
  }

 private:
  std::string m_old;
};

// The line after the first one is drawn once the redraw interval has passed.
void DrawTwice(std::FILE* terminal, std::optional<std::uint64_t> bytes) {
  ProgressLine line(terminal, 10, [bytes] { return bytes; });
  line.Update(0, "first.msg");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  line.Update(3, "fourth.msg");
  line.Clear();
}

TEST(ProgressLineTest, ShowsTheBytesWrittenAndTheirRate) {
  const TermGuard term("xterm");
  Drawn drawn;
  DrawTwice(drawn.File(), std::uint64_t{5} << 20);
  const std::string text = drawn.Text();
  EXPECT_EQ(text.rfind("\r0/10   0%  first.msg\x1b[K", 0), 0u) << testing::PrintToString(text);
  // 5 MiB in a little over 0.15 s: some tens of MiB a second.
  const std::size_t at = text.find("\r3/10  30%  5.00 MiB  ");
  ASSERT_NE(at, std::string::npos) << testing::PrintToString(text);
  const std::string rest = text.substr(at + 22);
  EXPECT_NE(rest.find(" MiB/s  0:"), std::string::npos) << testing::PrintToString(rest);
  EXPECT_NE(rest.find(" left  fourth.msg\x1b[K"), std::string::npos)
      << testing::PrintToString(rest);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\x1b[K");
}

TEST(ProgressLineTest, WithoutTheBytesShowsFilesASecond) {
  const TermGuard term("xterm");
  Drawn drawn;
  DrawTwice(drawn.File(), std::nullopt);
  const std::string text = drawn.Text();
  EXPECT_NE(text.find("\r3/10  30%  "), std::string::npos) << testing::PrintToString(text);
  EXPECT_NE(text.find(" files/s  0:"), std::string::npos) << testing::PrintToString(text);
  EXPECT_EQ(text.find("B/s"), std::string::npos) << testing::PrintToString(text);
}

// A terminal that may not know the sequence that clears a line gets blanks to the 79th column,
// then a carriage return when the line is removed.
TEST(ProgressLineTest, ADumbTerminalGetsNoEscapeSequence) {
  for (const char* value : {"dumb", "", static_cast<const char*>(nullptr)}) {
    const TermGuard term(value);
    Drawn drawn;
    DrawTwice(drawn.File(), std::uint64_t{1} << 20);
    const std::string text = drawn.Text();
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << testing::PrintToString(text);
    const std::string first = "\r0/10   0%  first.msg";
    EXPECT_EQ(text.rfind(first + std::string(79 - first.size() + 1, ' ') + "\r", 0), 0u)
        << testing::PrintToString(text);
    EXPECT_EQ(text.substr(text.size() - 81), "\r" + std::string(79, ' ') + "\r");
  }
}

TEST(ProgressLineTest, ByteSizesInThreeFigures) {
  const struct {
    std::uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.00 KiB"},
      {10 * 1024 - 1, "10.0 KiB"},
      {123 * 1024 + 400, "123 KiB"},
      {1023 * 1024 + 600, "1.00 MiB"},
      {std::uint64_t{47} << 30, "47.0 GiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteSize(c.bytes), c.shown) << c.bytes;
}

}  // namespace
}  // namespace msg2mbx
