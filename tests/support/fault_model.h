#pragma once

// Message files and a mailbox in memory that fail at chosen offsets, and a small model of the
// export that reads whole lines and writes each line on its own, so that tests and the fuzzer
// can compare the export's outcome (bytes, reports, failure) with it at every edge.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "byte_stream.h"
#include "export_report.h"
#include "export_run.h"
#include "mailbox_form.h"
#include "text_sink.h"

namespace msg2mbx::test {

inline constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
// The codes of the failures made here: a refused read (EIO), a refused write (ENOSPC, and on
// Windows ERROR_DISK_FULL: only the number matters here).
inline constexpr int kReadFailureCode = 5;
inline constexpr int kOpenFailureCode = 13;  // a refused open (EACCES)
inline constexpr int kWriteFailureCode = 28;

// A message file in memory. Reads bring at most the bytes before `failsAt`; the read that should
// bring the byte at `failsAt` (at the end: that should tell that there are no more) is refused.
struct MemoryMessage {
  std::string name;
  std::string bytes;
  std::size_t failsAt = kNever;
  bool opens = true;           // false: its open is refused
  bool readableAhead = false;  // its reads may be made ahead, on another thread, as a file's are
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const MemoryMessage& message) : m_message(message) {}
  std::size_t Read(char* buffer, std::size_t size) override;
  ByteSource* ReadableAhead() override;
  std::vector<std::size_t> readEnds;  // where each read that brought bytes ended
  int reads = 0;
  int readsElsewhere = 0;  // reads made on another thread than the one that made the source

 private:
  const MemoryMessage& m_message;
  std::size_t m_pos = 0;
  std::thread::id m_thread = std::this_thread::get_id();
};

// How a mailbox in memory takes a write once `room` bytes are in it.
enum class FullMailbox {
  kShortThenRefused,  // a file-size limit, a full disk on POSIX: what fits, then refusals
  kWholeOrRefused,    // a full disk that refuses any write not fitting whole (Windows may)
};

struct MailboxLimit {
  std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
  FullMailbox full = FullMailbox::kShortThenRefused;
  bool cuttable = true;  // false: like a pipe, it cannot be cut back
  // Reserves room ahead (ByteSink::Reserve) as far as `room`, as a disk holding that much does.
  bool reserves = false;
};

class MemoryMailbox : public ByteSink {
 public:
  explicit MemoryMailbox(const MailboxLimit& limit) : m_limit(limit) {}
  std::size_t Write(const char* data, std::size_t size) override;
  bool CutBack(std::uint64_t size) override;
  bool Reserve(std::uint64_t offset, std::uint64_t end) override;
  void ReleaseReserved(std::uint64_t end) override;
  std::string bytes;
  std::vector<std::uint64_t> writeEnds;  // where each write that took bytes ended
  std::uint64_t reservedEnd = 0;         // the room reserved, given back to the bytes' end

 private:
  MailboxLimit m_limit;
};

class MemoryFiles : public MessageFiles {
 public:
  explicit MemoryFiles(const std::vector<MemoryMessage>& files) : m_files(files) {}
  bool Next(std::string& name) override;
  ByteSource* Open(const std::string& name) override;
  void Close() override {}
  std::deque<MemorySource> sources;  // one for each file opened

 private:
  const std::vector<MemoryMessage>& m_files;
  std::size_t m_next = 0;
};

// Collects what the reader puts; takes at most `room` bytes, then answers a short write.
class CollectingSink : public TextSink {
 public:
  explicit CollectingSink(std::size_t room = kNever) : m_room(room) {}
  bool Put(const char* data, std::size_t size) override;
  std::string bytes;
  std::size_t largestPut = 0;
  bool shortWritten = false;        // a put took fewer bytes than it was offered
  bool calledAfterRefusal = false;  // a put came after that

 private:
  std::size_t m_room;
};

// Records every report as one string: "status:<text>", "error:<text>", "info:<text>", "beep".
class RecordingReport : public ExportReport {
 public:
  void ShowStatus(const std::string& text) override;
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void Beep() override;

  std::vector<std::string> calls;
  // The file names of the status calls, in order.
  std::vector<std::string> Exported() const;
};

// What a run gave: the mailbox's bytes and, in order, "status:<text>", "error:<text>", then
// "count:<n>" or "failure:<code> <text> (<path>)".
struct RunOutcome {
  std::string mailbox;
  std::vector<std::string> calls;
  // Where the writes and each file's reads ended; not compared.
  std::vector<std::uint64_t> writeEnds;
  std::vector<std::vector<std::size_t>> readEnds;
  int readsElsewhere = 0;         // reads of every file made on another thread
  std::uint64_t reservedEnd = 0;  // the mailbox's reserved room at the run's end
  bool operator==(const RunOutcome& other) const {
    return mailbox == other.mailbox && calls == other.calls;
  }
};
// The outcome for failures, in a form fit for a test's message.
std::string Describe(const RunOutcome& outcome);

// The export's own loop, ExportMessageFiles, over the files and a mailbox with that limit. With
// `keepGoing` the run goes on past a file it cannot open or read, which then gives
// "notread:<code> <text> (<path>)" after its status.
RunOutcome ExportRun(const std::vector<MemoryMessage>& files, const MailboxLimit& limit,
                     const RunBuffers& buffers = {}, MailboxForm form = MailboxForm::kTexts,
                     bool keepGoing = false);

// The model: each file read with whole-line reads (a boundary line only as far as its marker,
// which is all the export reads of it), each line and CR LF given to the same kind of mailbox in
// one write of its own. In the mboxrd form a line also ends at LF, and each is written with LF,
// quoted, after the separator line (made when the header block has ended, or a read failed;
// written in a write of its own, then the held header lines each in one), and the empty line
// after the text when it was read to its end. The files' modification time is 0.
RunOutcome LineByLineRun(const std::vector<MemoryMessage>& files, const MailboxLimit& limit,
                         MailboxForm form = MailboxForm::kTexts);

// The store the edge tests run over: lines of every kind of end, one longer than the export's
// buffers (kEdgeLongLine), a boundary line, a file of one line.
extern const std::string kEdgeLongLine;
std::vector<MemoryMessage> EdgeStore();
// Where the lines of `text` end (every CR ends one), its start and its end among them.
std::vector<std::uint64_t> LineEnds(const std::string& text);
// Where the lines of a mailbox in `form` end: LineEnds, or in the mboxrd form at every LF.
std::vector<std::uint64_t> MailboxLineEnds(const std::string& mailbox, MailboxForm form);
// Each offset, and one byte before and after it.
std::set<std::uint64_t> AroundEach(const std::vector<std::uint64_t>& offsets);

}  // namespace msg2mbx::test
