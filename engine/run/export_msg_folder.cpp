#include "export_msg_folder.h"

#include <memory>
#include <optional>

#include "export_run.h"
#include "file_layer.h"
#include "folder_read_ahead.h"
#include "held_interrupts.h"
#include "io_failure.h"
#include "mailbox_writer.h"
#include "mboxrd_filter.h"
#include "message_bytes.h"
#include "msg_line_reader.h"
#include "path_glue.h"

namespace msg2mbx {

namespace {

// The .msg files of a folder by its listing, the mailbox left out, listed and opened ahead of
// their turns.
class FolderFiles : public MessageFiles {
 public:
  FolderFiles(const std::string& folderText, MissingFolder missing)
      // A listed name never holds the separator, so gluing it on leaves the folder's part as it
      // is: the folder is glued once, and each path is that prefix and the name.
      : m_prefix(GluePath(folderText, {})),
        m_search(GluePath(folderText, kSearchName), {}, missing, m_prefix,
                 message_bytes::kFirstReadSize) {}

  void Exclude(const FileIdentity& mailbox) { m_search.Exclude(mailbox); }
  bool Next(std::string& name) override { return m_search.Next(name); }
  ByteSource* Open(const std::string& name) override {
    m_path.assign(m_prefix).append(name);
    m_file = m_search.Open(name, m_path);
    return m_file.IsOpen() ? &m_file : nullptr;
  }
  void Close() override { m_search.Done(std::move(m_file)); }
  std::int64_t ModificationTime() override { return m_file.ModificationTime(); }

 private:
  std::string m_prefix;
  FolderReadAhead m_search;
  std::string m_path;
  File m_file;
};

// Tells how a file's writes went: a refused write ends the run, a short one is its "Write error".
void ReportOutcome(MailboxWriter::Outcome outcome, const MailboxWriter& writer,
                   ExportReport& report) {
  switch (outcome) {
    case MailboxWriter::Outcome::kRefused:
      writer.RaiseRefusal();
      break;
    case MailboxWriter::Outcome::kShortWrite:
      report.ShowMessage(MessageKind::kError, std::string(kWriteErrorText));
      break;
    case MailboxWriter::Outcome::kWhole:
      break;
  }
}

// Ends the process by an interrupt held while bytes of files done were buffered, once they are
// written.
void DeliverHeld(HeldInterrupts& interrupts, MailboxWriter& writer) {
  if (!interrupts.Came()) return;
  writer.EndRunEarly();
  interrupts.Deliver();
}

// Tells the report each time the current file needs a further read; an interrupt held ends the
// run there too, so that a long file does not keep it waiting.
class ReportedReads : public ByteSource {
 public:
  ReportedReads(ExportReport& report, HeldInterrupts& interrupts, MailboxWriter& writer)
      : m_report(report), m_interrupts(interrupts), m_writer(writer) {}
  void Start(ByteSource& source) {
    m_source = &source;
    m_readBefore = false;
  }
  std::size_t Read(char* buffer, std::size_t size) override {
    Turn();
    return m_source->Read(buffer, size);
  }
  ByteSource* ReadableAhead() override { return m_source->ReadableAhead(); }
  void TakenAhead() override { Turn(); }

 private:
  void Turn() {
    if (m_readBefore) {
      DeliverHeld(m_interrupts, m_writer);
      m_report.StillExporting();
    }
    m_readBefore = true;
  }

