#include "msg_line_reader.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <cerrno>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "fault_model.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using test::MakeDirectory;
using test::ReferenceMailboxText;
using test::TempDir;
using test::WriteFile;

// Read sizes that put every byte of the short cases at a buffer edge, and the default.
const std::size_t kBufferSizes[] = {1, 2, 3, 5, 23, 24, 25, MsgLineReader::kDefaultBufferSize};

std::vector<std::string> ReadAllLines(const std::string& path, std::size_t bufferSize) {
  MsgLineReader reader(bufferSize);
  reader.Open(path);
  std::vector<std::string> lines;
  while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
  reader.Close();
  return lines;
}

std::string CopyAll(const std::string& path, std::size_t bufferSize,
                    MsgLineReader::CopyEnd* end = nullptr) {
  MsgLineReader reader(bufferSize);
  reader.Open(path);
  test::CollectingSink sink;
  const MsgLineReader::CopyEnd result = reader.CopyText(sink);
  if (end != nullptr) *end = result;
  reader.Close();
  return sink.bytes;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

const LineCase kLineCases[] = {
    {"Empty", "", {}},
    {"StartsWithCtrlZ",
     "\x1a"
     "A\r\n",
     {}},
    {"CrLf", "A\r\nB\r\n", {"A", "B"}},
    {"CrWithoutFinalEnd", "A\rB", {"A", "B"}},
    {"LfInsideLine", "A\nB\r\n", {"A\nB"}},
    {"CrCrLf", "A\r\r\nB", {"A", "", "B"}},
    {"EmptyLastLine", "A\r\n\r\n", {"A", ""}},
    {"CtrlZEndsTheFile",
     "A\x1a"
     "B\r\n",
     {"A"}},
    {"CtrlZAfterCr", "A\r\x1a\n", {"A"}},
    {"CrAtTheEnd", "A\r", {"A"}},
    {"LfOnly", "a\nb\nc\n", {"a\nb\nc\n"}},
    {"NulIsContent", std::string("A\0B\r\n\0", 6), {std::string("A\0B", 3), std::string(1, '\0')}},
    {"LoneCrs", "\r\r", {"", ""}},
    {"LfCr", "\n\r", {"\n"}},
};

class LineRulesTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineRulesTest, YieldsTheLinesAtEveryBufferSize) {
  TempDir dir;
  const std::string path = dir / "case.msg";
  WriteFile(path, GetParam().bytes);
  std::string text;
  for (const std::string& line : GetParam().lines) text += line + "\r\n";
  for (const std::size_t size : kBufferSizes) {
    EXPECT_EQ(ReadAllLines(path, size), GetParam().lines) << "buffer size " << size;
    EXPECT_EQ(CopyAll(path, size), text) << "buffer size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LineRulesTest, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MsgLineReaderTest, ReturnsALongLineWhole) {
  TempDir dir;
  std::string line(100000, 'x');
  for (std::size_t i = 0; i < line.size(); i += 97) line[i] = '\n';
  WriteFile(dir / "long.msg", line + "\r\nnext");
  EXPECT_EQ(ReadAllLines(dir / "long.msg", MsgLineReader::kDefaultBufferSize),
            (std::vector<std::string>{line, "next"}));
  EXPECT_EQ(CopyAll(dir / "long.msg", 4096), line + "\r\nnext\r\n");
}

TEST(MsgLineReaderTest, OpeningAMissingFileFails) {
  TempDir dir;
  MsgLineReader reader;
  ExpectIoFailure([&] { reader.Open(dir / "missing.msg"); }, "File not found",
                  IoOperation::kOpenMessage);
}

// A read that fails is raised by the call that needs its bytes: every line wholly before them
// comes first, read or copied.
TEST(MsgLineReaderTest, AFailedReadIsRaisedWhereItsBytesAreNeeded) {
  const std::string bytes = "A\r\nB\r\nCC";
  for (const std::size_t bufferSize : kBufferSizes) {
    SCOPED_TRACE("buffer " + std::to_string(bufferSize));
    const std::string failure = IoFailureText(test::kReadFailureCode);
    {  // After "B\r\n": the two lines, then AtEnd needs the next byte.
      const test::MemoryMessage message{"m.msg", bytes, 6};
      test::MemorySource source(message);
      MsgLineReader reader(bufferSize);
      reader.Open(source);
      ASSERT_FALSE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLine(), "A");
      ASSERT_FALSE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLine(), "B");
      ExpectIoFailure([&] { reader.AtEnd(); }, failure, IoOperation::kReadMessage);
    }
    {  // After "B\r": whether an LF follows decides the line, so reading it fails.
      const test::MemoryMessage message{"m.msg", bytes, 5};
      test::MemorySource source(message);
      MsgLineReader reader(bufferSize);
      reader.Open(source);
      ASSERT_FALSE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLine(), "A");
      ASSERT_FALSE(reader.AtEnd());
      ExpectIoFailure([&] { reader.ReadLine(); }, failure, IoOperation::kReadMessage);
    }
    {  // The copy hands over the lines before the failure; what may follow their last line end
       // is the line it could not finish.
      const test::MemoryMessage message{"m.msg", bytes, 8};
      test::MemorySource source(message);
      MsgLineReader reader(bufferSize);
      reader.Open(source);
      test::CollectingSink sink;
      EXPECT_EQ(reader.CopyText(sink), MsgLineReader::CopyEnd::kReadFailed);
      ExpectIoFailure([&] { reader.RaiseFailure(); }, failure, IoOperation::kReadMessage);
      EXPECT_EQ(sink.bytes.substr(0, 6), "A\r\nB\r\n");
      EXPECT_EQ(sink.bytes.find('\r', 6), std::string::npos);
    }
  }
}

