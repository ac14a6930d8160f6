/*
 * Gives BackgroundRead its thread on Windows, with a slim reader/writer lock and a condition
 * variable in the steps of background_read_posix.cpp: Ask fills the request and wakes the thread,
 * the thread reads without the lock, stores the result and wakes Take, and Stop waits for the
 * thread to be idle, asks it to end, waits for the thread and closes its handle.
 */
#include <windows.h>

#include "background_read.h"
#include "win32_lock.h"

namespace msg2mbx {

struct BackgroundRead::Impl {
  Request request;
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;  // as in background_read_posix.cpp
  HANDLE thread = nullptr;

  // Gives up the lock while asleep and holds it again on return; a wake may come without a change,
  // so every caller loops on its own condition.
  void Wait() { ::SleepConditionVariableSRW(&changed, &lock, INFINITE, 0); }

  static DWORD WINAPI Run(void* impl) {
    auto& state = *static_cast<Impl*>(impl);
    ::AcquireSRWLockExclusive(&state.lock);
    for (;;) {
      while (!state.request.ThreadHasWork()) state.Wait();
      if (state.request.stop) break;
      ::ReleaseSRWLockExclusive(&state.lock);
      Result read = state.request.Read();
      ::AcquireSRWLockExclusive(&state.lock);
      state.request.result = std::move(read);
      state.request.done = true;
      ::WakeAllConditionVariable(&state.changed);
    }
    ::ReleaseSRWLockExclusive(&state.lock);
    return 0;
  }
};

BackgroundRead::BackgroundRead() = default;

BackgroundRead::~BackgroundRead() { Stop(); }

bool BackgroundRead::Start(ByteSource& source, message_bytes::SearchRead search) {
  auto impl = std::make_unique<Impl>();
  impl->request.source = &source;
  impl->request.search = search;
  // The thread needs little stack: the read's buffer is the caller's.
  impl->thread = ::CreateThread(nullptr, 256 * 1024, Impl::Run, impl.get(),
                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // No thread was created, so there is no handle to close; m_impl stays empty and Stop does
  // nothing.
  if (impl->thread == nullptr) return false;
  m_impl = std::move(impl);
  return true;
}

void BackgroundRead::Ask(char* buffer, std::size_t size) {
  const Win32Lock locked(m_impl->lock);
  m_impl->request.Ask(buffer, size);
  ::WakeAllConditionVariable(&m_impl->changed);
}

BackgroundRead::Result BackgroundRead::Take() {
  const Win32Lock locked(m_impl->lock);
  while (!m_impl->request.done) m_impl->Wait();
  return m_impl->request.Take();
}

void BackgroundRead::Stop() noexcept {
  if (!m_impl) return;
  {
    const Win32Lock locked(m_impl->lock);
    while (!m_impl->request.Idle()) m_impl->Wait();
    m_impl->request.stop = true;
    ::WakeAllConditionVariable(&m_impl->changed);
  }
  ::WaitForSingleObject(m_impl->thread, INFINITE);
  ::CloseHandle(m_impl->thread);
  m_impl.reset();
}

}  // namespace msg2mbx
