#include "checking_report.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "check_report.h"
#include "file_layer.h"
#include "io_failure.h"
#include "mailbox_check.h"
#include "message_bytes.h"
#include "path_glue.h"
#include "print_line.h"

namespace msg2mbx {

namespace {

constexpr std::size_t kReadSize = 128 * 1024;
constexpr char kCtrlZ = '\x1a';

// Whether a Ctrl-Z cuts the text of the message file `path` short: it comes before any boundary
// marker (at a line's start, where it makes the boundary line, or after an LF, where the reader
// takes it as text), with bytes after it that the export leaves out. A file that cannot be read
// is not one: the export has said why. `buffer` holds kReadSize bytes.
bool CutShortByCtrlZ(const std::string& path, char* buffer) {
  // The last bytes of the read before, which a marker may begin in.
  constexpr std::size_t kCarried = kBoundaryMarker.size() - 1;
  try {
    File file = File::OpenMessage(path);
    std::size_t carried = 0;
    bool cut = false;
    // Texts are mostly a few KiB: the first read is small, as the export's is.
    std::size_t want = message_bytes::kFirstReadSize;
    for (std::size_t size; (size = file.Read(buffer + carried, want - carried)) != 0;) {
      if (cut) return true;  // a byte after the Ctrl-Z
      const char* const end = buffer + carried + size;
      const char* ctrlZ = static_cast<const char*>(std::memchr(buffer + carried, kCtrlZ, size));
      const std::string_view before(buffer,
                                    static_cast<std::size_t>((ctrlZ ? ctrlZ : end) - buffer));
      if (before.find(kBoundaryMarker) != std::string_view::npos) return false;
      if (ctrlZ != nullptr) {
        if (ctrlZ + 1 < end) return true;
        cut = true;
      }
      carried = std::min(kCarried, before.size());
      std::memmove(buffer, buffer + before.size() - carried, carried);
      want = std::min(want * 2, kReadSize);
    }
    return false;
  } catch (const IoFailure&) {
    return false;
  }
}

}  // namespace

CheckingReport::CheckingReport(ExportReport& inner, std::string mailboxName, std::uint64_t begin,
                               std::string folderText, bool mboxrd)
    : MailboxReadBack(inner, std::move(mailboxName), begin),
      m_folderText(std::move(folderText)),
      m_mboxrd(mboxrd) {}

void CheckingReport::FileStarted(const std::string& name, std::uint64_t mailboxOffset) {
  // Until its text is known to end at its boundary line.
  m_mayBeCut.push_back(name);
  MailboxReadBack::FileStarted(name, mailboxOffset);
}

void CheckingReport::TextEnded(bool atBoundaryLine) {
  // The reader ends a text at the first Ctrl-Z it reads: one that ended at its boundary line had
  // none before the marker.
  if (atBoundaryLine && !m_mayBeCut.empty()) m_mayBeCut.pop_back();
  MailboxReadBack::TextEnded(atBoundaryLine);
}

CheckingReport::Outcome CheckingReport::CheckMailbox(std::FILE* out, std::FILE* err,
                                                     const std::vector<ReaderProfile>& judged) {
  const auto skip = [&](const std::string& why) {
    PrintLine(out, "check: skipped: " + why);
    return Outcome::kSkipped;
  };
  MailboxCheckResult result;
  try {
    switch (WhySkipped()) {
      case Skip::kWriteError:
        return skip("a write error left the mailbox incomplete");
      case Skip::kNotRegularFile:
        return skip("\"" + MailboxName() + "\" is not a regular file");
      case Skip::kNone:
        break;
    }
    result = ReadBack();
  } catch (const IoFailure& failure) {
    PrintLine(err, "msg2mbx-cli: check: " + ErrorReportText(failure.Text()) +
                       " (reading the mailbox \"" + MailboxName() + "\")");
    return Outcome::kFailed;
  }
  std::vector<std::string> lines = CheckReportLines(result, judged);
  // The way out, right after the line that says mail will be lost.
  if (!m_mboxrd) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("check: MAIL WILL BE LOST: ", 0) == 0) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     "check: to have each file as one message of its own in every program "
                     "measured: msg2mbx-cli --mboxrd FOLDER MAILBOX");
        break;
      }
    }
  }
  // Texts that a Ctrl-Z cut short, before the verdict: that loss no mail program can see.
  std::vector<std::string> cut;
  std::int64_t cutCount = 0;
  const std::unique_ptr<char[]> fileBuffer = std::make_unique<char[]>(kReadSize);
  for (const std::string& name : m_mayBeCut) {
    if (!CutShortByCtrlZ(GluePath(m_folderText, name), fileBuffer.get())) continue;
    if (++cutCount <= static_cast<std::int64_t>(MailboxCheck::kListed)) cut.push_back("  " + name);
  }
  if (cutCount > 0) {
    std::vector<std::string> block = {
        "check: MAIL LOST: text ends at a Ctrl-Z before its boundary line, the rest not in the "
        "mailbox: " +
        std::to_string(cutCount) + (cutCount == 1 ? " file" : " files")};
    block.insert(block.end(), cut.begin(), cut.end());
    if (cutCount > static_cast<std::int64_t>(cut.size())) {
      block.push_back("  and " + std::to_string(cutCount - static_cast<std::int64_t>(cut.size())) +
                      " more");
    }
    lines.insert(lines.end() - 1, block.begin(), block.end());
  }
  for (const std::string& line : lines) {
    PrintLine(out, line);
  }
  return EveryFileOneMessage(result, judged) ? Outcome::kOneMessageEach : Outcome::kNotOneMessage;
}

}  // namespace msg2mbx
