// The read-ahead on POSIX systems: a thread lists the folder, opens the next files and has the
// kernel read their first pages (posix_fadvise), while the caller exports the files before them;
// another closes the files the caller is done with. Once the opens have read from the disk, all of
// them list and open: an open of a file not in the cache waits for its inode to be read, and one
// thread would read the inodes one at a time. In the cache, one thread keeps ahead, and more would
// only cost their wake-ups.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "folder_read_ahead.h"

namespace msg2mbx {

namespace {

std::atomic<bool> g_asIfFromTheDisk{false};

// The blocks the calling thread has had read from the disk (Linux: the inodes of the files it
// opened, the pages it read or asked for). Where the system does not count them, the read-ahead
// goes the disk's way from the start.
#ifdef RUSAGE_THREAD
constexpr bool kDiskReadsCounted = true;
long BlocksReadFromDisk() {
  struct rusage usage;
  return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_inblock : 0;
}
#else
constexpr bool kDiskReadsCounted = false;
long BlocksReadFromDisk() { return 0; }
#endif

}  // namespace

void ReadAheadAsIfFromTheDisk(bool fromTheDisk) { g_asIfFromTheDisk = fromTheDisk; }

struct FolderReadAhead::Impl {
  Impl(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing,
       std::string prefix, std::size_t readSize, std::size_t depth);
  void Start();
  ~Impl();
  // The first thread lists and opens, the second closes the files handed back, the others wait;
  // once opens have proved slow, each does all of it. A thread alone does all of it too.
  enum class Role { kOpener, kCloser, kHelper };
  void Run(Role role);
  void List(std::unique_lock<std::mutex>& lock);
  void OpenNext(std::unique_lock<std::mutex>& lock, bool byCaller);
  // The descriptors the read-ahead holds: files opened ahead, being opened, handed back.
  std::size_t Holding() const { return m_held + m_opening + m_closing + m_pile.size(); }
  bool Opens(Role role) const { return role == Role::kOpener || m_slow; }
  bool Closes(Role role) const { return role == Role::kCloser || m_slow || m_threads.size() == 1; }
  std::size_t PileToClose() const { return std::clamp<std::size_t>(m_holdLimit / 4, 1, kPile); }
  bool HasWork(Role role) const;
  void BecomeSlow();
  void WakeFor(std::unique_lock<std::mutex>& lock);
  bool Next(std::string& name);
  File Open(const std::string& name, const std::string& path);
  void Done(File file);
  bool ReleaseHeld();

  enum class State { kListed, kOpening, kOpened };
  struct Entry {
    std::string name;
    State state = State::kListed;
    File file;  // opened ahead, or not open
    FileIdentity identity;
  };

  static constexpr std::size_t kThreads = 4;
  static constexpr std::size_t kBatch = 16;  // entries listed at once at most
  // Entries listed and not yet claimed below which the listing goes on first: now and then a read
  // of the folder takes a few hundred microseconds, and meanwhile the caller needs names.
  static constexpr std::size_t kListedAhead = 64;
  // Whether the disk was read is asked at each of the first opens and turns, where a store not in
  // the cache shows at once, then once in this many, not to cost a call for each file.
  static constexpr std::uint64_t kOpensPerAsk = 16;
  static bool TimeToAsk(std::uint64_t count) {
    return count <= kOpensPerAsk || count % kOpensPerAsk == 0;
  }
  // From the disk, each file opened ahead has its first read asked for (posix_fadvise), and its
  // second too (twice as large) once one in kLongerShare of the files done has needed it: a store
  // of texts longer than a first read then does not wait for the disk at their second reads,
  // while one of short texts is not read further than its texts.
  static constexpr std::uint64_t kLongerShare = 16;
  static constexpr std::uint64_t kFilesToJudge = 64;
  std::size_t AheadReadSize() const {
    const bool longer = m_filesDone >= kFilesToJudge && m_longerFiles * kLongerShare >= m_filesDone;
    return longer ? 3 * m_readSize : m_readSize;
  }
  // Files handed back that wake a thread to close them, at most; a quarter of the files held
  // ahead where fewer may be held, so that the pile never takes the descriptors others need.
  static constexpr std::size_t kPile = 64;

  DirSearch m_search;
  std::string m_prefix;
  std::size_t m_readSize;
  std::size_t m_depth;  // entries listed ahead at most

