/*
 * Installs a recording handler for each of these signals still at its default action, notes the
 * last one that arrives, and on Deliver restores the defaults before raising it again.
 */
#include "held_interrupts.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace msg2mbx {

namespace {

constexpr int kHeld[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// Set by the handler, on whichever thread the signal comes; lock-free, so safe in a handler.
std::atomic<int> g_came{0};
static_assert(ATOMIC_INT_LOCK_FREE == 2);
bool g_held[std::size(kHeld)] = {};

extern "C" void NoteSignal(int signal) { g_came.store(signal); }

}  // namespace

HeldInterrupts::~HeldInterrupts() {
  Restore();
  Deliver();
}

void HeldInterrupts::Hold() {
  if (m_holding) return;
  m_holding = true;
  g_came.store(0);
  for (std::size_t i = 0; i < std::size(kHeld); ++i) {
    const auto before = std::signal(kHeld[i], NoteSignal);
    // Only signals at SIG_DFL are taken; a handler or SIG_IGN set elsewhere is put straight back,
    // and on SIG_ERR nothing changed.
    g_held[i] = before == SIG_DFL;
    if (!g_held[i] && before != SIG_ERR) std::signal(kHeld[i], before);
  }
}

bool HeldInterrupts::Came() const { return g_came.load() != 0; }

void HeldInterrupts::Deliver() {
  // The exchange clears the note, so a later Deliver, or the destructor after one, raises nothing
  // more.
  const int signal = g_came.exchange(0);
  if (signal == 0) return;
  // With the default restored first, the raise takes the default action rather than reaching
  // NoteSignal again.
  Restore();
  std::raise(signal);
}

void HeldInterrupts::Restore() {
  if (!m_holding) return;
  m_holding = false;
  for (std::size_t i = 0; i < std::size(kHeld); ++i) {
    if (g_held[i]) std::signal(kHeld[i], SIG_DFL);
    g_held[i] = false;
  }
}

}  // namespace msg2mbx
