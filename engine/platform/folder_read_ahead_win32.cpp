// The read-ahead on Windows: a thread lists the folder ahead of the export, and a few more read the
// first bytes of the next files into the system's cache (DirSearch::OpenAhead), each file closed
// again at once. Every file is opened at its turn as before, so nothing held ahead can change what
// other programs may do with the files, nor what the turn finds. The threads are the system's
// own, which every MinGW-w64 thread model has.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

#include "folder_read_ahead.h"
#include "win32_lock.h"

namespace msg2mbx {

namespace {

// The threads reading ahead: each waits for one file's first pages at a time, so these many
// requests are before the disk at once.
constexpr std::size_t kReaders = 4;
// Entries listed at once between two meetings at the lock, at most.
constexpr std::size_t kBatch = 16;

}  // namespace

struct FolderReadAhead::Impl {
  Impl(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing,
       std::size_t readSize, std::size_t depth)
      : search(pattern, exclude, missing), readSize(readSize), depth(depth) {}
  ~Impl();
  void Start();
  bool StartThread(LPTHREAD_START_ROUTINE routine);
  void Stop();
  static DWORD WINAPI ListThread(void* impl);
  static DWORD WINAPI ReadThread(void* impl);
  void List();
  void Read();
  bool Next(std::string& name);
  void Wait(CONDITION_VARIABLE& condition) {
    ::SleepConditionVariableSRW(&condition, &lock, INFINITE, 0);
  }

  DirSearch search;
  std::size_t readSize;
  std::size_t depth;  // entries listed ahead at most

  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE room = CONDITION_VARIABLE_INIT;   // the lister waits for room ahead
  CONDITION_VARIABLE ready = CONDITION_VARIABLE_INIT;  // the caller waits for an entry
  CONDITION_VARIABLE work = CONDITION_VARIABLE_INIT;   // the readers wait for an entry to read
  std::deque<std::string> entries;                     // listed, not yet taken
  std::size_t taken = 0;   // entries the caller has taken, since the start
  std::size_t toRead = 0;  // the number (since the start) of the next entry to read ahead
  bool listed = false;     // the listing has ended (failure: by a failure)
  bool stop = false;
  std::atomic<bool> callerWaits{false};
  bool listerWaits = false;
  std::vector<std::size_t> reading;  // the numbers of the entries being read ahead now
  bool callerWaitsForRead = false;
  std::exception_ptr failure;