  std::mutex m_mutex;
  std::condition_variable m_work;   // the threads wait for something to do
  std::condition_variable m_close;  // the closer waits for a pile, until the opens prove slow
  std::condition_variable m_help;   // the helpers wait, until the opens prove slow
  std::condition_variable m_ready;  // the caller waits for an entry, or for the opens to end
  // Listed, not yet taken. Only the caller takes entries off the front, and never one being
  // opened, so a thread opens an entry through a pointer to it with the lock released.
  std::deque<Entry> m_entries;
  std::size_t m_toOpen = 0;     // the first of m_entries no thread has claimed
  std::size_t m_holdLimit = 0;  // descriptors held ahead at most: files opened, being opened, piled
  std::size_t m_held = 0;       // files among m_entries open ahead
  std::size_t m_opening = 0;    // entries claimed, their opens not yet over
  std::size_t m_closing = 0;    // files of a pile being closed
  std::vector<File> m_pile;     // files the caller is done with, to be closed by a thread
  bool m_listing = false;       // a thread is listing
  bool m_listed = false;        // the listing has ended (m_failure: by a failure)
  bool m_stop = false;
  bool m_callerWaits = false;
  bool m_slow = false;            // the opens have read from the disk: every thread lists and opens
  std::uint64_t m_opens = 0;      // by the read-ahead's threads, while not slow
  std::uint64_t m_turns = 0;      // while not slow
  std::uint64_t m_filesDone = 0;  // handed back by the caller
  std::uint64_t m_longerFiles = 0;  // of those, read past their first read
  long m_callerBlocksAtStart = 0;
  std::size_t m_idle = 0;      // threads waiting on m_work
  bool m_closerWaits = false;  // on m_close
  std::exception_ptr m_failure;

  Entry m_current;  // the entry Next yielded last
  bool m_started = false;
  std::vector<std::thread> m_threads;
};

FolderReadAhead::FolderReadAhead(const std::string& pattern, const FileIdentity& exclude,
                                 MissingFolder missing, std::string prefix, std::size_t readSize,
                                 std::size_t depth)
    : m_impl(
          std::make_unique<Impl>(pattern, exclude, missing, std::move(prefix), readSize, depth)) {}

FolderReadAhead::~FolderReadAhead() = default;

void FolderReadAhead::Exclude(const FileIdentity& file) { m_impl->m_search.Exclude(file); }

bool FolderReadAhead::Next(std::string& name) { return m_impl->Next(name); }

File FolderReadAhead::Open(const std::string& name, const std::string& path) {
  return m_impl->Open(name, path);
}

void FolderReadAhead::Done(File file) { m_impl->Done(std::move(file)); }

FolderReadAhead::Impl::Impl(const std::string& pattern, const FileIdentity& exclude,
                            MissingFolder missing, std::string prefix, std::size_t readSize,
                            std::size_t depth)
    : m_search(pattern, exclude, missing),
      m_prefix(std::move(prefix)),
      m_readSize(readSize),
      m_depth(depth) {}

void FolderReadAhead::Impl::Start() {
  m_started = true;
  m_holdLimit = std::min(m_depth, FilesToHoldAhead());
  if (m_depth == 0) return;
  m_search.WatchChanges();
  // The files held ahead and the few the caller opens itself.
  MakeRoomForHandles(m_holdLimit + kThreads + 4);
  m_slow = g_asIfFromTheDisk || !kDiskReadsCounted;
  m_callerBlocksAtStart = BlocksReadFromDisk();
  // Held while the threads start, so that each finds m_threads whole.
  const std::lock_guard<std::mutex> lock(m_mutex);
  try {
    for (std::size_t i = 0; i < kThreads; ++i) {
      const Role role = i == 0 ? Role::kOpener : i == 1 ? Role::kCloser : Role::kHelper;
      m_threads.emplace_back([this, role] { Run(role); });
    }
  } catch (const std::system_error&) {
    // Fewer threads; with none, every file is listed and opened at its turn.
  }
}

FolderReadAhead::Impl::~Impl() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work.notify_all();
  m_close.notify_all();
  m_help.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

bool FolderReadAhead::Impl::HasWork(Role role) const {
  if (m_stop) return true;
  // The closer waits for a pile of many, which spares a wake-up for each file.
  if (Closes(role) && m_pile.size() >= (role == Role::kCloser && !m_slow ? PileToClose() : 1)) {
    return true;
  }
  if (!Opens(role)) return false;
  if (!m_listing && !m_listed && m_entries.size() < m_depth) return true;
  return m_toOpen < m_entries.size() && Holding() < m_holdLimit;
}

// From now on every thread lists and opens, and the system is told which pages will be read.
void FolderReadAhead::Impl::BecomeSlow() {
  if (m_slow) return;
  m_slow = true;
  m_close.notify_all();
  m_help.notify_all();
}

// Called by the caller: wakes the threads idle only once there is room for many files, or a
// pile to close, with the lock released first. One wake-up for many files instead of one for
// each.
void FolderReadAhead::Impl::WakeFor(std::unique_lock<std::mutex>& lock) {
  const bool room = (!m_listing && !m_listed && m_entries.size() <= m_depth / 2) ||
                    (m_toOpen < m_entries.size() && m_held + m_opening <= m_holdLimit / 2);
  const bool pile = m_pile.size() >= PileToClose();
  const bool work = m_idle > 0 && (room || (pile && (m_slow || m_threads.size() == 1)));
  const bool close = m_closerWaits && pile;
  lock.unlock();
  if (work) m_work.notify_all();
  if (close) m_close.notify_one();
}

void FolderReadAhead::Impl::Run(Role role) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (!HasWork(role)) {
      if (Opens(role)) {
        ++m_idle;
        m_work.wait(lock, [&] { return HasWork(role); });
        --m_idle;
      } else if (role == Role::kCloser) {
        m_closerWaits = true;
        m_close.wait(lock, [&] { return HasWork(role) || m_slow; });
        m_closerWaits = false;
      } else {
        m_help.wait(lock, [&] { return HasWork(role) || m_slow; });
      }
      continue;
    }
    if (m_stop) return;
    if (Closes(role) && !m_pile.empty()) {
      std::vector<File> pile = std::move(m_pile);
      m_pile.clear();
      m_closing = pile.size();
      lock.unlock();
      pile.clear();
      lock.lock();
      m_closing = 0;
      if (m_callerWaits) m_ready.notify_one();
      // The descriptors given back may be what the opener waits for.
      if (m_idle > 0 && HasWork(Role::kOpener)) m_work.notify_all();
      continue;
    }
    // More entries are listed before the last ones listed are claimed, so that one thread lists
    // while the others open; the caller waiting for an entry is served first.
    const std::size_t unclaimed = m_entries.size() - m_toOpen;
    const bool canOpen = unclaimed > 0 && Holding() < m_holdLimit;
    const bool canList = !m_listing && !m_listed && m_entries.size() < m_depth;
    if (canList && (!canOpen || unclaimed < kListedAhead || (m_callerWaits && m_entries.empty()))) {
      List(lock);
    } else if (canOpen) {
      OpenNext(lock, false);
    }
  }
}

