// The file layer on Windows, over the wide ("W") functions: names are UTF-8 texts, turned into
// UTF-16 for the system and back, never into the system's code page, which cannot hold every
// name. Every open and search takes a full path in the "\\?\" form, so that a listed name
// denotes exactly the file listed. Error codes are GetLastError()'s.

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string_view>
#include <utility>

#include "file_layer.h"
#include "system_name_win32.h"
#include "wide_text.h"

namespace msg2mbx {

const char kSeparator = '\\';
const char* const kStandardOutputName = "";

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

std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  std::wstring words(text, length);
  ::LocalFree(text);
  // One line, without the line end and the final period the system's texts come with.
  for (wchar_t& c : words) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  while (!words.empty() && (words.back() == L' ' || words.back() == L'.')) words.pop_back();
  return WideToUtf8(words);
}

bool Utf8ToWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      return false;  // an overlong form, or beyond Unicode
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
    i += length;
  }
  return true;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string text;
  text.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(wide[i]);
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size()) {
      const std::uint32_t low = static_cast<std::uint16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      text.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (code >> 6)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (code >> 12)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (code >> 18)));
      text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return text;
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

// The one byte a run locks in its mailbox, so that a second run into the same file is refused:
// far beyond any mailbox's bytes, so that other programs read and write the file as before.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0;

// m_flags: a mailbox whose byte is locked by this run.
constexpr std::uint8_t kLocked = 1;

bool LockRunByte(HANDLE handle, bool lock) {
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  return lock ? ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                             &at)
              : ::UnlockFileEx(handle, 0, 1, 0, &at);
}

// Reads and writes take a 32-bit count; none is larger than this (the mailbox writer never offers
// more in one write).
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t ValueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE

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

bool StartsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

// Whether a full path names a device ("\\.\NUL", "\\.\pipe\name"): nothing in a folder.
bool IsDevicePath(std::wstring_view fullPath) { return StartsWith(fullPath, L"\\\\.\\"); }

// The system's full form of `path` (relative to the current directory, with "." and ".." gone,
// "/" as "\", and for a bare device name such as "NUL" the device).
bool SystemFullPath(const std::wstring& path, std::wstring& full) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (size == 0) return false;
    full.assign(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0) return false;
    if (length < size) {  // it fitted: `length` leaves out the terminating NUL
      full.resize(length);
      return true;
    }
    size = length;
  }
}

// The "\\?\" form of a full path, which the system takes as it stands: no trailing dots or blanks
// dropped, no device names, no length limit of 260 characters.
std::wstring Verbatim(std::wstring full) {
  if (StartsWith(full, L"\\\\?\\") || IsDevicePath(full)) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

std::wstring SystemName(const std::string& name, LastPart lastPart, IoOperation operation) {
  std::wstring wide;
  if (!Utf8ToWide(name, wide)) FailWith(ERROR_NO_UNICODE_TRANSLATION, operation, name);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (StartsWith(wide, L"\\\\?\\") || IsDevicePath(wide)) return wide;
  std::wstring full;
  if (lastPart == LastPart::kAsTyped) {
    if (!SystemFullPath(wide, full)) FailLast(operation, name);
    return Verbatim(std::move(full));
  }
  // The folder part is read as typed, the last part appended as it is.
  std::size_t partStart = wide.rfind(L'\\');
  partStart = partStart == std::wstring::npos ? 0 : partStart + 1;
  if (partStart == 0 && wide.size() >= 2 && wide[1] == L':') partStart = 2;  // "C:name"
  const std::wstring folder = partStart == 0 ? std::wstring(L".") : wide.substr(0, partStart);
  if (!SystemFullPath(folder, full)) FailLast(operation, name);
  if (full.empty() || full.back() != L'\\') full.push_back(L'\\');
  return Verbatim(std::move(full)) + wide.substr(partStart);
}

namespace {

FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return {};
  FileIdentity identity;
  identity.valid = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return identity;
}

// The open asks for no access at all, so it never conflicts with how other programs share the
// file; links are followed.
FileIdentity IdentityOfSystemName(const std::wstring& name) {
  const HANDLE handle =
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = IdentityOfHandle(handle);
  ::CloseHandle(handle);
  return identity;
}

// Shared for reading only: no other program may write the file while it is read.
HANDLE OpenToRead(const std::wstring& systemName) {
  return ::CreateFileW(systemName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

}  // namespace

// Windows raises no signal for a write.
void IgnoreWriteSignals() {}

File::File(std::intptr_t handle, std::string name, Role role)
    : m_handle(handle), m_name(std::move(name)), m_role(role) {}

File::~File() { Release(); }

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)),
      m_name(std::move(other.m_name)),
      m_role(other.m_role),
      m_flags(other.m_flags),
      m_position(other.m_position) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release();
    m_handle = std::exchange(other.m_handle, kNoHandle);
    m_name = std::move(other.m_name);
    m_role = other.m_role;
    m_flags = other.m_flags;
    m_position = other.m_position;
  }
  return *this;
}

