// The file layer on Windows, over the ANSI ("A") functions: names are 8-bit texts in the system's
// code page and go to the system exactly as they were typed. Error codes are GetLastError()'s.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <utility>

#include "file_layer.h"

namespace msg2mbx {

std::string IoFailureText(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "File not found";
    case ERROR_PATH_NOT_FOUND:
      return "Invalid filename";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "Too many open files";
    case ERROR_ACCESS_DENIED:
      return "File access denied";
    // The run-time library's own codes; the system's calls on our paths never give them.
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

namespace {

// Left out of a listing: hidden, system, volume label (a bit the system keeps for it, with no name
// in the headers) and directory.
constexpr DWORD kVolumeLabelAttribute = 0x8;
constexpr DWORD kLeftOutAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     kVolumeLabelAttribute | FILE_ATTRIBUTE_DIRECTORY;

// Windows refuses to overwrite these with a plain new file.
constexpr DWORD kNotOverwritten =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Reads and writes take a 32-bit count; none is larger than this (the mailbox writer never offers
// more in one write).
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

[[noreturn]] void FailWith(DWORD code, IoOperation operation, const std::string& name) {
  throw IoFailure::FromCode(static_cast<int>(code), operation, name);
}

// Call right after the failed system call, before anything can change the last error.
[[noreturn]] void FailLast(IoOperation operation, const std::string& name) {
  FailWith(::GetLastError(), operation, name);
}

// An empty name is refused before the system sees it, with the code CreateFile gives for one (a
// path not found: "Invalid filename").
[[noreturn]] void FailEmptyName(IoOperation operation) {
  FailWith(ERROR_PATH_NOT_FOUND, operation, {});
}

FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  FileIdentity identity;
  identity.valid = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.links = info.nNumberOfLinks;
  return identity;
}

// The identity without the long name. The open asks for no access at all, so it never conflicts
// with how other programs share the file.
FileIdentity IdentityOfName(const std::string& name) {
  if (name.empty()) return {};
  const HANDLE handle =
      ::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = IdentityOfHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

// The long name of the directory entry `name` denotes (which may be given by its short name or in
// another letter case); empty when there is none.
std::string LongNameOf(const std::string& name) {
  WIN32_FIND_DATAA entry;
  const HANDLE find = ::FindFirstFileA(name.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return {};
  ::FindClose(find);
  return entry.cFileName;
}

}  // namespace

// Windows has no signal for a file-size limit.
void IgnoreFileSizeSignal() {}

File::File(NativeHandle handle, std::string name, Role role)
    : m_handle(handle), m_name(std::move(name)), m_role(role) {}

File::~File() { Release(); }

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_name(std::move(other.m_name)),
      m_role(other.m_role) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_name = std::move(other.m_name);
    m_role = other.m_role;
  }
  return *this;
}

void File::Release() noexcept {
  if (m_handle != nullptr) {
    ::CloseHandle(m_handle);
    m_handle = nullptr;
  }
}

bool File::IsOpen() const { return m_handle != nullptr; }

void File::Fail(IoOperation mailboxOperation, IoOperation messageOperation) const {
  FailLast(m_role == Role::kMailbox ? mailboxOperation : messageOperation, m_name);
}

File File::CreateMailbox(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kCreateMailbox);
  // Windows refuses to overwrite a read-only file, and a hidden or system file unless the new one
  // is given those attributes too. Asking first makes every system refuse them alike (Wine, for
  // one, overwrites them) before anything is truncated. A folder is refused by CreateFile.
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (attributes & kNotOverwritten) != 0) {
    FailWith(ERROR_ACCESS_DENIED, IoOperation::kCreateMailbox, name);
  }
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailLast(IoOperation::kCreateMailbox, name);
  return File(handle, name, Role::kMailbox);
}

File File::OpenMessage(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kOpenMessage);
  // Shared for reading only: no other program may write the file while it is read.
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailLast(IoOperation::kOpenMessage, name);
  return File(handle, name, Role::kMessage);
}

std::size_t File::Read(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(m_handle, buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)), &got,
                  nullptr)) {
    // A pipe whose writer has gone is at the end of its bytes.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    Fail(IoOperation::kOther, IoOperation::kReadMessage);
  }
  return got;
}

std::size_t File::Write(const char* data, std::size_t size) {
  DWORD put = 0;
  if (!::WriteFile(m_handle, data, static_cast<DWORD>(std::min(size, kLargestTransfer)), &put,
                   nullptr)) {
    Fail(IoOperation::kWriteMailbox, IoOperation::kOther);
  }
  return put;
}

