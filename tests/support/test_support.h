#pragma once

// Helpers shared by the tests: scratch folders, whole-file reads and writes, a report that
// records what the export says, and running a program with a time limit.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "export_report.h"
#include "fault_model.h"
#include "io_failure.h"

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

// Names are UTF-8; on Windows each is taken as it stands (a full path's last part with trailing
// dots or blanks, or a device name such as "nul.msg", is a file of that name).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
void MakeDirectory(const std::string& path);
// Takes away every write permission (on Windows: sets the read-only attribute).
void MakeReadOnly(const std::string& path);

// A message store: each file's name and bytes.
using Store = std::map<std::string, std::string>;
// Writes every file of `files` into `folder`.
void WriteStore(const std::string& folder, const Store& files);
// The mailbox a run should have written: the texts of the files named in `order`, one after
// another.
std::string ExpectedMailbox(const Store& files, const std::vector<std::string>& order);
std::vector<std::string> Sorted(std::vector<std::string> names);
// A store of `count` small files, "f0.msg" on, each with a text of its own.
Store ManyFiles(int count);
// The first `count` names of `order`.
std::vector<std::string> FirstOf(const std::vector<std::string>& order, std::size_t count);
// Runs an export (ExportMsgFolder) that must fail, and gives its failure; a test failure when it
// does not fail.
IoFailure FailedExport(const std::string& folder, const std::string& mailbox,
                       RecordingReport& report);

// A store as a reader that keeps no envelope line leaves it: no text begins with "From ", so in
// the default form Thunderbird shows none of them and Mutt and Dovecot refuse the mailbox; a body
// line begins with "From " and one with ">From ", a header block has no empty line after it, one
// file ends in its boundary line and data.
Store StoreWithoutEnvelopeLines();
// The default form's mailbox of the store in `folder`: each file's text by the reference model,
// in the order the export takes them.
std::string DefaultFormMailbox(const std::string& folder);
// The mailbox `msg2mbx-cli --mboxrd` writes of the store in `folder`: the same run, by the engine,
// into `mailbox`, whose bytes it returns.
std::string MboxrdFormMailbox(const std::string& folder, const std::string& mailbox);

// Expects `call` to raise an IoFailure with `text` and `operation` (as fmt's EXPECT_SYSTEM_ERROR
// does), reported at the caller's line; returns the failure raised, for further checks, or an
// empty one.
#define ExpectIoFailure(call, text, operation) \
  ::msg2mbx::test::ExpectIoFailureAt(__FILE__, __LINE__, call, text, operation)
IoFailure ExpectIoFailureAt(const char* file, int line, const std::function<void()>& call,
                            const std::string& text, IoOperation operation);

// (Windows) `path` for the system's wide functions: UTF-16, and a full path in the "\\?\" form,
// which the system takes as it stands.
std::wstring WindowsPath(const std::string& path);

// What a message file's bytes give in the mailbox, by the reference model of the line rules
// (reference_model.h), which is written apart from the reader.
std::string ReferenceMailboxText(const std::string& fileBytes);

// The message files of `folder` in the order an export of it into `mailbox` (none: empty) takes
// them, by the export's own listing.
std::vector<std::string> ListingOrder(const std::string& folder, const std::string& mailbox = {});

// What an export of a copy of the sample store in `folder` gives: the expected text of each of its
// message files (`samples`/expected/NAME.mbx-part), in the order the export takes them.
std::string ExpectedSampleMailbox(const std::string& samples, const std::string& folder);

// A message store made up from a fixed seed: `files` files of every line-end style (CR LF, CR,
// LF, CR CR LF, none at the end), with NUL, LF and high bytes inside lines, Ctrl-Z, boundary
// lines and lines that only look like them at random places, and a few files large enough to
// cross the reader's buffer sizes. The same seed gives the same store everywhere.
std::vector<std::pair<std::string, std::string>> GeneratedStore(std::uint32_t seed, int files);

// A list of byte strings as one string and back, for results that come from a child process.
std::string EncodeRecords(const std::vector<std::string>& records);
std::vector<std::string> DecodeRecords(const std::string& encoded);

// Ends the test process with a failure when the scope lasts longer than `seconds`, so that a hang
// fails the test instead of blocking the run (POSIX).
class TimeBound {
 public:
  explicit TimeBound(unsigned seconds);
  ~TimeBound();
  TimeBound(const TimeBound&) = delete;
  TimeBound& operator=(const TimeBound&) = delete;
};

// How many file descriptors the process has open (POSIX).
int OpenDescriptorCount();
// For each of `paths`, whether one of the process's descriptors is open on the file it names
// (POSIX).
std::vector<bool> OpenInProcess(const std::vector<std::string>& paths);

// The ids of the threads the process runs now (Windows).
std::vector<unsigned long> ThreadsOfProcess();

// Whether the file system of `folder` reserves room past a file's end, its size kept
// (fallocate with FALLOC_FL_KEEP_SIZE), as the mailbox's writes rely on to go out in blocks
// (Linux).
bool ReservesRoomAhead(const std::string& folder);

// Whether the process may take another user's identity: it runs as root (POSIX).
bool CanRunAsNobody();
// A copy of `program` in `dir`, which every user may then enter, that user nobody may run, wherever
// the build is (POSIX).
std::string CopyForNobody(const TempDir& dir, const std::string& program);

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal, or by the time limit
  int signal = 0;     // the signal that ended it, if one did (POSIX)
  bool timedOut = false;
  // On Windows, where a program writes its text with CR LF line ends, given with LF.
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string workingDirectory;   // empty: the test's own
  long fileSizeLimit = -1;        // RLIMIT_FSIZE for the child, in bytes; -1: unchanged (POSIX)
  bool asNobody = false;          // the child runs as user nobody, with no other group (POSIX)
  bool stderrOnTerminal = false;  // stderr is a pseudo-terminal, captured into `err` (POSIX)
  bool stdoutClosedPipe = false;  // stdout is a pipe whose reading end is closed
  bool stdoutReadOnly = false;    // stdout is a file opened for reading only (Windows)
  int timeoutSeconds = 30;        // then the child is killed and `timedOut` set
  // Changes to the child's environment, in order: "NAME=VALUE" sets NAME, a bare "NAME" removes
  // it (POSIX).
  std::vector<std::string> environment;
};

// Runs `argv` (argv[0] a path) with stdin from the null device, collecting stdout and stderr.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// RunProcess of `program` with `args`, expecting it to end by itself within the time limit.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Runs `body` in a forked child under `options` (working directory, file-size limit, user and time
// limit; the stream options do not apply). What `body` returns comes back in `out`; the child
// exits 0, or 1 after an exception, whose text is then `out` (POSIX).
ProcessResult RunInChild(const std::function<std::string()>& body,
                         const ProcessOptions& options = {});

}  // namespace msg2mbx::test