struct BoundaryCase {
  const char* name;
  std::string line;
  bool boundary;
  friend void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kMarker(kBoundaryMarker);

const BoundaryCase kBoundaryCases[] = {
    {"Exact", kMarker, true},
    {"Longer", kMarker + "4F1A-20\x01tail", true},
    {"OtherCase", "-------calyxon-Boundary-", false},
    {"First23Bytes", kMarker.substr(0, 23), false},
    {"Indented", " " + kMarker, false},
    {"Empty", "", false},
};

class BoundaryTest : public testing::TestWithParam<BoundaryCase> {};

TEST_P(BoundaryTest, IsBoundaryLine) {
  EXPECT_EQ(MsgLineReader::IsBoundaryLine(GetParam().line), GetParam().boundary);
}

TEST_P(BoundaryTest, CopyStopsOnlyAtABoundaryLine) {
  TempDir dir;
  const std::string path = dir / "case.msg";
  WriteFile(path, "A\r\n" + GetParam().line + "\r\nafter\r\n");
  const std::string expected =
      GetParam().boundary ? "A\r\n" : "A\r\n" + GetParam().line + "\r\nafter\r\n";
  for (const std::size_t size : kBufferSizes) {
    MsgLineReader::CopyEnd end;
    EXPECT_EQ(CopyAll(path, size, &end), expected) << "buffer size " << size;
    EXPECT_EQ(end, GetParam().boundary ? MsgLineReader::CopyEnd::kBoundary
                                       : MsgLineReader::CopyEnd::kEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundaryTest, testing::ValuesIn(kBoundaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MsgLineReaderTest, BoundaryOnTheFirstLineOrAfterALoneCrEndsTheText) {
  TempDir dir;
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {kMarker + "\r\ndata", ""},
      {"A\r" + kMarker + "\rdata", "A\r\n"},
      {"A\r\n" + kMarker, "A\r\n"},
      // With LF line ends the marker is inside the one line, so it is not a boundary line.
      {"A\n" + kMarker + "\ndata\n", "A\n" + kMarker + "\ndata\n\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "case.msg", c.bytes);
    for (const std::size_t size : kBufferSizes) {
      EXPECT_EQ(CopyAll(dir / "case.msg", size), c.text) << "buffer size " << size;
    }
  }
}

// Files made of the pieces the copy must act on (CR, LF, CR LF, a line that starts like the
// marker, NUL), between runs of ordinary bytes long enough to fill whole blocks of several lines,
// and now and then a piece that ends the text (the marker after a line end, Ctrl-Z). Read at sizes
// around those blocks, the copy must give what the line rules give.
TEST(MsgLineReaderTest, CopyMatchesTheLineRulesOnMixedFiles) {
  TempDir dir;
  const std::string path = dir / "mixed.msg";
  const std::string pieces[] = {"\r\n",  "\r\n",
                                "\r\n",  "\r",
                                "\n",    "\r\r\n",
                                "\r\n-", "\r\n" + kMarker.substr(0, 23),
                                "-",     std::string(1, '\0')};
  const std::string endings[] = {"\r\n" + kMarker, "\r" + kMarker, "\x1a"};
  const std::size_t sizes[] = {1, 7, 16, 17, 63, 64, 65, 66, 67, 100, 130, 4096};
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int parts = static_cast<int>(random() % 24);
    for (int i = 0; i < parts; ++i) {
      bytes.append(random() % 90, static_cast<char>('a' + random() % 26));
      bytes += random() % 16 == 0 ? endings[random() % std::size(endings)]
                                  : pieces[random() % std::size(pieces)];
    }
    WriteFile(path, bytes);
    const std::string expected = ReferenceMailboxText(bytes);
    for (const std::size_t size : sizes) {
      ASSERT_EQ(CopyAll(path, size), expected) << "round " << round << ", buffer size " << size;
    }
  }
}

// Stretches without a CR, short and longer than one read, followed by what may end them (a line
// end, a lone CR, Ctrl-Z, a boundary line) and read at sizes around the 32 and 128 bytes the search
// looks at at once: a Ctrl-Z anywhere after the first CR of a read ends the text as well as one
// before it, and the bytes a read found free of CRs are not taken for more than they are.
TEST(MsgLineReaderTest, StretchesWithoutCrAcrossReadsOfAnySize) {
  TempDir dir;
  const std::string path = dir / "stretches.msg";
  const std::size_t lengths[] = {0, 1, 31, 32, 33, 127, 128, 129, 300, 5000};
  const std::string ends[] = {"\r\n", "\r", "\x1a", "\r\n" + kMarker, "\n", ""};
  const std::size_t sizes[] = {1,   31,  32,   33,   127,
                               128, 129, 1000, 4096, MsgLineReader::kDefaultBufferSize};
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes;
    const int parts = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < parts; ++i) {
      bytes.append(lengths[random() % std::size(lengths)], static_cast<char>('a' + random() % 26));
      bytes += ends[random() % std::size(ends)];
    }
    WriteFile(path, bytes);
    const std::string expected = ReferenceMailboxText(bytes);
    for (const std::size_t size : sizes) {
      ASSERT_EQ(CopyAll(path, size), expected) << "round " << round << ", buffer size " << size;
    }
  }
}

// Both searches for the first CR or Ctrl-Z give the first one's place, or the size where there is
// none, at any start and size around the 32 and 128 bytes the faster one looks at at once.
TEST(FindCrOrCtrlZTest, FindsTheFirstCrOrCtrlZAnywhere) {
  std::mt19937 random(11);
  std::string bytes(600, 'a');
  for (int round = 0; round < 3000; ++round) {
    std::fill(bytes.begin(), bytes.end(), static_cast<char>('a' + round % 26));
    for (int marks = static_cast<int>(random() % 4); marks > 0; --marks) {
      bytes[random() % bytes.size()] = random() % 2 == 0 ? '\r' : '\x1a';
    }
    const std::size_t start = random() % 40;
    const std::size_t size = random() % (bytes.size() - start);
    const char* data = bytes.data() + start;
    const std::size_t first = static_cast<std::size_t>(
        std::find_if(data, data + size, [](char c) { return c == '\r' || c == '\x1a'; }) - data);
    ASSERT_EQ(message_bytes::FindCrOrCtrlZ(data, size), first) << "round " << round;
    ASSERT_EQ(message_bytes::FindCrOrCtrlZPortable(data, size), first) << "round " << round;
  }
}

// Runs of lone CRs, each an empty line, of every length around the buffer's edges, ending in
// text, CR LF, the marker (a boundary line after them) or the end of the file.
TEST(MsgLineReaderTest, RunsOfLoneCrsGiveOneLineEndEach) {
  TempDir dir;
  const std::string path = dir / "crs.msg";
  const std::string afters[] = {"text", "\r\nend\r\n", kMarker + "\r\nnot text", "", "\n"};
  const std::size_t sizes[] = {1, 2, 3, 25, 64, 4096, MsgLineReader::kDefaultBufferSize};
  for (const std::size_t run : {1u, 2u, 3u, 24u, 25u, 4095u, 4097u, 140000u}) {
    for (const std::string& after : afters) {
      const std::string bytes = "a" + std::string(run, '\r') + after;
      WriteFile(path, bytes);
      const std::string expected = ReferenceMailboxText(bytes);
      for (const std::size_t size : sizes) {
        if (size < 25 && run > 5000) continue;  // slow, and no other edge
        ASSERT_EQ(CopyAll(path, size), expected) << run << " CRs, buffer size " << size;
      }
    }
  }
  // A short write inside the run: the mailbox took what it took, and the copy stops there.
  WriteFile(path, std::string(100000, '\r') + "after\r\n");
  MsgLineReader reader;
  reader.Open(path);
  test::CollectingSink sink(12345);
  EXPECT_EQ(reader.CopyText(sink), MsgLineReader::CopyEnd::kShortWrite);
  EXPECT_EQ(sink.bytes.size(), 12345u);
  reader.Close();
}

TEST(MsgLineReaderTest, ShortWriteStopsTheCopy) {
  TempDir dir;
  WriteFile(dir / "case.msg", "first\r\nsecond\rthird\r\n");
  for (const std::size_t size : kBufferSizes) {
    MsgLineReader reader(size);
    reader.Open(dir / "case.msg");
    test::CollectingSink sink(10);
    EXPECT_EQ(reader.CopyText(sink), MsgLineReader::CopyEnd::kShortWrite);
    EXPECT_EQ(sink.bytes, "first\r\nsec");
    reader.Close();
  }
}

// A source whose reads may be made ahead, each of them taking `pause`, that counts the reads
// made on the reader's thread, the reads made ahead that were taken, and the reads that came
// once the test had closed the reader.
class SlowSource : public test::MemorySource {
 public:
  SlowSource(const test::MemoryMessage& message, std::chrono::milliseconds pause)
      : MemorySource(message), m_pause(pause) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    if (std::this_thread::get_id() == m_reader) ++ownReads;
    std::this_thread::sleep_for(m_pause);
    if (closed) ++late;
    return MemorySource::Read(buffer, size);
  }
  void TakenAhead() override { ++taken; }
  int ownReads = 0;
  int taken = 0;
  std::atomic<bool> closed{false};
  std::atomic<int> late{0};