  ExportReport& m_report;
  HeldInterrupts& m_interrupts;
  MailboxWriter& m_writer;
  ByteSource* m_source = nullptr;
  bool m_readBefore = false;
};

std::int32_t ExportEachFile(MessageFiles& files, MailboxWriter& writer, TextSink& sink,
                            MsgLineReader& reader, ExportReport& report, HeldInterrupts& interrupts,
                            bool mboxrd) {
  ReportedReads reads(report, interrupts, writer);
  const bool keepGoing = report.KeepsGoing();
  std::int32_t count = 0;
  std::string name;
  // Built in place, which spares a run over a large folder an allocation per file.
  std::string status(kStatusPrefix);
  while (files.Next(name)) {
    DeliverHeld(interrupts, writer);
    ++count;
    status.resize(kStatusPrefix.size());
    status += name;
    report.ShowStatus(status);
    ByteSource* source = nullptr;
    try {
      source = files.Open(name);
    } catch (const IoFailure& failure) {
      if (!keepGoing || failure.Operation() != IoOperation::kOpenMessage) throw;
      report.FileStarted(name, writer.Position());
      report.FileNotRead(failure);
      continue;
    }
    // The file opened proved to be the mailbox itself: left out, as the listing leaves it out.
    if (source == nullptr) {
      --count;
      continue;
    }
    report.FileStarted(name, writer.Position());
    reads.Start(*source);
    reader.Open(reads);
    const CopyEnd end = reader.CopyText(sink);
    report.TextEnded(end == CopyEnd::kBoundary);
    // Going on past a failed read, the mboxrd form closes the message its whole lines made.
    if (end == CopyEnd::kReadFailed && keepGoing && mboxrd) writer.CloseCut("\n");
    // What each line on its own would have met first decides: the reader stops at a short or
    // refused write, and a failed read comes after the whole lines before it are written.
    const MailboxWriter::Outcome outcome = writer.EndFile();
    ReportOutcome(outcome, writer, report);
    if (outcome == MailboxWriter::Outcome::kWhole && end == CopyEnd::kReadFailed) {
      try {
        reader.RaiseFailure();
      } catch (const IoFailure& failure) {
        if (!keepGoing || failure.Operation() != IoOperation::kReadMessage) throw;
        report.FileNotRead(failure);
      }
    }
    reader.Close();
    files.Close();
    if (writer.HoldsAcrossFiles()) interrupts.Hold();
  }
  return count;
}

}  // namespace

std::int32_t ExportMessageFiles(MessageFiles& files, ByteSink& mailbox, ExportReport& report,
                                const RunBuffers& buffers, MailboxForm form) {
  const bool mboxrd = form == MailboxForm::kMboxrd;
  MailboxWriter writer(mailbox, mboxrd ? MailboxLineEnd::kLf : MailboxLineEnd::kCrLf,
                       buffers.writer);
  MsgLineReader reader(buffers.reader, mboxrd ? LineEndRule::kCrOrLf : LineEndRule::kCr);
  // The mboxrd form is the same text, filtered on its way to the writer.
  std::optional<MboxrdFilter> filter;
  if (mboxrd) filter.emplace(writer, [&files] { return files.ModificationTime(); });
  TextSink& sink = filter ? static_cast<TextSink&>(*filter) : writer;
  HeldInterrupts interrupts;
  std::int32_t count = 0;
  try {
    count = ExportEachFile(files, writer, sink, reader, report, interrupts, mboxrd);
  } catch (...) {
    writer.EndRunEarly();
    throw;
  }
  // The bytes kept for the last files, in room reserved: their write fails only where the system
  // fails without want of room (an I/O error), told as the last file's.
  ReportOutcome(writer.EndRun(), writer, report);
  return count;
}

void ExportMsgFolder(const std::string& folderText, const std::string& mailboxName,
                     ExportReport& report, MailboxForm form, MissingFolder missing) {
  std::optional<FolderFiles> files;
  // A folder that must be there is opened for listing before the mailbox is touched, and listed
  // through what was opened then.
  if (missing == MissingFolder::kFails) files.emplace(folderText, missing);
  File mailbox = File::CreateMailbox(mailboxName);
  if (!files) files.emplace(folderText, missing);
  // The mailbox itself is left out, in case it lies in the folder with a .msg name.
  files->Exclude(mailbox.Identity());
  const std::int32_t count = ExportMessageFiles(*files, mailbox, report, {}, form);
  files.reset();
  mailbox.Close();
  report.Beep();
  report.ShowMessage(MessageKind::kInformation, SummaryText(count, mailboxName));
}

std::int32_t CountMsgFiles(const std::string& folderText, const std::string& mailboxName) {
  DirSearch search(GluePath(folderText, kSearchName), IdentityOf(mailboxName));
  std::int32_t count = 0;
  std::string name;
  while (search.Next(name)) ++count;
  return count;
}

std::string SummaryText(std::int32_t count, const std::string& mailboxName) {
  return std::to_string(count) + " files converted to " + mailboxName + "!";
}

}  // namespace msg2mbx