// Lists a few entries, with the lock released meanwhile.
void FolderReadAhead::Impl::List(std::unique_lock<std::mutex>& lock) {
  m_listing = true;
  const std::size_t wanted = std::min(m_depth - m_entries.size(), kBatch);
  lock.unlock();
  std::vector<Entry> batch;
  bool more = true;
  std::exception_ptr failure;
  try {
    std::string name;
    while (batch.size() < wanted) {
      more = m_search.Next(name);
      if (!more) break;
      batch.emplace_back().name = name;
    }
  } catch (...) {
    failure = std::current_exception();
    more = false;
  }
  lock.lock();
  m_listing = false;
  for (Entry& entry : batch) m_entries.push_back(std::move(entry));
  // Where fewer files may be held than listed, the entries listed while there is no room to
  // hold them are left to be opened at their turns, and the read-ahead goes on with the newest.
  const std::size_t holding = m_held + m_opening + m_closing;
  const std::size_t room = m_holdLimit > holding ? m_holdLimit - holding : 0;
  while (m_entries.size() - m_toOpen > room) m_entries[m_toOpen++].state = State::kOpened;
  if (!more) {
    m_failure = failure;
    m_listed = true;
  }
  if (m_callerWaits) m_ready.notify_one();
  // The other threads may open what was listed.
  if (m_idle > 0 && m_toOpen < m_entries.size()) m_work.notify_all();
}

