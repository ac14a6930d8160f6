#pragma once

#include <cstdint>
#include <string>

namespace msg2mbx {

class IoFailure;

enum class MessageKind { kError, kInformation };

// How an export run talks to its user. Every call comes on the thread that runs
// ExportMsgFolder, before the run returns, in this order:
//   - ShowStatus("Exporting " + name) once for each message file taken, before it is opened,
//     then, once it is open, FileStarted with its name and where its text begins in the mailbox
//     (a file that proves to be the mailbox itself once open gets none, and is not counted);
//   - StillExporting() any number of times while that file is read;
//   - TextEnded once the copy of an opened file's text has ended, before that file's "Write
//     error" or FileNotRead, if any;
//   - ShowMessage(kError, "Write error") after a short write to the mailbox, at most once for
//     each file, before that file is closed (where the last files' bytes were kept in room the
//     mailbox reserved, a write of them that still fails, an I/O error, comes after the last
//     file, before the summary);
//   - FileNotRead(failure), when KeepsGoing, for a file that could not be opened or read, in
//     place of the failure that would have ended the run (never together with "Write error": a
//     short write met first ends that file before its failed read);
//   - when every file is done: Beep, then ShowMessage(kInformation, summary), the last call.
// A run that ends by an IoFailure makes no call after the failure: no beep and no summary; the
// last status names the file being exported when it failed, if any. An exception thrown by one
// of these calls ends the run as an IoFailure would, every file released.
class ExportReport {
 public:
  virtual ~ExportReport() = default;
  // Shows `text` as the current status, visible at once: the run does not return to an event
  // loop between files.
  virtual void ShowStatus(const std::string& text) = 0;
  // Shows a message of that kind and returns when the user has seen it.
  virtual void ShowMessage(MessageKind kind, const std::string& text) = 0;
  // Sounds the default beep.
  virtual void Beep() = 0;
  // The message file `name` is taken next, its text to begin `mailboxOffset` bytes into the
  // mailbox (the bytes the export has written before it, those kept back from a failed read not
  // counted); the default does nothing.
  virtual void FileStarted(const std::string& name, std::uint64_t mailboxOffset) {
    static_cast<void>(name);
    static_cast<void>(mailboxOffset);
  }
  // Called while the current file is being read, each time it needs a further read; the default
  // does nothing. Lets a front end that holds back status paints show the current one during a
  // long file.
  virtual void StillExporting() {}
  // The copy of the text of the message file last started has ended: at its boundary line
  // (`atBoundaryLine`), or else at the file's end, a Ctrl-Z, a failed read or a short write; the
  // default does nothing.
  virtual void TextEnded(bool atBoundaryLine) { static_cast<void>(atBoundaryLine); }
  // Whether the run goes on past a message file that cannot be opened or read; asked once, before
  // the first file. The default does not: the failure ends the run.
  virtual bool KeepsGoing() { return false; }
  // The message file last started could not be opened or read (`failure` says why); the run goes
  // on with the next file. What its text gave before the failure stays in the mailbox: its whole
  // lines, and in the mboxrd form the message they make, closed by its empty line.
  virtual void FileNotRead(const IoFailure& failure) { static_cast<void>(failure); }
};

}  // namespace msg2mbx
