#include <windows.h>

#include "background_read.h"
#include "win32_lock.h"

namespace msg2mbx {

struct BackgroundRead::Impl {
  ByteSource* source = nullptr;
  message_bytes::SearchRead search = nullptr;
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;  // as in background_read_posix.cpp
  char* buffer = nullptr;
  std::size_t size = 0;
  bool asked = false;  // a read is under way, or its result not yet taken
  bool done = false;   // the read's result is there
  bool stop = false;
  Result result;
  HANDLE thread = nullptr;

  void Wait() { ::SleepConditionVariableSRW(&changed, &lock, INFINITE, 0); }

  static DWORD WINAPI Run(void* impl) {
    auto& state = *static_cast<Impl*>(impl);
    ::AcquireSRWLockExclusive(&state.lock);
    for (;;) {
      while (!state.stop && !(state.asked && !state.done)) state.Wait();
      if (state.stop) break;
      ::ReleaseSRWLockExclusive(&state.lock);
      Result read;
      try {
        read.size = state.source->Read(state.buffer, state.size);
        read.stops = state.search(state.buffer, read.size);
      } catch (...) {
        read.failure = std::current_exception();
      }
      ::AcquireSRWLockExclusive(&state.lock);
      state.result = std::move(read);
      state.done = true;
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
  impl->source = &source;
  impl->search = search;
  // The thread needs little stack: the read's buffer is the caller's.
  impl->thread = ::CreateThread(nullptr, 256 * 1024, Impl::Run, impl.get(),
                                STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (impl->thread == nullptr) return false;
  m_impl = std::move(impl);
  return true;
}

bool BackgroundRead::Started() const { return m_impl != nullptr; }

void BackgroundRead::Ask(char* buffer, std::size_t size) {
  const Win32Lock locked(m_impl->lock);
  m_impl->buffer = buffer;
  m_impl->size = size;
  m_impl->asked = true;
  m_impl->done = false;
  ::WakeAllConditionVariable(&m_impl->changed);
}

BackgroundRead::Result BackgroundRead::Take() {
  const Win32Lock locked(m_impl->lock);
  while (!m_impl->done) m_impl->Wait();
  m_impl->asked = false;
  m_impl->done = false;
  return std::move(m_impl->result);
}

void BackgroundRead::Stop() noexcept {
  if (!m_impl) return;
  {
    const Win32Lock locked(m_impl->lock);
    while (m_impl->asked && !m_impl->done) m_impl->Wait();
    m_impl->stop = true;
    ::WakeAllConditionVariable(&m_impl->changed);
  }
  ::WaitForSingleObject(m_impl->thread, INFINITE);
  ::CloseHandle(m_impl->thread);
  m_impl.reset();
}

}  // namespace msg2mbx
