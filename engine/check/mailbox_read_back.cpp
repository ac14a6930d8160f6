/*
 * Passes every report call on to the inner report while recording where each message file starts
 * in the mailbox. Afterwards, ReadBack reads the mailbox from the run's first byte and feeds it to
 * MailboxCheck, beginning each file at its recorded offset. Any error message marks the write as
 * failed, which WhySkipped reports, as it does a mailbox that is not a regular file.
 */
#include "mailbox_read_back.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "file_layer.h"
#include "io_failure.h"

namespace msg2mbx {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;

}  // namespace

MailboxReadBack::MailboxReadBack(ExportReport& inner, std::string mailboxName, std::uint64_t begin)
    : m_inner(inner), m_mailboxName(std::move(mailboxName)), m_begin(begin) {}

void MailboxReadBack::ShowStatus(const std::string& text) { m_inner.ShowStatus(text); }

void MailboxReadBack::FileStarted(const std::string& name, std::uint64_t mailboxOffset) {
  // Stored as an offset in the whole mailbox: the run's offset plus m_begin, where the run's first
  // byte went.
  m_starts.push_back({name, m_begin + mailboxOffset});
  m_inner.FileStarted(name, mailboxOffset);
}

void MailboxReadBack::ShowMessage(MessageKind kind, const std::string& text) {
  if (kind == MessageKind::kError) m_writeError = true;
  m_inner.ShowMessage(kind, text);
}

void MailboxReadBack::Beep() { m_inner.Beep(); }

void MailboxReadBack::StillExporting() { m_inner.StillExporting(); }

MailboxReadBack::Skip MailboxReadBack::WhySkipped() const {
  if (m_writeError) return Skip::kWriteError;
  return StatusOf(m_mailboxName).regular ? Skip::kNone : Skip::kNotRegularFile;
}

MailboxCheckResult MailboxReadBack::ReadBack() {
  MailboxCheck check;
  std::size_t next = 0;  // the next file whose start is still to come
  std::uint64_t offset = 0;
  const auto beginDueFiles = [&] {
    // The <= begins a file that starts at the current offset, and each of several files with no
    // bytes between them, before the next byte is fed.
    while (next < m_starts.size() && m_starts[next].offset <= offset) {
      check.BeginFile(std::move(m_starts[next].name));
      ++next;
    }
  };
  // Opened as the message files are: an existing file, for reading only.
  File mailbox = File::OpenMailboxToRead(m_mailboxName);
  const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kReadSize);
  beginDueFiles();
  for (std::size_t size; (size = mailbox.Read(buffer.get(), kReadSize)) != 0;) {
    for (std::size_t done = 0; done < size;) {
      std::size_t piece = size - done;
      // Where the run's first byte went: past what a standard output held before the run.
      if (offset < m_begin) {
        piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, m_begin - offset));
        done += piece;
        offset += piece;
        beginDueFiles();
        continue;
      }
      // A piece never crosses the next file's start, so the files split exactly at their starts:
      // at offset 100, with the next start at 130 and 200 bytes left, only 30 are fed.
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
  if (next < m_starts.size()) {
    throw IoFailure(0, "The mailbox is shorter than it was written", IoOperation::kOther,
                    m_mailboxName);
  }
  return check.Finish();
}

}  // namespace msg2mbx
