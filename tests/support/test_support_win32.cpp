// The helpers that need Windows: scratch folders, attributes and child processes.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

#include "test_support.h"

namespace msg2mbx::test {

namespace {

std::string SystemError(const std::string& what) {
  return what + ": error " + std::to_string(::GetLastError());
}

// Removes a folder with all it holds, whatever attributes the tests gave the entries.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA entry;
  const HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileA(child.c_str());
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::RemoveDirectoryA(child.c_str());  // a link: not followed
      } else {
        RemoveTree(child);
      }
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
  }
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryA(path.c_str());
}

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
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  }
  return text;
}

// One argument as the C run-time's parsing of a command line gives it back.
std::string Quoted(const std::string& argument) {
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
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error(SystemError("GetTempPath"));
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

TempDir::~TempDir() { RemoveTree(m_path); }

void MakeDirectory(const std::string& path) {
  if (!::CreateDirectoryA(path.c_str(), nullptr)) {
    throw std::runtime_error(SystemError("create folder " + path));
  }
}

void MakeReadOnly(const std::string& path) {
  if (!::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) {
    throw std::runtime_error(SystemError("set attributes of " + path));
  }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (options.fileSizeLimit >= 0 || options.stderrOnTerminal) {
    throw std::logic_error("RunProcess: file-size limits and terminals are POSIX only");
  }
  const TempDir scratch;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const Handle out(OutputFile(scratch.Path(), "out", inherited));
  const Handle err(OutputFile(scratch.Path(), "err", inherited));
  const Handle input(::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr));

  const std::string program = Native(argv.at(0));
  std::string commandLine = Quoted(program);
  for (std::size_t i = 1; i < argv.size(); ++i) commandLine += " " + Quoted(argv[i]);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Get();
  startup.hStdOutput = out.Get();
  startup.hStdError = err.Get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(
          program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
          options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup,
          &process)) {
    throw std::runtime_error(SystemError("start " + program));
  }
  ::CloseHandle(process.hThread);
  const Handle child(process.hProcess);

  ProcessResult result;
  if (::WaitForSingleObject(child.Get(), static_cast<DWORD>(options.timeoutSeconds) * 1000) ==
      WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(child.Get(), &code)) result.exitCode = static_cast<int>(code);
  } else {
    result.timedOut = true;
    ::TerminateProcess(child.Get(), 1);
    ::WaitForSingleObject(child.Get(), INFINITE);
  }
  result.out = TextOf(out.Get());
  result.err = TextOf(err.Get());
  return result;
}

}  // namespace msg2mbx::test
