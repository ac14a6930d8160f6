// msg2mbx-window-bench: times exports through the real window. It shows TForm1, fills in the
// folder and the mailbox, and clicks Start several times; the message boxes are seen instead of
// shown, so the summary box returns at once. Each run is timed from the click to the moment the
// summary box is asked for, and the paints of the status line during it are counted.
//
//   msg2mbx-window-bench [--runs N] [--warmup N] [--cli PROGRAM] FOLDER MAILBOX
//
// With --cli, every run of the window follows one of `PROGRAM --quiet FOLDER MAILBOX.cli` (the
// command-line program), timed from its start to its end, so that both are timed side by side
// under the same load; each time the two mailboxes must be the same bytes.
//
// Prints one line for each timed run, "run WINDOW-SECONDS PAINTS [CLI-SECONDS]", then
// "window_median_s=X paints_median=Y paints_max=Z peak_rss_mib=R files=N platform=P", with
// "cli_median_s=C window_vs_cli=X/C" after it under --cli. The outputs are removed before every
// run (untimed); the window's last mailbox is left in place.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "export_msg_folder.h"
#include "file_layer.h"
#include "io_failure.h"
#include "message_box.h"
#include "path_glue.h"

namespace {

using msg2mbx::MessageBox;
using msg2mbx::TForm1;

// Counts the status line's paints and keeps its text at the last one. It sees a paint before
// the window does, so the text is right for the paints the window makes itself: those of its
// status, whose text it sets first.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QLabel* label) : m_label(label) { label->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_label && event->type() == QEvent::Paint) {
      ++paints;
      lastPainted = m_label->text();
    }
    return false;
  }

  int paints = 0;
  QString lastPainted;

 private:
  QLabel* m_label;
};

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "msg2mbx-window-bench: %s\n", text.c_str());
  std::exit(1);
}

// Runs the event loop for `ms` milliseconds.
void Settle(qint64 ms) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), &loop, &QEventLoop::quit);
  loop.exec();
}

int ParseCount(const char* text, const char* option) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0 || value > 1000) {
    Fail(std::string("bad number for ") + option + ": " + text);
  }
  return static_cast<int>(value);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs `program --quiet folder mailbox` with its output thrown away; the seconds from its start
// to its end.
double TimeCli(const std::string& program, const std::string& folder, const std::string& mailbox) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string quiet = "--quiet";
  std::string folderArgument = folder;
  std::string mailboxArgument = mailbox;
  std::string programArgument = program;
  char* const argv[] = {programArgument.data(), quiet.data(), folderArgument.data(),
                        mailboxArgument.data(), nullptr};
  QElapsedTimer clock;
  clock.start();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) Fail("cannot start " + program + ": " + std::strerror(failed));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("cannot wait for " + program);
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(program + " failed");
  return seconds;
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) return false;
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  while (first && second) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount() ||
        !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) {
      return false;
    }
  }
  return first.eof() && second.eof();
}

void Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot remove " + path);
}

struct RunResult {
  double seconds = 0;
  int paints = 0;
  double cliSeconds = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  int runs = 5;
  int warmup = 1;
  std::string cli;
  std::vector<std::string> operands;
  const QStringList arguments = QCoreApplication::arguments();
  for (int i = 1; i < arguments.size(); ++i) {
    const std::string argument = arguments[i].toStdString();
    if ((argument == "--runs" || argument == "--warmup") && i + 1 < arguments.size()) {
      const int value = ParseCount(arguments[++i].toLocal8Bit().constData(), argument.c_str());
      (argument == "--runs" ? runs : warmup) = value;
    } else if (argument == "--cli" && i + 1 < arguments.size()) {
      cli = arguments[++i].toLocal8Bit().toStdString();
    } else {
      operands.push_back(arguments[i].toLocal8Bit().toStdString());
    }
  }
  if (operands.size() != 2 || runs < 1) {
    Fail("usage: msg2mbx-window-bench [--runs N] [--warmup N] [--cli PROGRAM] FOLDER MAILBOX");
  }
  const std::string& folder = operands[0];
  const std::string& mailbox = operands[1];
  const std::string cliMailbox = mailbox + ".cli";
  msg2mbx::IgnoreWriteSignals();

  TForm1 form;
  PaintCounter counter(form.Label6);
  form.show();
  QElapsedTimer exposing;
  exposing.start();
  while (!form.windowHandle() || !form.windowHandle()->isExposed()) {
    if (exposing.elapsed() > 10000) Fail("the window was not shown within 10 s");
    Settle(10);
  }
  Settle(200);
  form.edMsgDir->setText(QString::fromLocal8Bit(folder));
  form.edMBXName->setText(QString::fromLocal8Bit(mailbox));