void File::Release() noexcept {
  if (m_handle != kNoHandle) {
    // Windows may release a lock some time after its handle is closed: it goes first.
    if ((m_flags & kLocked) != 0) LockRunByte(HandleOf(m_handle), false);
    ::CloseHandle(HandleOf(m_handle));
    m_handle = kNoHandle;
  }
}

bool File::IsOpen() const { return m_handle != kNoHandle; }

void File::Fail(IoOperation mailboxOperation, IoOperation messageOperation) const {
  FailLast(m_role == Role::kMailbox ? mailboxOperation : messageOperation, m_name);
}

File File::CreateMailbox(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kCreateMailbox);
  const std::wstring systemName = SystemName(name, LastPart::kAsTyped, IoOperation::kCreateMailbox);
  // Windows refuses to overwrite a read-only file, and a hidden or system file unless the new one
  // is given those attributes too. Asking first makes every system refuse them alike (Wine, for
  // one, overwrites them) before anything is truncated. A folder is refused by CreateFile. A
  // device is not asked: asking opens it, and a pipe's server may take one connection only.
  if (!IsDevicePath(systemName)) {
    const DWORD attributes = ::GetFileAttributesW(systemName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (attributes & kNotOverwritten) != 0) {
      FailWith(ERROR_ACCESS_DENIED, IoOperation::kCreateMailbox, name);
    }
  }
  // Opened without emptying it: another run's lock is asked for first.
  const HANDLE handle = ::CreateFileW(systemName.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) FailLast(IoOperation::kCreateMailbox, name);
  File file(ValueOf(handle), name, Role::kMailbox);
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    // Another run writing into the same file would interleave its bytes with this one's, and
    // its emptying would leave a hole of NUL bytes in them. A file system without byte-range
    // locks gives no protection.
    if (LockRunByte(handle, true)) {
      file.m_flags |= kLocked;
    } else if (::GetLastError() == ERROR_LOCK_VIOLATION) {
      throw IoFailure(ERROR_LOCK_VIOLATION, "File in use", IoOperation::kCreateMailbox, name);
    }
    if (!::SetEndOfFile(handle))
      file.Fail(IoOperation::kCreateMailbox, IoOperation::kCreateMailbox);
  }
  return file;
}

File File::OpenMessage(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kOpenMessage);
  const HANDLE handle =
      OpenToRead(SystemName(name, LastPart::kAsListed, IoOperation::kOpenMessage));
  if (handle == INVALID_HANDLE_VALUE) FailLast(IoOperation::kOpenMessage, name);
  return File(ValueOf(handle), name, Role::kMessage);
}

File File::OpenMailboxToRead(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kOpenMessage);
  const HANDLE handle = OpenToRead(SystemName(name, LastPart::kAsTyped, IoOperation::kOpenMessage));
  if (handle == INVALID_HANDLE_VALUE) FailLast(IoOperation::kOpenMessage, name);
  return File(ValueOf(handle), name, Role::kMessage);
}

std::size_t File::Read(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(HandleOf(m_handle), buffer, static_cast<DWORD>(std::min(size, kLargestTransfer)),
                  &got, nullptr)) {
    // A pipe whose writer has gone is at the end of its bytes.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    Fail(IoOperation::kOther, IoOperation::kReadMessage);
  }
  m_position += got;
  return got;
}

ByteSource* File::ReadableAhead() {
  const bool disk = m_handle != kNoHandle && m_role == Role::kMessage &&
                    ::GetFileType(HandleOf(m_handle)) == FILE_TYPE_DISK;
  return disk ? this : nullptr;
}

std::size_t File::Write(const char* data, std::size_t size) {
  DWORD put = 0;
  if (!::WriteFile(HandleOf(m_handle), data, static_cast<DWORD>(std::min(size, kLargestTransfer)),
                   &put, nullptr)) {
    Fail(IoOperation::kWriteMailbox, IoOperation::kOther);
  }
  return put;
}

