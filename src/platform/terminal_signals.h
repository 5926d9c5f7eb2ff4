// The signals that would leave the terminal raw: caught, the terminal given back, then let go on.
#pragma once

#include <csignal>

namespace vornex::platform {

// Called in signal context: async-signal-safe only.
struct TerminalSignalHooks {
  void (*give_back)();  // before a signal ends or stops the process
  void (*take_back)();  // when the process goes on afterwards: continued, or a handler returned
  void (*resized)();    // SIGWINCH
};

// Catches every signal whose default action ends or stops the process, SIGCONT and SIGWINCH.
// Each handler gives the terminal back and then re-raises the signal with the action that was
// there before, so the exit status, a core dump or a sanitizer's report stay as they were. A
// signal that was ignored stays ignored. One set of hooks at a time.
void install_terminal_signals(const TerminalSignalHooks& hooks);
// Puts every previous action back.
void remove_terminal_signals();

// Holds the caught signals off while it lives (the crash signals excepted), so a handler never
// sees a change half done.
class TerminalSignalBlock {
 public:
  TerminalSignalBlock();
  ~TerminalSignalBlock();
  TerminalSignalBlock(const TerminalSignalBlock&) = delete;
  TerminalSignalBlock& operator=(const TerminalSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace vornex::platform
