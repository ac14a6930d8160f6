// The helpers that need Windows: scratch folders, attributes and child processes.

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <stdexcept>

#include "test_support.h"

namespace msg2mbx::test {

namespace {

// GetLastError is per thread and read at once, so this has to follow the failing call directly.
std::string SystemError(const std::string& what) {
  return what + ": error " + std::to_string(::GetLastError());
}

// Removes a folder with all it holds, whatever attributes and names the tests gave the entries.
void RemoveTree(const std::wstring& path) {
  // Works on "\\?\" wide paths, so entries with trailing dots or device names are found and
  // deleted under the names they have.
  WIN32_FIND_DATAW entry;
  const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(child.c_str());
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::RemoveDirectoryW(child.c_str());  // a link: not followed
      } else {
        // The recursion empties the child folder and then removes it; failures are not reported,
        // so removal does what it can.
        RemoveTree(child);
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(path.c_str());
}

std::wstring Wide(const std::string& text) {
  // Empty text is handled here because MultiByteToWideChar returns 0 for it, which below means a
  // failure.
  if (text.empty()) return {};
  // The first call, with no buffer, returns the length in UTF-16 units; MB_ERR_INVALID_CHARS makes
  // malformed UTF-8 return 0 instead of replacement characters.
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
  if (length == 0) throw std::runtime_error("not UTF-8: " + text);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
  return wide;
}

// Owns one handle and closes it once; both INVALID_HANDLE_VALUE and null stand for none, since the
// API returns either.
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr) ::CloseHandle(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// A scratch file that a child process writes its output into and that goes away when closed.
// Files rather than pipes: nothing has to be read while the child runs, so nothing can block.
HANDLE OutputFile(const std::string& folder, const char* name, SECURITY_ATTRIBUTES& inherited) {
  const std::string path = folder + "\\" + name;
  // Inheritable through `inherited`, shared for delete, and deleted when the last handle closes,
  // which in RunProcess is the parent's after TextOf, the child having ended by then.
  const HANDLE handle =
      ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error(SystemError("create " + path));
  return handle;
}

// All a file holds, with CR LF given as LF.
std::string TextOf(HANDLE file) {
  std::string bytes;
  ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR right before LF is dropped: "a\r\r\nb" gives "a\r\nb", and a lone CR stays.
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  }
  return text;
}

// One argument as the C run-time's parsing of a command line gives it back.
std::string Quoted(const std::string& argument) {
  // Only an empty argument or one with a blank, tab or quote needs quotes; any other passes as it
  // is.
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a quote, where each is doubled.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // Trailing backslashes are doubled so they do not escape the closing quote: "C:\my dir\" becomes
  // "C:\my dir\\".
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  // GetTempPathA returns the length without the NUL, or the size needed when the buffer is too
  // small, which the MAX_PATH check catches; the path ends in a backslash, so the name is appended
  // directly.
  const DWORD length = ::GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error(SystemError("GetTempPath"));
  // The counter is shared by every TempDir of the process and, with the process id, makes each
  // name new; a name that exists already just moves on to the next number.
  static unsigned made = 0;
  for (;;) {
    std::string path = std::string(base) + "msg2mbx-test-" +
                       std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++made);
    if (::CreateDirectoryA(path.c_str(), nullptr)) {
      m_path = std::move(path);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error(SystemError("create folder " + path));
    }
  }
}

// WindowsPath gives the "\\?\" form, so entries the tests named with trailing dots or device names
// can be removed.
TempDir::~TempDir() { RemoveTree(WindowsPath(m_path)); }

std::wstring WindowsPath(const std::string& path) {
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.rfind(L"\\\\", 0) == 0) return wide;  // "\\?\", "\\.\" or a share: as it is
  // The folder in its full form, the last part as it was given (the full form of the whole name
  // would drop a trailing dot, and make "nul.msg" the device).
  const std::size_t partStart = wide.rfind(L'\\') + 1;  // 0 when there is no folder
  // Example: "out/nul.msg" in C:\work gives folder "out\", full form "C:\work\out\" and
  // "\\?\C:\work\out\nul.msg"; a bare "a.msg" uses "." as its folder.
  const std::wstring folder = partStart == 0 ? std::wstring(L".") : wide.substr(0, partStart);
  // 32768 wide characters is the longest path the "\\?\" form allows; a result that does not fit
  // throws.
  std::wstring full(32768, L'\0');
  const DWORD length =
      ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) throw std::runtime_error(SystemError("full " + path));
  full.resize(length);
  // The full form of "." has no trailing separator, while that of "out\" keeps one.
  if (full.back() != L'\\') full += L'\\';
  return L"\\\\?\\" + full + wide.substr(partStart);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file; other processes may read it while it is open.
  const Handle file(::CreateFileW(WindowsPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) throw std::runtime_error(SystemError("write " + path));
  DWORD put = 0;
  // A single WriteFile call; `put` below the size counts as a failure.
  if (!::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
      put != bytes.size()) {
    throw std::runtime_error(SystemError("write " + path));
  }
}

