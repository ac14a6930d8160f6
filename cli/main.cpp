// msg2mbx-cli: the export from the command line.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checking_report.h"
#include "export_msg_folder.h"
#include "file_layer.h"
#include "io_failure.h"
#include "mailbox_check.h"
#include "path_glue.h"
#include "print_line.h"
#include "progress_line.h"
#ifdef _WIN32
#include "wide_text.h"
#endif

namespace msg2mbx {
namespace {

constexpr int kExitConverted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotOneMessage = 3;

constexpr const char* kUsage =
    "Usage: msg2mbx-cli [--quiet] [--keep-going] [--check[=PROFILES]] [--mboxrd] FOLDER MAILBOX\n"
    "Writes the message text of every .msg file in FOLDER into the mailbox file MAILBOX,\n"
    "which is created afresh (an existing file of that name is emptied first).\n"
    "An empty FOLDER means the current directory; a MAILBOX of - is the standard output,\n"
    "written where it stands.\n"
    "\n"
    "  -q, --quiet   no progress line on a terminal\n"
    "  -k, --keep-going  go on past a message file that cannot be opened or read: its\n"
    "                whole lines before the failure stay, and the files not read are\n"
    "                named at the end (exit status 1)\n"
    "      --check   then read MAILBOX back and report, after the summary, what each kind of\n"
    "                mail program will show: the messages, the files that will not come out as\n"
    "                one message each (dropped, merged, split) and a mailbox it will not open\n"
    "      --check=PROFILES  the same, with the verdict (exit status 3) taken over the profiles\n"
    "                named, comma-separated, or \"all\"; the default is\n"
    "                thunderbird,mutt,neomutt,dovecot,python; the others are rfc4155, formail,\n"
    "                mailutils (reported, but not judged unless named)\n"
    "      --mboxrd  write each text as one mboxrd message (a \"From \" separator line\n"
    "                first, \">From \" quoting, lines ending in LF, an empty line after it),\n"
    "                so that every mail program shows exactly one message per file\n"
    "  -h, --help    show this text\n"
    "  -V, --version show the version\n"
    "\n"
    "Exit status: 0 all files converted, 1 a file could not be read or written,\n"
    "2 wrong usage, 3 (with --check) a file will not come out as one message in a judged\n"
    "profile.\n";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A command that is not what the program takes: what is wrong, and where to read how it is used.
void UsageError(const std::string& what) {
  PrintLine(stderr, "msg2mbx-cli: " + what);
  PrintLine(stderr, "Try 'msg2mbx-cli --help'.");
}

// The CLI's side of the export's reports: status to the progress line, the summary to `out`,
// errors to `err`.
class CliReport : public ExportReport {
 public:
  CliReport(std::string folderText, bool keepGoing, std::FILE* out, std::FILE* err)
      : m_folderText(std::move(folderText)), m_keepGoing(keepGoing), m_out(out), m_err(err) {}

  void ShowStatus(const std::string&) override {}

  void FileStarted(const std::string& name, std::uint64_t mailboxOffset) override {
    m_currentName = name;
    m_bytesDone = mailboxOffset;
    if (m_progress) m_progress->Update(m_started, m_currentName);
    ++m_started;
  }

  void ShowMessage(MessageKind kind, const std::string& text) override {
    ClearProgress();
    if (kind == MessageKind::kInformation) {
      PrintLine(m_out, text);
    } else {
      m_failed = true;
      PrintLine(m_err, "msg2mbx-cli: " + text + ": " + CurrentPath());
    }
  }

  void Beep() override {}

  bool KeepsGoing() override { return m_keepGoing; }
  void FileNotRead(const IoFailure& failure) override;
  // After a run that went on past files it could not read: how many, and the first ten of them.
  void ListFilesNotRead() const;

  void ShowProgress(std::unique_ptr<ProgressLine> progress) { m_progress = std::move(progress); }
  void ClearProgress() {
    if (m_progress) m_progress->Clear();
  }
  bool Failed() const { return m_failed; }
  bool Started() const { return m_started > 0; }
  std::string CurrentPath() const { return GluePath(m_folderText, m_currentName); }
  // The bytes the run has written for the files before the current one.
  std::uint64_t BytesDone() const { return m_bytesDone; }

