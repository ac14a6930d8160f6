#include "export_msg_folder.h"

#include <memory>

#include "file_layer.h"
#include "mailbox_writer.h"
#include "msg_line_reader.h"
#include "path_glue.h"

namespace msg2mbx {

namespace {

// A message file as the mboxrd writer reads it.
class MessageSource : public MboxrdWriter::Source {
 public:
  explicit MessageSource(File& file) : m_file(file) {}
  std::size_t Read(char* buffer, std::size_t size) override { return m_file.Read(buffer, size); }
  std::int64_t FallbackTime() override { return m_file.ModificationTime(); }

 private:
  File& m_file;
};

}  // namespace

void ExportMsgFolder(const std::string& folderText, const std::string& mailboxName,
                     ExportReport& report, MailboxForm form) {
  File mailbox = File::CreateMailbox(mailboxName);
  MailboxWriter writer(mailbox);
  std::int32_t count = 0;
  {
    // The mailbox itself is left out, in case it lies in the folder with a .msg name.
    DirSearch search(GluePath(folderText, kSearchName), mailbox.Identity());
    MsgLineReader reader;
    std::unique_ptr<MboxrdWriter> mboxrd;
    if (form == MailboxForm::kMboxrd) mboxrd = std::make_unique<MboxrdWriter>();
    File message;  // the file the mboxrd writer reads
    std::string name;
    // A listed name never holds the separator, so gluing it on leaves the folder's part as it
    // is: the folder is glued once, and each path is that prefix and the name. The status and
    // path texts are built in place, which spares a run over a large folder a few allocations
    // per file.
    const std::string folderPrefix = GluePath(folderText, {});
    std::string status(kStatusPrefix);
    std::string path;
    while (search.Next(name)) {
      ++count;
      status.resize(kStatusPrefix.size());
      status += name;
      report.ShowStatus(status);
      path.assign(folderPrefix).append(name);
      if (mboxrd) {
        message = File::OpenMessage(path);
      } else {
        reader.Open(path);
      }
      bool complete = false;
      try {
        if (mboxrd) {
          MessageSource source(message);
          complete = mboxrd->CopyMessage(source, writer) != MsgLineReader::CopyEnd::kShortWrite;
        } else {
          complete = reader.CopyText(writer) != MsgLineReader::CopyEnd::kShortWrite;
        }
        complete = writer.Flush() && complete;
      } catch (const IoFailure& failure) {
        // The lines before a failed read were written, as they would be line by line. A failure
        // of the open that the file layer finds out only at a read (a file that is no regular
        // one) leaves nothing of the file, as it would at the open.
        if (failure.Operation() == IoOperation::kOpenMessage) {
          writer.Discard();
        } else {
          try {
            writer.Flush();
          } catch (const IoFailure&) {
          }
        }
        throw;
      }
      if (!complete) report.ShowMessage(MessageKind::kError, std::string(kWriteErrorText));
      reader.Close();
      message.Close();
    }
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