std::string ReadFile(const std::string& path) {
  const Handle file(::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) throw std::runtime_error(SystemError("read " + path));
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  // Reads until ReadFile fails or returns 0 bytes at the end of the file.
  while (::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

void MakeDirectory(const std::string& path) {
  if (!::CreateDirectoryW(WindowsPath(path).c_str(), nullptr)) {
    throw std::runtime_error(SystemError("create folder " + path));
  }
}

void MakeReadOnly(const std::string& path) {
  // Replaces all other attributes with read-only.
  if (!::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) {
    throw std::runtime_error(SystemError("set attributes of " + path));
  }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  // These options have no Windows form here, so asking for them is a test's mistake, not a failed
  // run.
  if (options.fileSizeLimit >= 0 || options.stderrOnTerminal) {
    throw std::logic_error("RunProcess: file-size limits and terminals are POSIX only");
  }
  // Declared first so it is destroyed last: the handles below close, the delete-on-close files go,
  // then the folder is removed.
  const TempDir scratch;
  // bInheritHandle TRUE lets each handle made with it pass to the child, since CreateProcessW is
  // told to inherit.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const Handle out(OutputFile(scratch.Path(), "out", inherited));
  HANDLE pipeRead = INVALID_HANDLE_VALUE;
  HANDLE pipeWrite = INVALID_HANDLE_VALUE;
  if (options.stdoutClosedPipe) {
    if (!::CreatePipe(&pipeRead, &pipeWrite, &inherited, 0)) {
      throw std::runtime_error(SystemError("create a pipe"));
    }
    ::CloseHandle(pipeRead);
  }
  // Only the write end is kept; with no reader the child's writes to stdout fail.
  const Handle closedPipe(pipeWrite);
  const std::wstring readOnlyPath = Wide(scratch.Path() + "\\read-only");
  // Opened for reading only, so the child's writes to stdout are refused.
  const Handle readOnly(options.stdoutReadOnly
                            ? ::CreateFileW(readOnlyPath.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                            CREATE_ALWAYS, 0, nullptr)
                            : INVALID_HANDLE_VALUE);
  const Handle err(OutputFile(scratch.Path(), "err", inherited));
  const Handle input(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr));

  const std::string program = Native(argv.at(0));
  std::string commandLine = Quoted(program);
  for (std::size_t i = 1; i < argv.size(); ++i) commandLine += " " + Quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  // The closed pipe wins over the read-only file, which wins over the scratch file.
  startup.hStdOutput = options.stdoutClosedPipe ? closedPipe.Get()
                       : options.stdoutReadOnly ? readOnly.Get()
                                                : out.Get();
  startup.hStdError = err.Get();
  PROCESS_INFORMATION process{};
  // The wide forms: the arguments reach the program as they are, not in the code page.
  const std::wstring wideProgram = Wide(program);
  std::wstring wideCommandLine = Wide(commandLine);
  const std::wstring workingDirectory = Wide(options.workingDirectory);
  if (!::CreateProcessW(wideProgram.c_str(), wideCommandLine.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                        &startup, &process)) {
    throw std::runtime_error(SystemError("start " + program));
  }
  ::CloseHandle(process.hThread);
  const Handle child(process.hProcess);

  ProcessResult result;
  // Example: timeoutSeconds 30 waits 30000 ms; on timeout the child is terminated and waited for,
  // so its output files are complete and exitCode stays -1.
  if (::WaitForSingleObject(child.Get(), static_cast<DWORD>(options.timeoutSeconds) * 1000) ==
      WAIT_OBJECT_0) {
    DWORD code = 0;
    // If GetExitCodeProcess fails, exitCode stays -1.
    if (::GetExitCodeProcess(child.Get(), &code)) result.exitCode = static_cast<int>(code);
  } else {
    result.timedOut = true;
    ::TerminateProcess(child.Get(), 1);
    ::WaitForSingleObject(child.Get(), INFINITE);
  }
  // Read only after the child has ended, so nothing is still being written.
  result.out = TextOf(out.Get());
  result.err = TextOf(err.Get());
  return result;
}

std::vector<unsigned long> ThreadsOfProcess() {
  // The snapshot holds every thread on the system, as the process id argument is ignored for
  // threads, hence the filter below.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error(SystemError("a thread snapshot"));
  std::vector<unsigned long> threads;
  THREADENTRY32 entry{};
  // dwSize has to be set before Thread32First, or the call fails.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more;
       more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) threads.push_back(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
  return threads;
}

}  // namespace msg2mbx::test