bool File::CutBack(std::uint64_t size) {
  if (m_handle == nullptr || ::GetFileType(m_handle) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(m_handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(m_handle);
}

void File::Close() {
  if (m_handle == nullptr) return;
  const HANDLE handle = std::exchange(m_handle, nullptr);
  if (!::CloseHandle(handle)) Fail(IoOperation::kCloseMailbox, IoOperation::kCloseMessage);
}

FileIdentity File::Identity() const {
  if (m_handle == nullptr) return {};
  FileIdentity identity = IdentityOfHandle(m_handle);
  if (identity.valid) identity.longName = LongNameOf(m_name);
  return identity;
}

std::int64_t File::ModificationTime() const {
  FILETIME written{};
  if (m_handle == nullptr || !::GetFileTime(m_handle, nullptr, nullptr, &written)) return 0;
  // FILETIME counts 100 ns steps from 1601; 11644473600 s lie between then and 1970.
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return static_cast<std::int64_t>(steps / 10000000) - 11644473600;
}

FileIdentity IdentityOf(const std::string& name) {
  FileIdentity identity = IdentityOfName(name);
  if (identity.valid) identity.longName = LongNameOf(name);
  return identity;
}

struct DirSearch::Impl {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA entry{};
  bool entryPending = false;  // `entry` holds the first entry, not yet looked at
  std::string folder;         // the pattern up to its last separator: what entry names follow
  FileIdentity exclude;

  ~Impl() { End(); }
  void End() {
    if (find != INVALID_HANDLE_VALUE) {
      ::FindClose(find);
      find = INVALID_HANDLE_VALUE;
    }
  }

  // Whether `entry` is the excluded file. A file with one name can only be the entry of that
  // name, so the others are passed over without opening them; a file with more names (hard
  // links), or whose name is not known, may be any entry, and each one is opened to tell.
  bool IsExcluded() const {
    if (!exclude.valid) return false;
    if (exclude.links <= 1 && !exclude.longName.empty() &&
        ::lstrcmpiA(entry.cFileName, exclude.longName.c_str()) != 0) {
      return false;
    }
    return IdentityOfName(folder + entry.cFileName) == exclude;
  }
};

DirSearch::DirSearch(const std::string& pattern, const FileIdentity& exclude)
    : m_impl(std::make_unique<Impl>()) {
  const std::size_t end = pattern.find_last_of("\\/:");
  m_impl->folder = end == std::string::npos ? std::string() : pattern.substr(0, end + 1);
  m_impl->exclude = exclude;
  m_impl->find = ::FindFirstFileA(pattern.c_str(), &m_impl->entry);
  m_impl->entryPending = m_impl->find != INVALID_HANDLE_VALUE;
}

DirSearch::~DirSearch() = default;

bool DirSearch::Next(std::string& name) {
  Impl& impl = *m_impl;
  while (impl.find != INVALID_HANDLE_VALUE) {
    // The end, or a failure: either ends the listing.
    if (!impl.entryPending && !::FindNextFileA(impl.find, &impl.entry)) break;
    impl.entryPending = false;
    if ((impl.entry.dwFileAttributes & kLeftOutAttributes) != 0 || impl.IsExcluded()) continue;
    name = impl.entry.cFileName;
    return true;
  }
  impl.End();
  return false;
}

File DirSearch::OpenListed(const std::string&, const std::string& path) const {
  return File::OpenMessage(path);
}

void RequireListableFolder(const std::string& pattern) {
  const std::size_t end = pattern.find_last_of("\\/:");
  const std::string folder =
      end == std::string::npos ? std::string(".") : pattern.substr(0, end + 1);
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailLast(IoOperation::kListFolder, folder);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    FailWith(ERROR_PATH_NOT_FOUND, IoOperation::kListFolder, folder);
  }
}

std::string CurrentDirectory() {
  DWORD size = ::GetCurrentDirectoryA(0, nullptr);
  for (;;) {
    if (size == 0) FailLast(IoOperation::kOther, {});
    std::string path(size, '\0');
    const DWORD length = ::GetCurrentDirectoryA(size, path.data());
    if (length == 0) FailLast(IoOperation::kOther, {});
    if (length < size) {  // it fitted: `length` leaves out the terminating NUL
      path.resize(length);
      return path;
    }
    size = length;  // it changed meanwhile and needs this much room now
  }
}

void ChangeDirectory(const std::string& path) {
  if (path.empty()) FailEmptyName(IoOperation::kChangeDirectory);
  if (!::SetCurrentDirectoryA(path.c_str())) FailLast(IoOperation::kChangeDirectory, path);
}

}  // namespace msg2mbx