bool File::CutBack(std::uint64_t size) {
  if (m_handle == kNoHandle) return false;
  const HANDLE handle = HandleOf(m_handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

void File::Close() {
  if (m_handle == kNoHandle) return;
  const HANDLE handle = HandleOf(std::exchange(m_handle, kNoHandle));
  if ((m_flags & kLocked) != 0) LockRunByte(handle, false);
  if (!::CloseHandle(handle)) Fail(IoOperation::kCloseMailbox, IoOperation::kCloseMessage);
}

namespace {

std::string BaseName(const std::string& name) {
  const std::size_t end = name.find_last_of("\\/:");
  return end == std::string::npos ? name : name.substr(end + 1);
}

}  // namespace

FileIdentity File::Identity() const {
  if (m_handle == kNoHandle) return {};
  FileIdentity identity = IdentityOfHandle(HandleOf(m_handle));
  identity.baseName = BaseName(m_name);
  return identity;
}

std::int64_t File::ModificationTime() const {
  FILETIME written{};
  if (m_handle == kNoHandle || !::GetFileTime(HandleOf(m_handle), nullptr, nullptr, &written)) {
    return 0;
  }
  // FILETIME counts 100 ns steps from 1601; 11644473600 s lie between then and 1970.
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return static_cast<std::int64_t>(steps / 10000000) - 11644473600;
}

// No room is reserved ahead: each write meets what room there is.
bool File::Reserve(std::uint64_t, std::uint64_t) { return false; }
void File::ReleaseReserved(std::uint64_t) {}

// Every mailbox is created afresh on Windows.
std::uint64_t MailboxStartOffset(const std::string&) { return 0; }

FileIdentity IdentityOf(const std::string& name) {
  std::wstring wide;
  if (name.empty() || !Utf8ToWide(name, wide)) return {};
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  std::wstring full;
  if (IsDevicePath(wide) || !SystemFullPath(wide, full) || IsDevicePath(full)) return {};
  FileIdentity identity = IdentityOfSystemName(Verbatim(std::move(full)));
  if (identity.valid) identity.baseName = BaseName(name);
  return identity;
}

FileStatus StatusOf(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kOther);
  const std::wstring systemName = SystemName(name, LastPart::kAsTyped, IoOperation::kOther);
  if (IsDevicePath(systemName)) return {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(systemName.c_str(), GetFileExInfoStandard, &data)) {
    FailLast(IoOperation::kOther, name);
  }
  FileStatus status;
  status.regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (status.regular) {
    status.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  return status;
}

struct DirSearch::Impl {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry{};
  bool entryPending = false;  // `entry` holds the first entry, not yet looked at
  std::wstring folder;        // the pattern's full folder, ending in "\": what entry names follow
  FileIdentity exclude;

  ~Impl() { End(); }
  void End() {
    if (find != INVALID_HANDLE_VALUE) {
      ::FindClose(find);
      find = INVALID_HANDLE_VALUE;
    }
  }

  // Whether `entry` is the excluded file. Any entry may be: a file has as many names as it has
  // hard and symbolic links, in any letter case and by its short name, so each is compared.
  bool IsExcluded() const {
    return exclude.valid && IdentityOfSystemName(folder + entry.cFileName) == exclude;
  }
};

DirSearch::DirSearch(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing)
    : m_impl(std::make_unique<Impl>()) {
  const bool mustList = missing == MissingFolder::kFails;
  if (mustList) RequireListableFolder(pattern);
  std::wstring systemPattern;
  try {
    systemPattern = SystemName(pattern, LastPart::kAsListed, IoOperation::kListFolder);
  } catch (const IoFailure&) {
    if (mustList) throw;
    return;  // a folder that cannot be named yields nothing, as one that cannot be listed
  }
  m_impl->folder = systemPattern.substr(0, systemPattern.rfind(L'\\') + 1);
  m_impl->exclude = exclude;
  m_impl->find = ::FindFirstFileW(systemPattern.c_str(), &m_impl->entry);
  m_impl->entryPending = m_impl->find != INVALID_HANDLE_VALUE;
  // Nothing found: the folder may have gone since it was looked at.
  if (mustList && !m_impl->entryPending) RequireListableFolder(pattern);
}

DirSearch::~DirSearch() = default;

void DirSearch::Exclude(const FileIdentity& file) { m_impl->exclude = file; }

bool DirSearch::Next(std::string& name) {
  Impl& impl = *m_impl;
  while (impl.find != INVALID_HANDLE_VALUE) {
    // The end, or a failure: either ends the listing.
    if (!impl.entryPending && !::FindNextFileW(impl.find, &impl.entry)) break;
    impl.entryPending = false;
    if ((impl.entry.dwFileAttributes & kLeftOutAttributes) != 0 || impl.IsExcluded()) continue;
    name = WideToUtf8(impl.entry.cFileName);
    return true;
  }
  impl.End();
  return false;
}

File DirSearch::OpenListed(const std::string&, const std::string& path) const {
  const FileIdentity& exclude = m_impl->exclude;
  if (path.empty()) FailEmptyName(IoOperation::kOpenMessage);
  const std::wstring systemName = SystemName(path, LastPart::kAsListed, IoOperation::kOpenMessage);
  const HANDLE handle = OpenToRead(systemName);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // The mailbox is open for writing, which a message file's share mode does not allow: an
    // entry that has become the mailbox meets that first.
    if (code == ERROR_SHARING_VIOLATION && exclude.valid &&
        IdentityOfSystemName(systemName) == exclude) {
      return File();
    }
    FailWith(code, IoOperation::kOpenMessage, path);
  }
  File file(ValueOf(handle), path, File::Role::kMessage);
  if (exclude.valid && IdentityOfHandle(handle) == exclude) return File();
  return file;
}

// The entry is opened as the listing named it, shared for everything (so that no other program's
// write, rename or delete fails for it), its first bytes are read into the system's cache, and it
// is closed again: a file held open would still stand in the way of an exclusive open, and of a
// new file of its name after a delete. Only files on a disk are read: a read of anything else
// could wait for its writer.
File DirSearch::OpenAhead(const std::string& name, const std::string&, std::size_t readSize,
                          FileIdentity&, bool& outOfHandles) const {
  outOfHandles = false;
  std::wstring wide;
  if (m_impl->folder.empty() || !Utf8ToWide(name, wide)) return {};
  const HANDLE handle =
      ::CreateFileW((m_impl->folder + wide).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    outOfHandles = IsOutOfHandles(static_cast<int>(::GetLastError()));
    return {};
  }
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    char buffer[8192];
    for (std::size_t left = readSize; left > 0;) {
      DWORD got = 0;
      const auto size = static_cast<DWORD>(std::min(left, sizeof buffer));
      if (!::ReadFile(handle, buffer, size, &got, nullptr) || got == 0) break;
      left -= std::min<std::size_t>(got, left);
    }
  }
  ::CloseHandle(handle);
  return {};
}

