#include "export_msg_folder.h"

#include <memory>

#include "export_run.h"
#include "file_layer.h"
#include "folder_read_ahead.h"
#include "mailbox_writer.h"
#include "message_bytes.h"
#include "msg_line_reader.h"
#include "path_glue.h"

namespace msg2mbx {

namespace {

// The .msg files of a folder by its listing, the mailbox left out, listed and opened ahead of
// their turns.
class FolderFiles : public MessageFiles {
 public:
  FolderFiles(const std::string& folderText, const FileIdentity& mailbox)
      // A listed name never holds the separator, so gluing it on leaves the folder's part as it
      // is: the folder is glued once, and each path is that prefix and the name.
      : m_prefix(GluePath(folderText, {})),
        m_search(GluePath(folderText, kSearchName), mailbox, m_prefix,
                 message_bytes::kFirstReadSize) {}

  bool Next(std::string& name) override { return m_search.Next(name); }
  ByteSource& Open(const std::string& name) override {
    m_path.assign(m_prefix).append(name);
    m_file = m_search.Open(name, m_path);
    return m_file;
  }
  void Close() override { m_file.Close(); }
  std::int64_t ModificationTime() override { return m_file.ModificationTime(); }

 private:
  std::string m_prefix;
  FolderReadAhead m_search;
  std::string m_path;
  File m_file;
};

// Tells the report each time the current file needs a further read.
class ReportedReads : public ByteSource {
 public:
  explicit ReportedReads(ExportReport& report) : m_report(report) {}
  void Start(ByteSource& source) {
    m_source = &source;
    m_readBefore = false;
  }
  std::size_t Read(char* buffer, std::size_t size) override {
    if (m_readBefore) m_report.StillExporting();
    m_readBefore = true;
    return m_source->Read(buffer, size);
  }

 private:
  ExportReport& m_report;
  ByteSource* m_source = nullptr;
  bool m_readBefore = false;
};

// A message file as the mboxrd writer reads it: its reads as the run reports them, its time from
// the listing.
class MboxrdSource : public MboxrdWriter::Source {
 public:
  MboxrdSource(ByteSource& reads, MessageFiles& files) : m_reads(reads), m_files(files) {}
  std::size_t Read(char* buffer, std::size_t size) override { return m_reads.Read(buffer, size); }
  std::int64_t FallbackTime() override { return m_files.ModificationTime(); }

 private:
  ByteSource& m_reads;
  MessageFiles& m_files;
};

}  // namespace

std::int32_t ExportMessageFiles(MessageFiles& files, ByteSink& mailbox, ExportReport& report,
                                const RunBuffers& buffers, MailboxForm form) {
  MailboxWriter writer(mailbox, buffers.writer);
  MsgLineReader reader(buffers.reader);
  std::unique_ptr<MboxrdWriter> mboxrd;
  if (form == MailboxForm::kMboxrd) mboxrd = std::make_unique<MboxrdWriter>(buffers.reader);
  ReportedReads reads(report);
  std::int32_t count = 0;
  std::string name;
  // Built in place, which spares a run over a large folder an allocation per file.
  std::string status(kStatusPrefix);
  while (files.Next(name)) {
    ++count;
    status.resize(kStatusPrefix.size());
    status += name;
    report.ShowStatus(status);
    reads.Start(files.Open(name));
    bool complete = false;
    try {
      if (mboxrd) {
        MboxrdSource source(reads, files);
        complete = mboxrd->CopyMessage(source, writer) != MsgLineReader::CopyEnd::kShortWrite;
      } else {
        reader.Open(reads);
        complete = reader.CopyText(writer) != MsgLineReader::CopyEnd::kShortWrite;
      }
      complete = writer.Flush() && complete;
    } catch (...) {
      // The whole lines before the failure stay, as they would line by line; a short write among
      // them is met first, as it would be then, and the run goes on without reading further.
      if (writer.FlushWholeLines()) throw;
    }
    if (!complete) report.ShowMessage(MessageKind::kError, std::string(kWriteErrorText));
    reader.Close();
    files.Close();
  }
  return count;
}

void ExportMsgFolder(const std::string& folderText, const std::string& mailboxName,
                     ExportReport& report, MailboxForm form) {
  File mailbox = File::CreateMailbox(mailboxName);
  std::int32_t count = 0;
  {
    // The mailbox itself is left out, in case it lies in the folder with a .msg name.
    FolderFiles files(folderText, mailbox.Identity());
    count = ExportMessageFiles(files, mailbox, report, {}, form);
  }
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
