// The helpers that are the same on every system; test_support_posix.cpp and
// test_support_win32.cpp hold the rest.

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "export_msg_folder.h"
#include "file_layer.h"
#include "msg_line_reader.h"
#include "path_glue.h"
#include "reference_model.h"

namespace msg2mbx::test {

// Slashes in `name` become kSeparator, so tests can write "sub/a.msg" on every system.
std::string TempDir::operator/(const std::string& name) const {
  return m_path + kSeparator + Native(name);
}

std::string Native(std::string path) {
  std::replace(path.begin(), path.end(), '/', kSeparator);
  return path;
}

// By the file layer's own calls, which take UTF-8 names on every system.
CurrentDirectoryGuard::CurrentDirectoryGuard(const std::string& path)
    : m_saved(CurrentDirectory()) {
  // m_saved is taken in the initializer list, before the change, so the destructor can return to
  // it.
  ChangeDirectory(path);
}

CurrentDirectoryGuard::~CurrentDirectoryGuard() {
  // A failed return is swallowed because an exception leaving a destructor would end the program.
  try {
    ChangeDirectory(m_saved);
  } catch (const IoFailure&) {
  }
}

// On Windows these take names as the file layer does (test_support_win32.cpp).
#ifndef _WIN32
void WriteFile(const std::string& path, const std::string& bytes) {
  // The stream state is checked after the write, so a failed open and a failed write raise the
  // same error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Reads in binary mode, so CR and LF bytes come back unchanged.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

void WriteStore(const std::string& folder, const Store& files) {
  for (const auto& [name, bytes] : files) WriteFile(folder + "/" + name, bytes);
}

std::string ExpectedMailbox(const Store& files, const std::vector<std::string>& order) {
  std::string mailbox;
  // at() throws std::out_of_range for a name in `order` that is not in the store.
  for (const std::string& name : order) mailbox += ReferenceMailboxText(files.at(name));
  return mailbox;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

Store ManyFiles(int count) {
  Store files;
  for (int i = 0; i < count; ++i) {
    // Each file is one line ending in CR LF, so under the reference model its mailbox text equals
    // its bytes.
    files["f" + std::to_string(i) + ".msg"] = "text of file " + std::to_string(i) + "\r\n";
  }
  return files;
}

std::vector<std::string> FirstOf(const std::vector<std::string>& order, std::size_t count) {
  return std::vector<std::string>(order.begin(), order.begin() + static_cast<long>(count));
}

IoFailure FailedExport(const std::string& folder, const std::string& mailbox,
                       RecordingReport& report) {
  try {
    // Returns the run's IoFailure. If the run ends without one, it records a test failure and
    // returns IoFailure(0, "") so the caller still gets a value.
    ExportMsgFolder(folder, mailbox, report);
  } catch (const IoFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "the run did not fail";
  return IoFailure(0, "");
}

IoFailure ExpectIoFailureAt(const char* file, int line, const std::function<void()>& call,
                            const std::string& text, IoOperation operation) {
  try {
    call();
  } catch (const IoFailure& failure) {
    // A failure with the wrong text or operation is reported at the caller's file and line. It is
    // still returned, so the caller can check it further.
    if (failure.Text() != text || failure.Operation() != operation) {
      ADD_FAILURE_AT(file, line) << "raised \"" << failure.Text() << "\" (operation "
                                 << static_cast<int>(failure.Operation()) << "), expected \""
                                 << text << "\" (operation " << static_cast<int>(operation) << ")";
    }
    return failure;
  }
  ADD_FAILURE_AT(file, line) << "raised nothing, expected \"" << text << "\"";
  return IoFailure(0, {});
}

Store StoreWithoutEnvelopeLines() {
  // The first file has body lines beginning "From " and ">From ". The second has a boundary line
  // followed by tail bytes that no mailbox text contains. The third ends without a line end or an
  // empty line.
  return {
      {"00000001.msg",
       "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\nSubject: lunch\r\n"
       "Date: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\nFrom now on, noon.\r\n>From Alice\r\n"},
      {"00000002.msg",
       "Return-Path: <bob@example.org>\r\nFrom: Bob <bob@example.org>\r\nSubject: Re: lunch\r\n"
       "\r\nFine.\r\n-------Calyxon-Boundary-7\r\nFrom junk\r\n\x01\x02"},
      {"00000003.msg", "Subject: only a header\r\nX-Note: no empty line after it"},
  };
}

std::string DefaultFormMailbox(const std::string& folder) {
  std::string expected;
  for (const std::string& name : ListingOrder(folder)) {
    // Builds the expected text in the export's own listing order, from the files as they lie on
    // disk.
    expected += ReferenceMailboxText(ReadFile(Native(folder + "/" + name)));
  }
  return expected;
}

std::string MboxrdFormMailbox(const std::string& folder, const std::string& mailbox) {
  RecordingReport silent;
  // The export's own mboxrd output is read back. No model takes part here.
  ExportMsgFolder(folder, mailbox, silent, MailboxForm::kMboxrd);
  return ReadFile(mailbox);
}

std::string ReferenceMailboxText(const std::string& fileBytes) {
  return reference::MailboxText(fileBytes);
}

std::vector<std::string> ListingOrder(const std::string& folder, const std::string& mailbox) {
  DirSearch search(GluePath(folder, kSearchName), IdentityOf(mailbox));
  std::vector<std::string> names;
  for (std::string name; search.Next(name);) names.push_back(name);
  return names;
}

std::string ExpectedSampleMailbox(const std::string& samples, const std::string& folder) {
  std::string expected;
  for (const std::string& name : ListingOrder(folder)) {
    // Drops the last four bytes of the name, which is the extension. For example, "a.msg" maps to
    // samples + "/expected/a.mbx-part".
    expected += ReadFile(samples + "/expected/" + name.substr(0, name.size() - 4) + ".mbx-part");
  }
  return expected;
}

namespace {

// The standard engines give the same numbers everywhere; the standard distributions do not.
class Random {
 public:
  explicit Random(std::uint32_t seed) : m_engine(seed) {}
  // Modulo on the raw engine output replaces a standard distribution. A seed then gives the same
  // files with any standard library.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(m_engine() % n); }
  bool Percent(std::uint32_t chance) { return Below(100) < chance; }
  char Byte() { return static_cast<char>(Below(256)); }

 private:
  std::mt19937 m_engine;
};

// Line content: mostly text, some NUL, LF, high and control bytes; never CR or Ctrl-Z.
std::string RandomLine(Random& random, std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) {
    // About 75 in 100 bytes are printable 0x20–0x7E; 5 are NUL; 5 are LF, which the reference
    // model treats as content; 10 are 0x80–0xFF; and 5 are controls 1–31. In the controls, CR and
    // Ctrl-Z are replaced by tab.
    const std::uint32_t kind = random.Below(100);
    char c;
    if (kind < 75) {
      c = static_cast<char>(' ' + random.Below(95));
    } else if (kind < 80) {
      c = '\0';
    } else if (kind < 85) {
      c = '\n';
    } else if (kind < 95) {
      c = static_cast<char>(0x80 + random.Below(128));
    } else {
      c = static_cast<char>(1 + random.Below(31));
      if (c == '\r' || c == '\x1a') c = '\t';
    }
    line += c;
  }
  return line;
}

std::string RandomLineEnd(Random& random) {
  // Three of eight ends are CR LF. "\r\r\n" ends a line and then an empty one. In "\n\r" the LF is
  // content and the CR ends the line.
  static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\r", "\n", "\r\r\n", "\n\r"};
  return kEnds[random.Below(std::size(kEnds))];
}

// The boundary marker, or a line that only looks like it.
std::string RandomMarkerLine(Random& random, bool real) {
  // Each fake misses the 24-byte test in its own way: it has 23 bytes, a changed letter case, or a
  // leading space. A random tail of 0 to 11 bytes follows each line, real or fake.
  std::string marker(kBoundaryMarker);
  if (!real) {
    switch (random.Below(3)) {
      case 0:
        marker.pop_back();  // 23 bytes
        break;
      case 1:
        marker[7] = 'c';  // another letter case
        break;
      default:
        marker.insert(0, " ");
        break;
    }
  }
  return marker + RandomLine(random, random.Below(12));
}

// Random lines, then one that ends exactly where the next line is to start, at `offset`.
void FillTo(Random& random, std::string& bytes, std::size_t offset) {
  while (bytes.size() + 4100 < offset) bytes += RandomLine(random, random.Below(4000)) + "\r\n";
  std::string end = RandomLineEnd(random);
  // The while loop above adds lines of at most 4001 bytes only while more than 4100 bytes remain,
  // so `bytes` never passes `offset`. That makes the gap non-negative.
  const std::size_t gap = offset - bytes.size();
  // A gap shorter than the chosen end becomes that many CRs. For example, a gap of 1 with CR LF
  // becomes a lone CR, and a gap of 0 adds nothing. Either way `bytes` ends exactly at `offset`.
  if (gap < end.size()) end = std::string(gap, '\r');
  bytes += RandomLine(random, gap - end.size()) + end;
}

// Tail data after a boundary line: any bytes, line ends and Ctrl-Z included.
void AddJunk(Random& random, std::string& bytes) {
  // 0 to 1999 bytes of any value.
  for (std::uint32_t i = random.Below(2000); i > 0; --i) bytes += random.Byte();
}

std::string RandomFile(Random& random) {
  std::string bytes;
  const std::uint32_t lines = random.Below(30);
  // In 60 of 100 files the boundary comes after 0 to `lines` lines. Otherwise `lines + 1` means
  // there is none. For example, with lines = 5 and boundaryAt = 2, two lines are written, then the
  // boundary line, then junk.
  const std::uint32_t boundaryAt = random.Percent(60) ? random.Below(lines + 1) : lines + 1;
  for (std::uint32_t i = 0; i < lines && i != boundaryAt; ++i) {
    if (random.Percent(5)) {
      bytes += RandomMarkerLine(random, false);
    } else {
      bytes += RandomLine(random, random.Percent(10) ? random.Below(3000) : random.Below(80));
    }
    bytes += RandomLineEnd(random);
  }
  if (boundaryAt <= lines) {
    bytes += RandomMarkerLine(random, true) + RandomLineEnd(random);
    AddJunk(random, bytes);
  } else if (random.Percent(30)) {
    // Only a file without a boundary line may end in a line without a line end.
    bytes += RandomLine(random, random.Below(40));  // a last line without a line end
  }
  if (random.Percent(10) && !bytes.empty()) {
    // In 10 of 100 non-empty files a Ctrl-Z is inserted at a random offset, which removes
    // everything after it from the expected text.
    bytes.insert(random.Below(static_cast<std::uint32_t>(bytes.size())), 1, '\x1a');
  }
  return bytes;
}

// A file that crosses the offsets where the reader's first reads end, with its default buffer
// size: at each a line starts a few bytes before or after it (so that a line end or the first
// bytes of a line are cut by the read), the last of them a boundary line.
std::string LargeFile(Random& random) {
  static const std::size_t kReadEdges[] = {8192, 24576, 57344, 122880, 253952};
  const std::uint32_t last = random.Below(std::size(kReadEdges));
  std::string bytes;
  for (std::uint32_t i = 0; i <= last; ++i) {
    // A line starts between edge − 25 and edge + 2. For example, for 8192 that is 8167 to 8194.
    FillTo(random, bytes, kReadEdges[i] - 25 + random.Below(28));
    if (i == last) {
      bytes += RandomMarkerLine(random, true) + RandomLineEnd(random);
      AddJunk(random, bytes);
    } else {
      bytes += (random.Percent(50) ? RandomMarkerLine(random, false) : RandomLine(random, 30)) +
               RandomLineEnd(random);
    }
  }
  return bytes;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> GeneratedStore(std::uint32_t seed, int files) {
  static const char* const kExtensions[] = {".msg", ".MSG", ".Msg"};
  Random random(seed);
  std::vector<std::pair<std::string, std::string>> store;
  for (int i = 0; i < files; ++i) {
    // A five-digit name: i = 7 gives "100007" and then "00007". The extension's letter case is
    // chosen at random.
    std::string name = std::to_string(100000 + i).substr(1) + kExtensions[random.Below(3)];
    const std::uint32_t kind = random.Below(100);
    // About 3 in 100 files are empty, 5 are large, and the rest are random.
    store.emplace_back(std::move(name), kind < 3   ? std::string()
                                        : kind < 8 ? LargeFile(random)
                                                   : RandomFile(random));
  }
  return store;
}

std::string EncodeRecords(const std::vector<std::string>& records) {
  std::string encoded;
  for (const std::string& record : records) {
    // Each record is prefixed with its length, so a record may hold ':'. For example, {"ab", ""}
    // encodes as "2:ab0:".
    encoded += std::to_string(record.size()) + ':' + record;
  }
  return encoded;
}

std::vector<std::string> DecodeRecords(const std::string& encoded) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < encoded.size();) {
    const std::size_t colon = encoded.find(':', at);
    if (colon == std::string::npos) throw std::runtime_error("bad records: " + encoded);
    // The length before the colon, not a later colon, decides where the record ends. std::stoul
    // throws when no digits come first.
    const std::size_t size = std::stoul(encoded.substr(at, colon - at));
    records.push_back(encoded.substr(colon + 1, size));
    at = colon + 1 + size;
  }
  return records;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  std::vector<std::string> argv = {program};
  // The program name goes first in argv, before the given arguments.
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessResult result = RunProcess(argv, options);
  // A timeout is recorded as a test failure, but the result is still returned for the caller to
  // check.
  EXPECT_FALSE(result.timedOut) << program << " does not end";
  return result;
}

}  // namespace msg2mbx::test