// No file is kept open ahead: each is opened at its turn.
void DirSearch::WatchChanges() {}

void DirSearch::StopWatching() {}

bool DirSearch::StillDenotes(const std::string&, const FileIdentity&) const { return false; }

bool IsOutOfHandles(int code) { return code == ERROR_TOO_MANY_OPEN_FILES; }

std::size_t FilesToHoldAhead() { return 0; }

void MakeRoomForHandles(std::size_t) {}

void RequireListableFolder(const std::string& pattern) {
  const std::size_t end = pattern.find_last_of("\\/:");
  const std::string folder =
      end == std::string::npos ? std::string(".") : pattern.substr(0, end + 1);
  const std::wstring systemName = SystemName(folder, LastPart::kAsTyped, IoOperation::kListFolder);
  const DWORD attributes = ::GetFileAttributesW(systemName.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) FailLast(IoOperation::kListFolder, folder);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    FailWith(ERROR_PATH_NOT_FOUND, IoOperation::kListFolder, folder);
  }
}

std::string NameOfTypedText(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string CurrentDirectory() {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  for (;;) {
    if (size == 0) FailLast(IoOperation::kOther, {});
    std::wstring path(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, path.data());
    if (length == 0) FailLast(IoOperation::kOther, {});
    if (length < size) {  // it fitted: `length` leaves out the terminating NUL
      path.resize(length);
      return WideToUtf8(path);
    }
    size = length;  // it changed meanwhile and needs this much room now
  }
}

void ChangeDirectory(const std::string& path) {
  if (path.empty()) FailEmptyName(IoOperation::kChangeDirectory);
  std::wstring wide;
  if (!Utf8ToWide(path, wide)) {
    FailWith(ERROR_NO_UNICODE_TRANSLATION, IoOperation::kChangeDirectory, path);
  }
  if (!::SetCurrentDirectoryW(wide.c_str())) FailLast(IoOperation::kChangeDirectory, path);
  // The folder becomes its drive's current one too, kept where the C runtime's chdir keeps it (the
  // variable "=D:"), so that the drive's name alone leads back to it.
  std::wstring current(MAX_PATH, L'\0');
  DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  if (length >= current.size()) {  // a long path: `length` is the room it needs
    current.resize(length);
    length = ::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  }
  if (length >= 2 && length < current.size() && current[1] == L':') {
    current.resize(length);
    const wchar_t name[] = {L'=', static_cast<wchar_t>(std::towupper(current[0])), L':', L'\0'};
    ::SetEnvironmentVariableW(name, current.c_str());
  }
}

}  // namespace msg2mbx
