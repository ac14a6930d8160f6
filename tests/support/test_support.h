#pragma once

// Helpers shared by the tests: scratch folders, whole-file reads and writes, a report that
// records what the export says, and running a program with a time limit.

#include <string>
#include <vector>

#include "export_report.h"

namespace msg2mbx::test {

// A fresh folder under the system's temporary folder, removed with all it holds at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return m_path; }
  // Path(), the separator and `name`, whose "/" are taken as separators (Native).
  std::string operator/(const std::string& name) const;

 private:
  std::string m_path;
};

// Makes the process's current directory `path` until the guard ends.
class CurrentDirectoryGuard {
 public:
  explicit CurrentDirectoryGuard(const std::string& path);
  ~CurrentDirectoryGuard();
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

 private:
  std::string m_saved;
};

// `path` with every "/" replaced by the system's separator (a backslash on Windows).
std::string Native(std::string path);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDirectory(const std::string& path);
// Takes away every write permission (on Windows: sets the read-only attribute).
void MakeReadOnly(const std::string& path);

// What a message file's bytes give in the mailbox, by the line rules, worked out independently
// of the reader: lines end at CR or CR LF, a Ctrl-Z ends the file, a boundary line ends the text.
std::string ReferenceMailboxText(const std::string& fileBytes);

// Records every report as one string: "status:<text>", "error:<text>", "info:<text>", "beep".
class RecordingReport : public ExportReport {
 public:
  void ShowStatus(const std::string& text) override;
  void ShowMessage(MessageKind kind, const std::string& text) override;
  void Beep() override;

  std::vector<std::string> calls;
  // The file names of the status calls, in order.
  std::vector<std::string> Exported() const;
};

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal, or by the time limit
  bool timedOut = false;
  // On Windows, where a program writes its text with CR LF line ends, given with LF.
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string workingDirectory;   // empty: the test's own
  long fileSizeLimit = -1;        // RLIMIT_FSIZE for the child, in bytes; -1: unchanged (POSIX)
  bool stderrOnTerminal = false;  // stderr is a pseudo-terminal, captured into `err` (POSIX)
  int timeoutSeconds = 30;
};

// Runs `argv` (argv[0] a path) with stdin from the null device, collecting stdout and stderr.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace msg2mbx::test
