// msg2mbx-cli: the export from the command line.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checking_report.h"
#include "export_msg_folder.h"
#include "io_failure.h"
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
    "Usage: msg2mbx-cli [--quiet] [--check] FOLDER MAILBOX\n"
    "Writes the message text of every .msg file in FOLDER into the mailbox file MAILBOX,\n"
    "which is created afresh (an existing file of that name is emptied first).\n"
    "An empty FOLDER means the current directory.\n"
    "\n"
    "  -q, --quiet   no progress line on a terminal\n"
    "      --check   then read MAILBOX back and report, after the summary, the files that will\n"
    "                not come out as one message each in a mail program (merged or split)\n"
    "      --help    show this text\n"
    "      --version show the version\n"
    "\n"
    "Exit status: 0 all files converted, 1 a file could not be read or written,\n"
    "2 wrong usage, 3 (with --check) a file will not come out as one message.\n";

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The CLI's side of the export's reports: status to the progress line, messages to the streams.
class CliReport : public ExportReport {
 public:
  CliReport(std::string folderText, std::unique_ptr<ProgressLine> progress)
      : m_folderText(std::move(folderText)), m_progress(std::move(progress)) {}

  void ShowStatus(const std::string& text) override {
    m_currentName.assign(text, kStatusPrefix.size());
    if (m_progress) m_progress->Update(m_started, m_currentName);
    ++m_started;
  }

  void ShowMessage(MessageKind kind, const std::string& text) override {
    ClearProgress();
    if (kind == MessageKind::kInformation) {
      PrintLine(stdout, text);
    } else {
      m_failed = true;
      PrintLine(stderr, "msg2mbx-cli: " + text + ": " + CurrentPath());
    }
  }

  void Beep() override {}

  void ClearProgress() {
    if (m_progress) m_progress->Clear();
  }
  bool Failed() const { return m_failed; }
  bool Started() const { return m_started > 0; }
  std::string CurrentPath() const { return GluePath(m_folderText, m_currentName); }

 private:
  std::string m_folderText;
  std::unique_ptr<ProgressLine> m_progress;
  std::string m_currentName;
  std::int32_t m_started = 0;
  bool m_failed = false;
};

// What was being done when `failure` happened, for the end of its line.
std::string Activity(const IoFailure& failure, const CliReport& report) {
  const std::string path = Quoted(failure.Path());
  switch (failure.Operation()) {
    case IoOperation::kCreateMailbox:
      return "creating the mailbox " + path;
    case IoOperation::kWriteMailbox:
      return "writing the mailbox " + path +
             (report.Started() ? ", exporting " + Quoted(report.CurrentPath()) : "");
    case IoOperation::kCloseMailbox:
      return "closing the mailbox " + path;
    case IoOperation::kOpenMessage:
      return "opening the message file " + path;
    case IoOperation::kReadMessage:
      return "reading the message file " + path;
    case IoOperation::kCloseMessage:
      return "closing the message file " + path;
    case IoOperation::kChangeDirectory:
    case IoOperation::kOther:
      break;
  }
  return {};
}

struct Options {
  bool quiet = false;
  bool check = false;
  std::vector<std::string> operands;
};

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
    } else if (argument == "--check") {
      options.check = true;
    } else if (argument == "--help") {
      std::fputs(kUsage, stdout);
      exitCode = kExitConverted;
      return std::nullopt;
    } else if (argument == "--version") {
      std::puts("msg2mbx-cli " MSG2MBX_VERSION);
      exitCode = kExitConverted;
      return std::nullopt;
    } else {
      std::fprintf(stderr, "msg2mbx-cli: unknown option %s\n%s", argument.c_str(), kUsage);
      exitCode = kExitUsage;
      return std::nullopt;
    }
  }
  if (options.operands.size() != 2) {
    std::fprintf(stderr, "msg2mbx-cli: expected FOLDER and MAILBOX\n%s", kUsage);
    exitCode = kExitUsage;
    return std::nullopt;
  }
  return options;
}

int Run(int argc, char** argv) {
  int exitCode = kExitConverted;
  const std::optional<Options> options = ParseArguments(argc, argv, exitCode);
  if (!options) return exitCode;
  const std::string& folderText = options->operands[0];
  const std::string& mailboxName = options->operands[1];

  std::unique_ptr<ProgressLine> progress;
  if (!options->quiet && IsTerminal(stderr)) {
    progress = std::make_unique<ProgressLine>(stderr, CountMsgFiles(folderText, mailboxName));
  }
  CliReport report(folderText, std::move(progress));
  std::optional<CheckingReport> checking;
  if (options->check) checking.emplace(report, mailboxName);
  try {
    ExportMsgFolder(folderText, mailboxName,
                    checking ? static_cast<ExportReport&>(*checking) : report);
  } catch (const IoFailure& failure) {
    report.ClearProgress();
    std::string line = "msg2mbx-cli: " + ErrorReportText(failure.Text());
    const std::string activity = Activity(failure, report);
    if (!activity.empty()) line += " (" + activity + ")";
    PrintLine(stderr, line);
    return kExitFailed;
  }
  int status = report.Failed() ? kExitFailed : kExitConverted;
  if (checking) {
    // After a write error the check only says why it was skipped; 1 stays the status.
    const CheckingReport::Outcome outcome = checking->CheckMailbox(stdout, stderr);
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
    std::fprintf(stderr, "msg2mbx-cli: %s\n", failure.what());
  }
  // A summary or report that never reached its reader (a full disk, a closed pipe) is a failure
  // of the run too, not a success.
  if (const int code = msg2mbx::StdoutError()) {
    std::fprintf(stderr, "msg2mbx-cli: %s (writing the standard output)\n",
                 msg2mbx::ErrorReportText(msg2mbx::IoFailureText(code)).c_str());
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
