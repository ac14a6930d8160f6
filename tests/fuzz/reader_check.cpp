#include "reader_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "mailbox_writer.h"
#include "msg_line_reader.h"
#include "reference_model.h"

namespace msg2mbx::fuzz {

namespace {

// An in-memory file with a path, so that the reader opens it like any message file.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : m_fd(::memfd_create(name, MFD_CLOEXEC)) {
    if (m_fd < 0) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
  }
  ~MemoryFile() { ::close(m_fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& Path() const { return m_path; }

  void Set(std::string_view bytes) {
    if (::ftruncate(m_fd, 0) != 0 ||
        ::pwrite(m_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error(std::string("memfd write: ") + std::strerror(errno));
    }
  }

  std::string Get() const {
    std::string bytes;
    char buffer[65536];
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, offset);
      if (n < 0) throw std::runtime_error(std::string("memfd read: ") + std::strerror(errno));
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
      offset += n;
    }
  }

 private:
  int m_fd;
  std::string m_path;
};

// Mostly sizes around the boundary marker's length, sometimes larger ones, and the default.
std::size_t SizeFrom(std::uint8_t choice) {
  if (choice < 160) return 1 + choice % 40;
  if (choice < 255) return 41 + (choice - 160) * 53;
  return MsgLineReader::kDefaultBufferSize;
}

// Takes `room` bytes, then reports a short write; notes any call after that.
class LimitedSink : public TextSink {
 public:
  explicit LimitedSink(std::size_t room) : m_room(room) {}
  bool Put(const char* data, std::size_t size) override {
    if (m_refused) calledAfterRefusal = true;
    const std::size_t taken = std::min(size, m_room);
    bytes.append(data, taken);
    m_room -= taken;
    m_refused = taken < size;
    return !m_refused;
  }
  std::string bytes;
  bool calledAfterRefusal = false;

 private:
  std::size_t m_room;
  bool m_refused = false;
};

const char* EndName(MsgLineReader::CopyEnd end) {
  switch (end) {
    case MsgLineReader::CopyEnd::kEnd:
      return "end";
    case MsgLineReader::CopyEnd::kBoundary:
      return "boundary";
    case MsgLineReader::CopyEnd::kShortWrite:
      return "short write";
  }
  return "?";
}

std::string Differs(const std::string& what, const std::string& got, const std::string& want) {
  return what + ": got " + std::to_string(got.size()) + " bytes, want " +
         std::to_string(want.size()) + (got == want ? " (same bytes)" : "");
}

}  // namespace

std::string CheckReader(const std::uint8_t* data, std::size_t size) {
  std::uint8_t choice[4] = {0, 0, 0, 0};
  const std::size_t used = std::min<std::size_t>(size, 4);
  std::memcpy(choice, data, used);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + used, size - used);
  const std::size_t lineBufferSize = SizeFrom(choice[0]);
  const std::size_t copyBufferSize = SizeFrom(choice[1]);

  static MemoryFile message("message");
  static MemoryFile mailbox("mailbox");
  message.Set(bytes);
  const std::vector<std::string> lines = reference::Lines(bytes);
  const std::string text = reference::Text(lines);
  const MsgLineReader::CopyEnd end = reference::HasBoundary(lines)
                                         ? MsgLineReader::CopyEnd::kBoundary
                                         : MsgLineReader::CopyEnd::kEnd;

  {  // The line API.
    MsgLineReader reader(lineBufferSize);
    reader.Open(message.Path());
    std::size_t count = 0;
    while (!reader.AtEnd()) {
      if (count == lines.size()) return "ReadLine: more lines than " + std::to_string(count);
      const std::string line = reader.ReadLine();
      if (line != lines[count]) return Differs("line " + std::to_string(count), line, lines[count]);
      if (MsgLineReader::IsBoundaryLine(line) != reference::IsBoundary(line)) {
        return "IsBoundaryLine differs on line " + std::to_string(count);
      }
      ++count;
    }
    if (count != lines.size()) {
      return "ReadLine: " + std::to_string(count) + " lines, want " + std::to_string(lines.size());
    }
    if (!reader.AtEnd()) return "AtEnd turned false again";
    reader.Close();
  }

  {  // The copy, whole.
    MsgLineReader reader(copyBufferSize);
    reader.Open(message.Path());
    LimitedSink sink(text.size() + 1);
    const MsgLineReader::CopyEnd got = reader.CopyText(sink);
    if (sink.bytes != text) return Differs("CopyText", sink.bytes, text);
    if (got != end)
      return std::string("CopyText ended at ") + EndName(got) + ", want " + EndName(end);
    reader.Close();
  }

  {  // The copy, cut by a short write.
    const std::size_t room = text.size() * choice[2] / 255;
    MsgLineReader reader(copyBufferSize);
    reader.Open(message.Path());
    LimitedSink sink(room);
    const MsgLineReader::CopyEnd got = reader.CopyText(sink);
    const MsgLineReader::CopyEnd want =
        room < text.size() ? MsgLineReader::CopyEnd::kShortWrite : end;
    if (sink.bytes != text.substr(0, room)) {
      return Differs("CopyText cut at " + std::to_string(room), sink.bytes, text.substr(0, room));
    }
    if (got != want) {
      return std::string("CopyText cut ended at ") + EndName(got) + ", want " + EndName(want);
    }
    if (sink.calledAfterRefusal) return "CopyText went on after a short write";
    reader.Close();
  }

  {  // Some lines one by one, then the copy of the rest.
    const std::size_t first = choice[3] % (lines.size() + 1);
    MsgLineReader reader(lineBufferSize);
    reader.Open(message.Path());
    for (std::size_t i = 0; i < first; ++i) {
      if (reader.AtEnd()) return "AtEnd before line " + std::to_string(i);
      reader.ReadLine();
    }
    LimitedSink sink(std::string::npos);
    reader.CopyText(sink);
    const std::string rest = reference::Text(lines, first);
    if (sink.bytes != rest) {
      return Differs("CopyText after " + std::to_string(first) + " lines", sink.bytes, rest);
    }
    reader.Close();
  }

  {  // As the export writes it: through the mailbox writer into a file.
    File file = File::CreateMailbox(mailbox.Path());
    MailboxWriter writer(file, SizeFrom(choice[2]));
    MsgLineReader reader(copyBufferSize);
    reader.Open(message.Path());
    if (reader.CopyText(writer) == MsgLineReader::CopyEnd::kShortWrite || !writer.Flush()) {
      return "short write to the mailbox";
    }
    reader.Close();
    file.Close();
    const std::string written = mailbox.Get();
    if (written != text) return Differs("mailbox", written, text);
  }
  return {};
}

}  // namespace msg2mbx::fuzz