 private:
  std::chrono::milliseconds m_pause;
  std::thread::id m_reader = std::this_thread::get_id();
};

// A message in memory whose reads may be made ahead.
test::MemoryMessage AheadMessage(std::string bytes) {
  test::MemoryMessage message{"m.msg", std::move(bytes)};
  message.readableAhead = true;
  return message;
}

// Copies the source's message with reads of 16 bytes (larger ones of 128), closes the reader and
// tells the source so; gives what was copied.
std::string CopyAndClose(SlowSource& source, MsgLineReader::CopyEnd expectedEnd) {
  MsgLineReader reader(16);
  reader.Open(source);
  test::CollectingSink sink;
  EXPECT_EQ(reader.CopyText(sink), expectedEnd);
  reader.Close();
  source.closed = true;
  return sink.bytes;
}

// Inside a long line the reads are made ahead, on another thread, and each is taken in its turn:
// the source is told of every read whose bytes the reader used, as it is of each Read.
TEST(MsgLineReaderTest, ReadsMadeAheadAreEachTakenInTurn) {
  const test::MemoryMessage message =
      AheadMessage("a\r\n" + std::string(3000, 'x') + "\r\nend\r\n");
  SlowSource source(message, std::chrono::milliseconds(0));
  EXPECT_EQ(CopyAndClose(source, MsgLineReader::CopyEnd::kEnd),
            ReferenceMailboxText(message.bytes));
  EXPECT_GT(source.readsElsewhere, 0);
  EXPECT_EQ(source.ownReads + source.taken, source.reads);
}

