// The helpers that need POSIX: scratch folders, permissions and child processes.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include "test_support.h"

namespace msg2mbx::test {

namespace {

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change errno.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Gives back every permission the tests may have taken away, so that the folder can be removed.
void RestorePermissions(const std::filesystem::path& root) {
  // Every error is ignored, so the TempDir destructor that calls this never throws and the removal
  // still goes on.
  std::error_code ignored;
  // The root comes first: without its owner's read and execute permission the walk below could not
  // list it.
  std::filesystem::permissions(root, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  // Each directory gets its permissions back in the body before increment() descends into it,
  // which lets the walk enter folders a test made unreadable; skip_permission_denied covers any it
  // still cannot open.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symbolic links are skipped because permissions() follows them by default and would change a
    // target outside the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
}

}  // namespace

TempDir::TempDir() {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/msg2mbx-test-XXXXXX";
  // mkdtemp replaces the six X in place, so `pattern` itself becomes the created folder's path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error(SystemError("mkdtemp"));
  m_path = pattern;
}

TempDir::~TempDir() {
  // Permissions come back first, because remove_all cannot delete the entries of a folder its
  // owner may not write.
  RestorePermissions(m_path);
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

void MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error(SystemError("mkdir " + path));
}

void MakeReadOnly(const std::string& path) {
  if (::chmod(path.c_str(), 0444) != 0) throw std::runtime_error(SystemError("chmod " + path));
}

namespace {

// Runs as a signal handler, so it calls only write and _exit, which may be used there; no
// destructors or atexit handlers run.
void OnTimeBound(int) {
  static const char kText[] = "\nThe test's time bound ran out: it hangs.\n";
  // sizeof counts the closing NUL, hence the minus one.
  ssize_t ignored = ::write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  ::_exit(124);
}

}  // namespace

TimeBound::TimeBound(unsigned seconds) {
  // A process has a single alarm, so a TimeBound made while another lives replaces the first one's
  // deadline, and either destructor cancels whatever alarm is pending.
  struct sigaction action {};
  action.sa_handler = OnTimeBound;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

TimeBound::~TimeBound() { ::alarm(0); }

int OpenDescriptorCount() {
  // /proc/self/fd holds one numbered entry per open descriptor; only "." and ".." start with a
  // dot, and they are skipped.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error(SystemError("opendir /proc/self/fd"));
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own
}

std::vector<bool> OpenInProcess(const std::vector<std::string>& paths) {
  // Files are compared by device and inode, so a path matches whatever name the descriptor was
  // opened with, including another hard link to the same file.
  std::set<std::pair<dev_t, ino_t>> open;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) throw std::runtime_error(SystemError("opendir /proc/self/fd"));
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st;
    // fstatat follows the /proc link to the open file itself; an entry whose stat fails is left
    // out.
    if (entry->d_name[0] != '.' && ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
      open.emplace(st.st_dev, st.st_ino);
    }
  }
  ::closedir(dir);
  std::vector<bool> result;
  for (const std::string& path : paths) {
    struct stat st;
    // A path that cannot be stat'ed counts as not open.
    result.push_back(::stat(path.c_str(), &st) == 0 && open.count({st.st_dev, st.st_ino}) > 0);
  }
  return result;
}

bool ReservesRoomAhead(const std::string& folder) {
#ifdef __linux__
  // The probe lives in the folder itself, since the answer depends on that folder's file system.
  const std::string probe = folder + "/.reserve-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Asks for 4096 bytes past the end without changing the size; any failure, including no support,
  // gives false, and the probe is removed either way.
  const bool reserves = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  return reserves;
#else
  static_cast<void>(folder);
  return false;
#endif
}

// Both running as root and a user named nobody are needed to switch the child's identity.
bool CanRunAsNobody() { return ::geteuid() == 0 && ::getpwnam("nobody") != nullptr; }

std::string CopyForNobody(const TempDir& dir, const std::string& program) {
  // 0777 lets nobody enter the scratch folder, which mkdtemp made for its owner only.
  if (::chmod(dir.Path().c_str(), 0777) != 0) throw std::runtime_error(SystemError("chmod"));
  // Example: program "/build/bin/msg2mbx-cli" gives "<dir>/msg2mbx-cli".
  const std::string copy = dir / std::filesystem::path(program).filename().string();
  // With default options copy_file throws when the copy already exists.
  std::filesystem::copy_file(program, copy);
  if (::chmod(copy.c_str(), 0755) != 0) throw std::runtime_error(SystemError("chmod"));
  return copy;
}

namespace {

// With change false the child keeps the test's user, and uid and gid are not used.
struct ChildUser {
  bool change = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Looked up before the fork, so that the child calls nothing but system calls.
ChildUser ChildUserFor(const ProcessOptions& options) {
  ChildUser user;
  if (!options.asNobody) return user;
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user nobody");
  user.change = true;
  user.uid = nobody->pw_uid;
  user.gid = nobody->pw_gid;
  return user;
}

// In a forked child: the working directory, the file-size limit and the user `options` ask for.
// Returns false when one of them could not be set.
bool PrepareChild(const ProcessOptions& options, const ChildUser& user) {
  // The directory is entered before the user changes, so access to it is checked as the test's own
  // user.
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
    return false;
  }
  if (options.fileSizeLimit >= 0) {
    // Soft and hard limit alike, so the child cannot raise it again; writes past it fail with
    // EFBIG or raise SIGXFSZ.
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                       static_cast<rlim_t>(options.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  }
  // Supplementary groups and the group go first: once the user id is no longer root, those two
  // calls would be refused.
  if (user.change &&
      (::setgroups(0, nullptr) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
       ::setresuid(user.uid, user.uid, user.uid) != 0)) {
    return false;
  }
  return true;
}

// Reads the child's streams (-1: none) until they end, then waits for it; at the deadline the
// child is killed.
void Collect(pid_t pid, int outFd, int errFd, int timeoutSeconds, ProcessResult& result) {
  // One deadline covers reading and waiting together, so the whole collection stays within
  // timeoutSeconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  const auto left = [&deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
        .count();
  };
  // poll ignores entries with a negative descriptor, so errFd -1 from RunInChild needs no special
  // case.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = (outFd >= 0) + (errFd >= 0);
  while (open > 0 && !result.timedOut) {
    if (left() <= 0) {
      result.timedOut = true;
      break;
    }
    // EINTR just starts another round with the time left; any other poll error stops reading, and
    // the streams are closed below.
    if (::poll(fds, 2, static_cast<int>(left())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // revents also reports POLLHUP, for which read returns 0 and the stream is closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {  // end of output, or EIO once the terminal's last user is gone
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  // The streams may end before the child does.
  while (!result.timedOut && ::waitpid(pid, &status, WNOHANG) == 0) {
    if (left() <= 0) {
      result.timedOut = true;
    } else {
      ::usleep(5000);
    }
  }
  // A killed child keeps exitCode -1 and signal 0; only timedOut tells what happened.
  if (result.timedOut) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return;
  }
  // Example: a child that exits 3 gives exitCode 3 and signal 0; one ended by SIGSEGV leaves
  // exitCode -1 and sets signal.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // Looked up before any descriptor is made, so a missing nobody throws with nothing to close.
  const ChildUser user = ChildUserFor(options);
  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC keeps every pipe end out of the program exec'd; dup2 below clears it only on the
  // copies at 0, 1 and 2.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe"));
  int closedPipe[2] = {-1, -1};
  if (options.stdoutClosedPipe) {
    // The read end goes at once, so the child's writes to stdout fail with EPIPE or raise SIGPIPE.
    if (::pipe2(closedPipe, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe"));
    ::close(closedPipe[0]);
  }
  int terminal = -1;
  if (options.stderrOnTerminal) {
    int controller = -1;
    if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error(SystemError("openpty"));
    }
    // The controller takes the read end's place and the terminal the write end's, so the code
    // after treats a terminal and a pipe alike.
    errPipe[0] = controller;
    errPipe[1] = terminal;
    ::fcntl(controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error(SystemError("pipe"));
  }

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  // Starts from this process's own environment; each change then applies in order.
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  for (const std::string& change : options.environment) {
    // Example: "TZ=UTC" removes every "TZ=" entry and appends itself, while a bare "TZ" only
    // removes; matching the name with its "=" leaves "TZNAME" alone.
    const std::string name = change.substr(0, change.find('='));
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&name](const std::string& entry) {
                                       return entry.compare(0, name.size() + 1, name + "=") == 0;
                                     }),
                      environment.end());
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // Everything the child needs is built before the fork, so the child only makes system calls.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(SystemError("fork"));
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(options.stdoutClosedPipe ? closedPipe[1] : outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    // Exit status 126 when the options cannot be applied and 127 when execve fails, so either
    // shows up in exitCode.
    if (!PrepareChild(options, user)) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent has closed its copies of the write ends, so the streams end once the child, and
  // whatever it starts, closes theirs; for a terminal, reads then fail with EIO.
  if (closedPipe[1] >= 0) ::close(closedPipe[1]);

  ProcessResult result;
  Collect(pid, outPipe[0], errPipe[0], options.timeoutSeconds, result);
  return result;
}

// The child's stdout and stderr are not captured; only what body returns travels back, through one
// pipe.
ProcessResult RunInChild(const std::function<std::string()>& body, const ProcessOptions& options) {
  const ChildUser user = ChildUserFor(options);
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe"));
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(SystemError("fork"));
  if (pid == 0) {
    ::close(channel[0]);
    // Status 126 here as in RunProcess, before body runs.
    if (!PrepareChild(options, user)) ::_exit(126);
    std::string out;
    int code = 0;
    try {
      out = body();
    } catch (const std::exception& failure) {
      out = failure.what();
      code = 1;
    }
    // write may take only part of the text, so the loop goes on from `done`; a failed write ends
    // the child with 125.
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(channel[1], out.data() + done, out.size() - done);
      if (n <= 0) ::_exit(125);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(channel[1]);
  ProcessResult result;
  // No second stream: errFd -1.
  Collect(pid, channel[0], -1, options.timeoutSeconds, result);
  return result;
}

}  // namespace msg2mbx::test
