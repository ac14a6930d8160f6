#pragma once

namespace msg2mbx {

// Holds back the signals that end a process from outside (SIGINT, SIGTERM and, where there is
// one, SIGHUP) while bytes of files already done are still in the process's hands, so that an
// interrupt cannot lose them: the holder writes them out, then the process ends by the signal as
// it would have. A signal that something else handles or ignores is left to it. One holder at a
// time; from Hold on until it goes out of scope, when a signal that came is delivered.
class HeldInterrupts {
 public:
  HeldInterrupts() = default;
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

  // Starts holding; nothing when holding already.
  void Hold();
  // Whether a held signal came.
  bool Came() const;
  // Ends the process by the signal that came (the default action restored): call it once what
  // must not be lost is written. Returns only where none came, or its default does not end it.
  void Deliver();

 private:
  void Restore();
  bool m_holding = false;
};

}  // namespace msg2mbx