  bool started = false;
  std::vector<HANDLE> threads;
};

FolderReadAhead::FolderReadAhead(const std::string& pattern, const FileIdentity& exclude,
                                 MissingFolder missing, std::string, std::size_t readSize,
                                 std::size_t depth)
    : m_impl(std::make_unique<Impl>(pattern, exclude, missing, readSize, depth)) {}

FolderReadAhead::~FolderReadAhead() = default;

void FolderReadAhead::Exclude(const FileIdentity& file) { m_impl->search.Exclude(file); }

bool FolderReadAhead::Next(std::string& name) { return m_impl->Next(name); }

// Nothing is held ahead: the file is opened now, as it is now.
File FolderReadAhead::Open(const std::string& name, const std::string& path) {
  return m_impl->search.OpenListed(name, path);
}

void FolderReadAhead::Done(File file) { file.Close(); }

// Here the reading threads work from the start anyway.
void ReadAheadAsIfFromTheDisk(bool) {}

void FolderReadAhead::Impl::Start() {
  started = true;
  if (depth == 0) return;
  threads.reserve(kReaders + 1);
  reading.reserve(kReaders);
  // Without the lister, the caller lists; without readers, nothing is read ahead.
  if (!StartThread(ListThread)) return;
  for (std::size_t i = 0; i < kReaders && StartThread(ReadThread); ++i) {
  }
}

bool FolderReadAhead::Impl::StartThread(LPTHREAD_START_ROUTINE routine) {
  // Each thread needs little stack: a read's buffer and the listing's names.
  const HANDLE thread = ::CreateThread(nullptr, 256 * 1024, routine, this,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  threads.push_back(thread);
  return true;
}

FolderReadAhead::Impl::~Impl() { Stop(); }

void FolderReadAhead::Impl::Stop() {
  if (threads.empty()) return;
  {
    const Win32Lock locked(lock);
    stop = true;
  }
  ::WakeAllConditionVariable(&room);
  ::WakeAllConditionVariable(&work);
  for (const HANDLE thread : threads) {
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
  }
  threads.clear();
}

DWORD WINAPI FolderReadAhead::Impl::ListThread(void* impl) {
  static_cast<Impl*>(impl)->List();
  return 0;
}

DWORD WINAPI FolderReadAhead::Impl::ReadThread(void* impl) {
  try {
    static_cast<Impl*>(impl)->Read();
  } catch (...) {
    // Short of memory: the turns open their files as they come.
  }
  return 0;
}

void FolderReadAhead::Impl::List() {
  std::string name;
  std::vector<std::string> batch;
  for (bool more = true; more;) {
    std::size_t room = 0;
    {
      const Win32Lock locked(lock);
      // Once the entries ahead are many, the caller takes half of them before more are listed:
      // one wake-up for many files instead of one for each.
      if (entries.size() >= depth && !stop) {
        listerWaits = true;
        while (!stop && entries.size() > depth / 2) Wait(this->room);
        listerWaits = false;
      }
      if (stop) return;
      room = std::min(depth - entries.size(), kBatch);
    }
    // A few entries at a time, handed over together; the caller waiting for an entry gets the
    // ones there are at once. A failure comes after the entries listed before it.
    std::exception_ptr failed;
    try {
      while (batch.size() < room && (batch.empty() || !callerWaits.load())) {
        more = search.Next(name);
        if (!more) break;
        batch.push_back(name);
      }
    } catch (...) {
      failed = std::current_exception();
      more = false;
    }
    {
      const Win32Lock locked(lock);
      try {
        entries.insert(entries.end(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.end()));
      } catch (...) {
        failed = std::current_exception();
        more = false;
      }
      if (!more) {
        listed = true;
        failure = failed;
      }
    }
    batch.clear();
    ::WakeAllConditionVariable(&work);
    ::WakeConditionVariable(&ready);
  }
}

void FolderReadAhead::Impl::Read() {
  std::string name;
  for (std::size_t number = 0;;) {
    {
      const Win32Lock locked(lock);
      // An entry the caller has taken is opened at its turn already: reading it is no use.
      for (;;) {
        if (stop) return;
        toRead = std::max(toRead, taken);
        if (toRead < taken + entries.size()) break;
        if (listed) return;
        Wait(work);
      }
      name = entries[toRead - taken];
      number = toRead++;
      reading.push_back(number);
    }
    FileIdentity identity;
    bool outOfHandles = false;
    search.OpenAhead(name, {}, readSize, identity, outOfHandles);
    bool wakeCaller = false;
    {
      const Win32Lock locked(lock);
      reading.erase(std::find(reading.begin(), reading.end(), number));
      wakeCaller = callerWaitsForRead;
    }
    if (wakeCaller) ::WakeConditionVariable(&ready);
  }
}

bool FolderReadAhead::Impl::Next(std::string& name) {
  if (!started) Start();
  if (threads.empty()) return search.Next(name);
  bool wakeLister = false;
  {
    const Win32Lock locked(lock);
    if (entries.empty() && !listed) {
      callerWaits = true;
      while (entries.empty() && !listed) Wait(ready);
      callerWaits = false;
    }
    if (entries.empty()) {
      if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
      return false;
    }
    name = std::move(entries.front());
    entries.pop_front();
    // At its turn no handle of the run's is open on the file, so that whatever another program
    // does to it from now on (a delete, say) has its whole effect before the file is opened.
    const std::size_t number = taken++;
    while (std::find(reading.begin(), reading.end(), number) != reading.end()) {
      callerWaitsForRead = true;
      Wait(ready);
    }
    callerWaitsForRead = false;
    wakeLister = listerWaits && entries.size() <= depth / 2;
  }
  if (wakeLister) ::WakeConditionVariable(&room);
  return true;
}

}  // namespace msg2mbx