  // The files of the folder, by the listing the export takes (the mailbox is not there yet), and
  // what the window must show at the summary: the last file's status and the count.
  Remove(mailbox);
  std::int32_t files = 0;
  std::string lastName;
  try {
    msg2mbx::DirSearch search(msg2mbx::GluePath(folder, msg2mbx::kSearchName),
                              msg2mbx::FileIdentity{});
    for (std::string name; search.Next(name); ++files) lastName = name;
  } catch (const msg2mbx::IoFailure& failure) {
    Fail(folder + ": " + failure.Text());
  }
  if (files == 0) Fail("no message files in " + folder);
  const QString expectedStatus =
      QString::fromLocal8Bit(std::string(msg2mbx::kStatusPrefix) + lastName);
  const QString expectedSummary = QString::fromLocal8Bit(msg2mbx::SummaryText(files, mailbox));

  QElapsedTimer clock;
  std::optional<qint64> summaryAt;
  int paintsAtSummary = 0;
  std::vector<std::string> problems;
  // After the summary the window may offer to write the mailbox again in the mboxrd form (the
  // store's texts hold "From " lines): declined, as it comes after the time taken.
  MessageBox::SetAnswer(false);
  MessageBox::SetInterceptor([&](const MessageBox::Box& box) {
    if (box.question && summaryAt) return;
    if (box.icon != MessageBox::Icon::kInformation) {
      problems.push_back("an error box: " + box.text.toStdString());
      return;
    }
    summaryAt = clock.nsecsElapsed();
    paintsAtSummary = counter.paints;
    if (box.text != expectedSummary) problems.push_back("summary: " + box.text.toStdString());
    // The status line shows the current status whenever a box comes.
    if (counter.lastPainted != expectedStatus || form.Label6->text() != expectedStatus) {
      problems.push_back("the status line showed \"" + counter.lastPainted.toStdString() +
                         "\", not \"" + expectedStatus.toStdString() + "\", at the summary");
    }
  });

  // A short pause in the event loop before each run, as a user's click comes to an idle window;
  // before the window's, long enough also that the status line's last paint lies further back
  // than its paint interval, as it does at a user's click.
  constexpr qint64 kPauseMs = 10;
  QElapsedTimer sinceLastRun;
  sinceLastRun.start();
  std::vector<RunResult> results;
  for (int run = 0; run < warmup + runs; ++run) {
    RunResult result;
    if (!cli.empty()) {
      Remove(cliMailbox);
      Settle(kPauseMs);
      result.cliSeconds = TimeCli(cli, folder, cliMailbox);
    }
    Remove(mailbox);
    Settle(std::max(kPauseMs, 2 * TForm1::kStatusPaintInterval - sinceLastRun.elapsed()));
    summaryAt.reset();
    counter.paints = 0;
    clock.start();
    form.sbtStart->click();
    sinceLastRun.start();
    if (!summaryAt) problems.push_back("no summary box");
    if (!problems.empty()) Fail(problems.front());
    if (!cli.empty() && !SameBytes(mailbox, cliMailbox)) {
      Fail("the window's mailbox and " + cli + "'s differ");
    }
    result.seconds = static_cast<double>(*summaryAt) / 1e9;
    result.paints = paintsAtSummary;
    if (run < warmup) continue;
    results.push_back(result);
    std::printf("run %.4f %d", result.seconds, result.paints);
    if (!cli.empty()) std::printf(" %.4f", result.cliSeconds);
    std::printf("\n");
  }
  MessageBox::SetInterceptor({});
  if (!cli.empty()) Remove(cliMailbox);

  std::vector<double> seconds;
  std::vector<double> paints;
  std::vector<double> cliSeconds;
  for (const RunResult& result : results) {
    seconds.push_back(result.seconds);
    paints.push_back(result.paints);
    cliSeconds.push_back(result.cliSeconds);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "window_median_s=%.4f paints_median=%g paints_max=%g peak_rss_mib=%.1f files=%d "
      "platform=%s",
      Median(seconds), Median(paints), *std::max_element(paints.begin(), paints.end()),
      static_cast<double>(usage.ru_maxrss) / 1024, static_cast<int>(files),
      QGuiApplication::platformName().toLocal8Bit().constData());
  if (!cli.empty()) {
    std::printf(" cli_median_s=%.4f window_vs_cli=%.3f", Median(cliSeconds),
                Median(seconds) / Median(cliSeconds));
  }
  std::printf("\n");
  return 0;
}