// A copy that ends at a boundary line while the next read is under way ahead: Close waits for that
// read, so that the source is the caller's again once it returns.
TEST(MsgLineReaderTest, CloseWaitsForTheReadMadeAhead) {
  const std::string line(300, 'x');
  const test::MemoryMessage message =
      AheadMessage(line + "\r\n" + kMarker + "\r\n" + std::string(5000, 'y'));
  SlowSource source(message, std::chrono::milliseconds(20));
  EXPECT_EQ(CopyAndClose(source, MsgLineReader::CopyEnd::kBoundary), line + "\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(source.late, 0);
  EXPECT_GT(source.readsElsewhere, 0);
}

#ifndef _WIN32
// Whatever stands where a listed message file was, a FIFO, a folder or a device, is refused as
// the open refuses it, before more than one read's bytes reach the mailbox: a device never keeps
// the copy going.
TEST(MsgLineReaderTest, RefusesAnythingButARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.msg").c_str(), 0644), 0);
  MakeDirectory(dir / "folder.msg");
  const struct {
    std::string path;
    int code;
  } cases[] = {{dir / "fifo.msg", ENXIO}, {dir / "folder.msg", EISDIR}, {"/dev/zero", ENXIO}};
  for (const auto& c : cases) {
    MsgLineReader reader;
    test::CollectingSink sink(
        1 << 20);  // a limit, so that a copy that goes on fails instead of hanging
    try {
      reader.Open(c.path);
      if (reader.CopyText(sink) == MsgLineReader::CopyEnd::kReadFailed) reader.RaiseFailure();
      ADD_FAILURE() << c.path << " was read";
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.Code(), c.code) << c.path;
      EXPECT_EQ(failure.Operation(), IoOperation::kOpenMessage) << c.path;
      EXPECT_EQ(failure.Path(), c.path);
    }
    EXPECT_LE(sink.bytes.size(), MsgLineReader::kDefaultBufferSize) << c.path;
  }
}

// Only a file known to be a regular one may be read ahead: not a device, refused at its second
// read.
TEST(MsgLineReaderTest, OnlyARegularFileIsReadableAhead) {
  TempDir dir;
  WriteFile(dir / "a.msg", "abc");
  File file = File::OpenMessage(dir / "a.msg");
  char bytes[8];
  ASSERT_EQ(file.Read(bytes, 1), 1u);
  ASSERT_EQ(file.Read(bytes, 1), 1u);
  EXPECT_EQ(file.ReadableAhead(), &file);
  File zero = File::OpenMessage("/dev/zero");
  ASSERT_EQ(zero.Read(bytes, sizeof bytes), sizeof bytes);
  EXPECT_THROW(zero.Read(bytes, sizeof bytes), IoFailure);
  EXPECT_EQ(zero.ReadableAhead(), nullptr);
}
#endif

}  // namespace
}  // namespace msg2mbx