// Opens the next entry, with the lock released meanwhile. One at a time: the caller that comes to
// an entry no thread has claimed opens it itself rather than wait.
void FolderReadAhead::Impl::OpenNext(std::unique_lock<std::mutex>& lock, bool byCaller) {
  Entry& entry = m_entries[m_toOpen++];
  entry.state = State::kOpening;
  ++m_opening;
  // Whether the disk has been read is asked now and then, and only by the read-ahead's threads:
  // the caller's own count holds the reads of its start.
  const bool askDisk = !byCaller && !m_slow && TimeToAsk(++m_opens);
  // In the cache, the system need not be told what will be read.
  const std::size_t readSize = m_slow ? AheadReadSize() : 0;
  lock.unlock();
  bool outOfHandles = false;
  entry.file =
      m_search.OpenAhead(entry.name, m_prefix + entry.name, readSize, entry.identity, outOfHandles);
  const bool readDisk = askDisk && BlocksReadFromDisk() > 0;
  lock.lock();
  --m_opening;
  if (readDisk) BecomeSlow();
  // Short of handles: hold fewer from now on, so that the caller's own opens find some.
  if (outOfHandles) m_holdLimit = Holding() / 2;
  entry.state = State::kOpened;
  if (entry.file.IsOpen()) {
    if (Holding() < m_holdLimit) {
      ++m_held;
    } else {
      entry.file = File();  // released meanwhile; the turn opens it
    }
  }
  if (m_callerWaits) m_ready.notify_one();
}

bool FolderReadAhead::Impl::Next(std::string& name) {
  if (!m_started) Start();
  m_current = Entry();
  if (m_threads.empty()) {
    if (!m_search.Next(name)) return false;
    m_current.name = name;
    return true;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  // In the cache the caller opens an entry no thread has claimed yet itself, which is sooner than
  // a thread's wake-up; where the opens wait for the disk, the threads open it while the caller
  // exports.
  const auto ready = [&] {
    if (m_entries.empty()) return m_listed;
    const State state = m_entries.front().state;
    return state == State::kOpened ||
           (state == State::kListed && !(m_slow && Holding() < m_holdLimit));
  };
  while (!ready()) {
    // While the entry in front is being opened, in the cache, the caller opens the next ones
    // itself rather than wait.
    if (!m_slow && m_toOpen < m_entries.size() && Holding() < m_holdLimit) {
      OpenNext(lock, true);
      continue;
    }
    m_callerWaits = true;
    if (m_idle > 0) m_work.notify_all();
    m_ready.wait(lock);
    m_callerWaits = false;
  }
  if (m_entries.empty()) {
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
    return false;
  }
  // An entry no thread has claimed yet is opened at its turn.
  m_current = std::move(m_entries.front());
  m_entries.pop_front();
  if (m_toOpen > 0) --m_toOpen;
  if (m_current.file.IsOpen()) --m_held;
  // The caller's own reads from the disk tell of a store whose inodes are in the cache but not
  // its texts.
  if (!m_slow && TimeToAsk(++m_turns) && BlocksReadFromDisk() > m_callerBlocksAtStart) {
    BecomeSlow();
  }
  const bool listed = m_listed;
  WakeFor(lock);
  // The last few hundred turns look at each name, and the watch is dropped meanwhile.
  if (listed) m_search.StopWatching();
  name = m_current.name;
  return true;
}

File FolderReadAhead::Impl::Open(const std::string& name, const std::string& path) {
  File ahead = std::move(m_current.file);
  if (ahead.IsOpen() && m_search.StillDenotes(name, m_current.identity)) return ahead;
  ahead = File();  // another file has that name now, or none: it is opened as it is at its turn
  try {
    return m_search.OpenListed(name, path);
  } catch (const IoFailure& failure) {
    if (!IsOutOfHandles(failure.Code()) || !ReleaseHeld()) throw;
  }
  return m_search.OpenListed(name, path);
}

void FolderReadAhead::Impl::Done(File file) {
  if (m_threads.empty() || !file.IsOpen()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_filesDone;
  if (file.BytesRead() > m_readSize) ++m_longerFiles;
  // With the descriptors the read-ahead may hold all taken, the file is closed here, now (after
  // the lock is released: `file` outlives it).
  if (Holding() >= m_holdLimit) return;
  m_pile.push_back(std::move(file));
  WakeFor(lock);
}

// Closes the files held ahead and handed back, and holds none from now on; false when none were
// held.
bool FolderReadAhead::Impl::ReleaseHeld() {
  if (m_threads.empty()) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_holdLimit = 0;
  const bool held = m_held > 0 || m_opening > 0 || m_closing > 0 || !m_pile.empty();
  m_callerWaits = true;
  m_ready.wait(lock, [&] { return m_opening == 0 && m_closing == 0; });
  m_callerWaits = false;
  for (Entry& entry : m_entries) entry.file = File();
  m_held = 0;
  const std::vector<File> pile = std::move(m_pile);
  m_pile.clear();
  return held;
}

}  // namespace msg2mbx
