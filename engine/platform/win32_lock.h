#pragma once

#include <windows.h>

namespace msg2mbx {

// Holds an SRW lock exclusively for its scope.
class Win32Lock {
 public:
  explicit Win32Lock(SRWLOCK& lock) : m_lock(lock) { ::AcquireSRWLockExclusive(&m_lock); }
  ~Win32Lock() { ::ReleaseSRWLockExclusive(&m_lock); }
  Win32Lock(const Win32Lock&) = delete;
  Win32Lock& operator=(const Win32Lock&) = delete;

 private:
  SRWLOCK& m_lock;
};

}  // namespace msg2mbx