 private:
  std::string m_folderText;
  bool m_keepGoing;
  std::FILE* m_out;
  std::FILE* m_err;
  std::unique_ptr<ProgressLine> m_progress;
  std::string m_currentName;
  std::int32_t m_started = 0;
  std::uint64_t m_bytesDone = 0;
  bool m_failed = false;
  std::vector<std::string> m_notRead;  // the first kNotReadListed of them
  std::int32_t m_notReadCount = 0;
};

constexpr std::size_t kNotReadListed = 10;

// What `failure` concerned, for the end of its line: what was being done, the file and the
// system's words, and for a failed write the message file being exported.
std::string Activity(const IoFailure& failure, const CliReport& report) {
  std::string activity = FailureDetail(failure);
  if (failure.Operation() == IoOperation::kWriteMailbox && report.Started()) {
    activity += ", exporting " + Quoted(report.CurrentPath());
  }
  return activity;
}

// The one line that tells of `failure`: its cause, and what was being done.
std::string FailureLine(const IoFailure& failure, const CliReport& report) {
  std::string line = "msg2mbx-cli: " + ErrorReportText(failure.Text());
  const std::string activity = Activity(failure, report);
  if (!activity.empty()) line += " (" + activity + ")";
  return line;
}

void CliReport::FileNotRead(const IoFailure& failure) {
  ClearProgress();
  m_failed = true;
  PrintLine(m_err, FailureLine(failure, *this));
  if (m_notRead.size() < kNotReadListed) m_notRead.push_back(CurrentPath());
  ++m_notReadCount;
}

void CliReport::ListFilesNotRead() const {
  if (m_notReadCount == 0) return;
  // After the summary, also where stdout and stderr are one terminal.
  if (m_out != nullptr) std::fflush(m_out);
  PrintLine(m_err, std::to_string(m_notReadCount) + " files could not be read:");
  for (const std::string& path : m_notRead) PrintLine(m_err, "  " + path);
  const std::int32_t rest = m_notReadCount - static_cast<std::int32_t>(m_notRead.size());
  if (rest > 0) PrintLine(m_err, "  and " + std::to_string(rest) + " more");
}

struct Options {
  bool quiet = false;
  bool keepGoing = false;
  bool check = false;
  std::vector<ReaderProfile> judged;  // with --check: the profiles that decide the verdict
  bool mboxrd = false;
  std::vector<std::string> operands;
};

// The profiles of --check=PROFILES ("all", or keys separated by commas), or nothing for a name
// that is no profile's.
std::optional<std::vector<ReaderProfile>> ParseProfiles(const std::string& text) {
  std::vector<ReaderProfile> profiles;
  if (text == "all") {
    for (const ProfileInfo& info : Profiles()) profiles.push_back(info.profile);
    return profiles;
  }
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    const std::optional<ReaderProfile> profile = ProfileByKey(text.substr(start, comma - start));
    if (!profile) return std::nullopt;
    if (std::find(profiles.begin(), profiles.end(), *profile) == profiles.end()) {
      profiles.push_back(*profile);
    }
    if (comma == std::string::npos) return profiles;
    start = comma + 1;
  }
}

// The options, or nothing after printing what --help or --version asked for (`exitCode` 0) or a
// usage error (`exitCode` 2).
std::optional<Options> ParseArguments(int argc, char** argv, int& exitCode) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      options.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-q" || argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "-k" || argument == "--keep-going") {
      options.keepGoing = true;
    } else if (argument == "--check") {
      options.check = true;
      options.judged = DefaultJudgedProfiles();
    } else if (argument.rfind("--check=", 0) == 0) {
      std::optional<std::vector<ReaderProfile>> judged = ParseProfiles(argument.substr(8));
      if (!judged) {
        UsageError("unknown profile in " + argument);
        exitCode = kExitUsage;
        return std::nullopt;
      }
      options.check = true;
      options.judged = std::move(*judged);
    } else if (argument == "--mboxrd") {
      options.mboxrd = true;
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      exitCode = kExitConverted;
      return std::nullopt;
    } else if (argument == "-V" || argument == "--version") {
      std::puts("msg2mbx-cli " MSG2MBX_VERSION);
      exitCode = kExitConverted;
      return std::nullopt;
    } else {
      UsageError("unknown option " + argument);
      exitCode = kExitUsage;
      return std::nullopt;
    }
  }
  if (options.operands.size() != 2) {
    UsageError("expected FOLDER and MAILBOX");
    exitCode = kExitUsage;
    return std::nullopt;
  }
  return options;
}

