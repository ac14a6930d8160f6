#include "checking_report.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "check_report.h"
#include "export_msg_folder.h"
#include "file_layer.h"
#include "io_failure.h"
#include "mailbox_check.h"
#include "print_line.h"

namespace msg2mbx {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;

}  // namespace

CheckingReport::CheckingReport(ExportReport& inner, std::string mailboxName, std::uint64_t begin)
    : m_inner(inner), m_mailboxName(std::move(mailboxName)), m_begin(begin) {}

void CheckingReport::ShowStatus(const std::string& text) { m_inner.ShowStatus(text); }

void CheckingReport::FileStarted(const std::string& name, std::uint64_t mailboxOffset) {
  m_starts.push_back({name, m_begin + mailboxOffset});
  m_inner.FileStarted(name, mailboxOffset);
}

void CheckingReport::StillExporting() { m_inner.StillExporting(); }

void CheckingReport::ShowMessage(MessageKind kind, const std::string& text) {
  if (kind == MessageKind::kError) m_writeError = true;
  m_inner.ShowMessage(kind, text);
}

void CheckingReport::Beep() { m_inner.Beep(); }

CheckingReport::Outcome CheckingReport::CheckMailbox(std::FILE* out, std::FILE* err,
                                                     const std::vector<ReaderProfile>& judged) {
  const auto fail = [&](const std::string& text) {
    PrintLine(err, "msg2mbx-cli: check: " + ErrorReportText(text) + " (reading the mailbox \"" +
                       m_mailboxName + "\")");
    return Outcome::kFailed;
  };
  const auto skip = [&](const std::string& why) {
    PrintLine(out, "check: skipped: " + why);
    return Outcome::kSkipped;
  };

  // After a short write the mailbox holds part of a line, and the files after it follow that
  // part directly: what a reader sees then says little about the files themselves.
  if (m_writeError) return skip("a write error left the mailbox incomplete");
  FileStatus status;
  try {
    status = StatusOf(m_mailboxName);
  } catch (const IoFailure& failure) {
    return fail(failure.Text());
  }
  // A device, FIFO or terminal cannot be read back (and reading a FIFO could wait for ever).
  if (!status.regular) {
    return skip("\"" + m_mailboxName + "\" is not a regular file");
  }

  MailboxCheck check;
  std::size_t next = 0;  // the next file whose start is still to come
  std::uint64_t offset = 0;
  // Where the run's first byte went: past what a standard output held before the run.
  const std::uint64_t begin = m_begin;
  const auto beginDueFiles = [&] {
    while (next < m_starts.size() && m_starts[next].offset <= offset) {
      check.BeginFile(std::move(m_starts[next].name));
      ++next;
    }
  };
  try {
    // Opened as the message files are: an existing file, for reading only.
    File mailbox = File::OpenMailboxToRead(m_mailboxName);
    const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kReadSize);
    beginDueFiles();
    for (std::size_t size; (size = mailbox.Read(buffer.get(), kReadSize)) != 0;) {
      for (std::size_t done = 0; done < size;) {
        std::size_t piece = size - done;
        if (offset < begin) {
          piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, begin - offset));
          done += piece;
          offset += piece;
          beginDueFiles();
          continue;
        }
        if (next < m_starts.size()) {
          piece = static_cast<std::size_t>(
              std::min<std::uint64_t>(piece, m_starts[next].offset - offset));
        }
        check.Feed(buffer.get() + done, piece);
        done += piece;
        offset += piece;
        beginDueFiles();
      }
    }
    mailbox.Close();
  } catch (const IoFailure& failure) {
    return fail(failure.Text());
  }
  if (next < m_starts.size()) return fail("The mailbox is shorter than it was written");

  const MailboxCheckResult result = check.Finish();
  for (const std::string& line : CheckReportLines(result, judged)) {
    PrintLine(out, line);
  }
  return EveryFileOneMessage(result, judged) ? Outcome::kOneMessageEach : Outcome::kNotOneMessage;
}

}  // namespace msg2mbx
