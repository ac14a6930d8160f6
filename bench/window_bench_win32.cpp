// msg2mbx-window-bench.exe: what the Windows window costs an export.
//
//   msg2mbx-window-bench.exe FOLDER MAILBOX ROUNDS
//
// Exports FOLDER into MAILBOX, in each round once with a report that shows nothing and once with
// the real window shown as the report (its status line and what it paints), in one process, so
// that both pay the same for the files; prints each run's seconds and the median of the ratios
// window / silent. The window's message loop runs for a second before each run, so that it is
// painted and idle when the export starts.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "export_msg_folder.h"
#include "message_box.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentReport : public msg2mbx::ExportReport {
 public:
  void ShowStatus(const std::string&) override {}
  void ShowMessage(msg2mbx::MessageKind, const std::string&) override {}
  void Beep() override {}
};

double Export(const std::string& folder, const std::string& mailbox,
              msg2mbx::ExportReport& report) {
  const Clock::time_point start = Clock::now();
  msg2mbx::ExportMsgFolder(folder, mailbox, report);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Settle(msg2mbx::TForm1& form) {
  const Clock::time_point end = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < end) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      msg2mbx::HandleMessage(form, message);
    }
    ::Sleep(10);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: msg2mbx-window-bench.exe FOLDER MAILBOX ROUNDS\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string mailbox = argv[2];
  const int rounds = std::atoi(argv[3]);
  // The summary goes nowhere: the run ends with it.
  msg2mbx::MessageBoxes::SetInterceptor([](const msg2mbx::MessageBoxes::Box&) {});
  msg2mbx::SetUpApplication();
  msg2mbx::TForm1 form;
  form.Show();
  SilentReport silent;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    Settle(form);
    const double quiet = Export(folder, mailbox, silent);
    Settle(form);
    const double window = Export(folder, mailbox, form);
    std::printf("round %d: silent %.3f s, window %.3f s\n", round + 1, quiet, window);
    ratios.push_back(window / quiet);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("window_vs_silent=%.3f\n", ratios.empty() ? 0.0 : ratios[ratios.size() / 2]);
  return 0;
}
