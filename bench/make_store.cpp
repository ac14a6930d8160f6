// msg2mbx-make-store: writes the synthetic message stores the benchmark runs on.
//
//   msg2mbx-make-store store COUNT MSGDIR TEXTDIR
//     COUNT message files 00000001.msg ... in MSGDIR, each a header block and 20 to 120 text
//     lines ending in CR LF (about 1.5 to 8 KB), then the boundary line and filler bytes up to
//     32 KiB; and in TEXTDIR a file of the same name holding only that text, which is exactly
//     what the export writes for it.
//   msg2mbx-make-store lf-line SIZE FILE
//     one message file of SIZE bytes with LF line ends only, no CR and no Ctrl-Z: by the line
//     rules all of it is one line, so its mailbox text is the file followed by CR LF.
//   msg2mbx-make-store lone-crs SIZE FILE TEXT
//     one message file of SIZE lone CRs (SIZE empty lines), and in TEXT its mailbox text: a CR LF
//     for each.
//
// The bytes depend only on the arguments: the random numbers come from a fixed seed and a
// generator of our own, not from the standard library's distributions, whose results vary
// between implementations.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::uint64_t kSeed = 0x5EED'0005'2024'0001;
constexpr std::size_t kMsgFileSize = 32 * 1024;
constexpr std::string_view kMarker = "-------Calyxon-Boundary-";

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  // A number from `low` to `high`, both included.
  std::size_t Between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(Next() % (high - low + 1));
  }

 private:
  std::uint64_t m_state;
};

constexpr const char* kWords[] = {
    "the",      "mail",    "message", "folder", "meeting", "tomorrow", "please", "find",
    "attached", "report",  "invoice", "thanks", "regards", "project",  "update", "schedule",
    "about",    "with",    "from",    "your",   "this",    "that",     "have",   "will",
    "server",   "backup",  "friday",  "office", "number",  "review",   "draft",  "agenda",
    "budget",   "quarter", "team",    "notes",  "call",    "later",    "soon",   "again",
    "version",  "release", "changes", "issue",  "fixed",   "question", "answer", "list",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Words separated by spaces, from `minLength` to about `maxLength` bytes.
void AppendWords(Random& random, std::size_t minLength, std::size_t maxLength, std::string& out) {
  const std::size_t target = random.Between(minLength, maxLength);
  const std::size_t start = out.size();
  while (out.size() - start < target) {
    if (out.size() > start) out += ' ';
    out += kWords[random.Next() % kWordCount];
  }
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "msg2mbx-make-store: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("writing " + path);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("creating " + path);
  WriteAll(fd, bytes.data(), bytes.size(), path);
  if (::close(fd) != 0) Fail("closing " + path);
}

void MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("creating " + path);
}

// The text of message `index`: a header block, an empty line, then the body lines.
std::string MessageText(Random& random, std::size_t index) {
  std::string text;
  const auto header = [&](const char* name, std::size_t minLength, std::size_t maxLength) {
    text += name;
    AppendWords(random, minLength, maxLength, text);
    text += "\r\n";
  };
  char line[96];
  std::snprintf(line, sizeof line, "From: sender%zu@example.org\r\n", random.Between(1, 500));
  text += line;
  std::snprintf(line, sizeof line, "To: reader%zu@example.net\r\n", random.Between(1, 50));
  text += line;
  header("Subject: ", 10, 60);
  std::snprintf(line, sizeof line, "Date: Mon, %zu Mar 2003 %02zu:%02zu:%02zu +0100\r\n",
                random.Between(1, 28), random.Between(0, 23), random.Between(0, 59),
                random.Between(0, 59));
  text += line;
  std::snprintf(line, sizeof line, "Message-ID: <%08zx.%016llx@mail.example.org>\r\n", index,
                static_cast<unsigned long long>(random.Next()));
  text += line;
  text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n";
  header("X-Mailer-Note: ", 20, 60);
  text += "\r\n";
  const std::size_t lines = random.Between(20, 120);
  for (std::size_t i = 0; i < lines; ++i) {
    // Now and then an empty line, as between paragraphs.
    if (random.Next() % 10 != 0) AppendWords(random, 50, 76, text);
    text += "\r\n";
  }
  return text;
}

int MakeStore(std::size_t count, const std::string& msgDir, const std::string& textDir) {
  MakeFolder(msgDir);
  MakeFolder(textDir);
  Random random(kSeed);
  std::string file;
  char name[32];
  for (std::size_t index = 1; index <= count; ++index) {
    const std::string text = MessageText(random, index);
    file = text;
    file += kMarker;
    std::snprintf(name, sizeof name, "%08zX-%04zu\r\n", index, random.Between(0, 9999));
    file += name;
    // The data after the boundary is not mail: any byte may come, CR, LF, Ctrl-Z and NUL too.
    while (file.size() < kMsgFileSize) {
      std::uint64_t bits = random.Next();
      for (int i = 0; i < 8 && file.size() < kMsgFileSize; ++i, bits >>= 8) {
        file += static_cast<char>(bits & 0xFF);
      }
    }
    std::snprintf(name, sizeof name, "/%08zu.msg", index);
    WriteWholeFile(msgDir + name, file);
    WriteWholeFile(textDir + name, text);
  }
  return 0;
}

int MakeLfLine(std::size_t size, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("creating " + path);
  Random random(kSeed);
  std::string chunk;
  std::size_t written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      // A boundary marker after an LF now and then: inside the one line, it is no boundary.
      if (random.Next() % 500 == 0) chunk += kMarker;
      AppendWords(random, 0, 76, chunk);
      chunk += '\n';
    }
    const std::size_t take = std::min(chunk.size(), size - written);
    WriteAll(fd, chunk.data(), take, path);
    written += take;
  }
  if (::close(fd) != 0) Fail("closing " + path);
  return 0;
}

// `count` bytes of `pattern` repeated, written to `path` a MiB at a time.
void WriteRepeated(const std::string& path, const std::string& pattern, std::size_t count) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("creating " + path);
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += pattern;
  for (std::size_t written = 0; written < count;) {
    const std::size_t take = std::min(chunk.size(), count - written);
    WriteAll(fd, chunk.data(), take, path);
    written += take;
  }
  if (::close(fd) != 0) Fail("closing " + path);
}

int MakeLoneCrs(std::size_t size, const std::string& path, const std::string& textPath) {
  WriteRepeated(path, "\r", size);
  WriteRepeated(textPath, "\r\n", 2 * size);
  return 0;
}

std::size_t ParseSize(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') {
    std::fprintf(stderr, "msg2mbx-make-store: not a number: %s\n", text);
    std::exit(2);
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "store" && argc == 5) return MakeStore(ParseSize(argv[2]), argv[3], argv[4]);
  if (mode == "lf-line" && argc == 4) return MakeLfLine(ParseSize(argv[2]), argv[3]);
  if (mode == "lone-crs" && argc == 5) return MakeLoneCrs(ParseSize(argv[2]), argv[3], argv[4]);
  std::fputs(
      "Usage: msg2mbx-make-store store COUNT MSGDIR TEXTDIR\n"
      "       msg2mbx-make-store lf-line SIZE FILE\n"
      "       msg2mbx-make-store lone-crs SIZE FILE TEXT\n",
      stderr);
  return 2;
}
