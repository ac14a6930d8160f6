#pragma once

#include <cstdint>
#include <string>

#include "byte_stream.h"
#include "export_report.h"
#include "mailbox_form.h"
#include "mailbox_writer.h"
#include "msg_line_reader.h"

namespace msg2mbx {

// The message files an export takes, one at a time: the folder's listing for ExportMsgFolder,
// files in memory for tests.
class MessageFiles {
 public:
  virtual ~MessageFiles() = default;
  // The next file's name; false when there are no more.
  virtual bool Next(std::string& name) = 0;
  // Opens the file Next named last; the source stays valid until Close. A failure raises
  // IoFailure (kOpenMessage). Null: the file opened proved to be the mailbox, and is left out
  // (not counted, not read; Close is not called for it).
  virtual ByteSource* Open(const std::string& name) = 0;
  // Closes the file opened last. A failure may raise IoFailure (kCloseMessage).
  virtual void Close() = 0;
  // The modification time of the file opened last, in seconds since 1970: the mboxrd form's
  // separator date for a text without a usable Date:. Asked at most once per file.
  virtual std::int64_t ModificationTime() { return 0; }
};

// The sizes of the run's buffers; tests use tiny ones to reach their edges.
struct RunBuffers {
  std::size_t reader = MsgLineReader::kDefaultBufferSize;
  std::size_t writer = MailboxWriter::kDefaultCapacity;
};

// The loop of ExportMsgFolder between creating the mailbox and closing it: writes the text of
// every file that `files` yields into `mailbox` (empty at the start), in the given form, with the
// ShowStatus, FileStarted, StillExporting and "Write error" reports, and returns how many files
// it took. Leaves by IoFailure as ExportMsgFolder does.
// Every failure has the outcome that reading each file line by line and writing each line on its
// own would have, whatever the form: the whole lines before it stay (in the mboxrd form the whole
// mail lines, after the separator line), and the first failure met so is the one that counts. A
// short write ends that file with "Write error" and the run goes on; a refused write at a line
// start, or a failed read, ends the run. The mboxrd form's closing empty line is written only for
// a text read to its end.
// Where the mailbox reserves room ahead, the files' bytes go out in blocks across files (see
// MailboxWriter); a run that ends early writes out those of the files done first, and while any
// are buffered an interrupt (HeldInterrupts) waits for them to be written before it ends the
// process.
std::int32_t ExportMessageFiles(MessageFiles& files, ByteSink& mailbox, ExportReport& report,
                                const RunBuffers& buffers = {},
                                MailboxForm form = MailboxForm::kTexts);

}  // namespace msg2mbx