int Run(int argc, char** argv) {
  int exitCode = kExitConverted;
  const std::optional<Options> options = ParseArguments(argc, argv, exitCode);
  if (!options) return exitCode;
  // On Windows a name copied "as path" comes in double quotes, which no name holds.
  const std::string folderText = NameOfTypedText(options->operands[0]);
  // "-" is the standard output, as in most tools, where the system has a name for it.
  const std::string mailboxName = options->operands[1] == "-" && *kStandardOutputName != '\0'
                                      ? std::string(kStandardOutputName)
                                      : NameOfTypedText(options->operands[1]);

  // A mailbox that is the standard output itself (/dev/stdout, or the file stdout is redirected
  // to) would have its first bytes overwritten by the summary: the summary goes to stderr then.
  // Nothing at all is printed into a stderr that is the mailbox.
  const FileIdentity mailboxIdentity = IdentityOf(mailboxName);
  const auto isMailbox = [&mailboxIdentity](const char* stream) {
    return mailboxIdentity.valid && mailboxIdentity == IdentityOf(stream);
  };
  std::FILE* const err = isMailbox("/dev/stderr") ? nullptr : stderr;
  std::FILE* const out = isMailbox("/dev/stdout") ? err : stdout;
  CliReport report(folderText, options->keepGoing, out, err);
  std::optional<CheckingReport> checking;
  try {
    if (!options->quiet && err != nullptr && IsTerminal(stderr)) {
      // The run tells where each file begins: the bytes of the files done, whatever the mailbox
      // is, and whatever of them is still on its way to it.
      const auto bytesWritten = [&report]() -> std::optional<std::uint64_t> {
        return report.BytesDone();
      };
      report.ShowProgress(std::make_unique<ProgressLine>(
          stderr, CountMsgFiles(folderText, mailboxName), bytesWritten));
    }
    if (options->check) {
      checking.emplace(report, mailboxName, MailboxStartOffset(mailboxName), folderText,
                       options->mboxrd);
    }
    // A folder that is not there to list is a mistake in the command: its listing is opened
    // first, and nothing is touched when it cannot be.
    ExportMsgFolder(
        folderText, mailboxName, checking ? static_cast<ExportReport&>(*checking) : report,
        options->mboxrd ? MailboxForm::kMboxrd : MailboxForm::kTexts, MissingFolder::kFails);
  } catch (const IoFailure& failure) {
    report.ClearProgress();
    PrintLine(err, FailureLine(failure, report));
    return kExitFailed;
  }
  report.ListFilesNotRead();
  int status = report.Failed() ? kExitFailed : kExitConverted;
  if (checking) {
    // After a write error the check only says why it was skipped; 1 stays the status.
    const CheckingReport::Outcome outcome = checking->CheckMailbox(out, err, options->judged);
    if (outcome == CheckingReport::Outcome::kFailed) status = kExitFailed;
    if (outcome == CheckingReport::Outcome::kNotOneMessage && status == kExitConverted) {
      status = kExitNotOneMessage;
    }
  }
  return status;
}

}  // namespace
}  // namespace msg2mbx

namespace {

int Main(int argc, char** argv) {
  int exitCode = 1;
  try {
    exitCode = msg2mbx::Run(argc, argv);
  } catch (const std::exception& failure) {
    msg2mbx::PrintLine(stderr, std::string("msg2mbx-cli: ") + failure.what());
  }
  // A summary or report that never reached its reader (a full disk, a closed pipe) is a failure
  // of the run too, not a success.
  if (const int code = msg2mbx::StdoutError()) {
    // The reader took what it wanted (`| head -1`): nothing is wrong that the user should hear of.
    if (msg2mbx::IsClosedPipe(code)) return msg2mbx::EndForClosedPipe();
    const std::string words = msg2mbx::SystemErrorText(code);
    msg2mbx::PrintLine(
        stderr, "msg2mbx-cli: " + msg2mbx::ErrorReportText(msg2mbx::IoFailureText(code)) +
                    " (writing the standard output" + (words.empty() ? "" : ": " + words) + ")");
    return 1;
  }
  return exitCode;
}

}  // namespace

#ifdef _WIN32
// The arguments as the system holds them, in UTF-16 (the "A" forms would be best-fitted into the
// code page), made UTF-8 as every text inside the program.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> texts;
  for (int i = 0; i < argc; ++i) texts.push_back(msg2mbx::WideToUtf8(wideArgv[i]));
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return Main(argc, argv.data());
}
#else
int main(int argc, char** argv) { return Main(argc, argv); }
#endif
