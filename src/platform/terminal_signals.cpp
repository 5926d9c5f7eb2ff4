// Signal handlers that give the terminal back before the signal takes its course.
#include "platform/terminal_signals.h"

#include <cerrno>
#include <cstddef>

namespace vornex::platform {

namespace {

// What a handler does: give the terminal back and let the signal end or stop the process
// (a fault: let it come again), take the terminal back, or follow a new size.
enum class Kind : unsigned char { none, ends_or_stops, fault, resumes, resizes };

// The signals whose default action ends the process, besides the faults and the real-time
// signals.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU, SIGXFSZ, SIGPIPE, SIGTRAP, SIGSYS, SIGIO,   SIGABRT,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int STOPPING_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Raised by the instruction that failed: it runs again after the handler returns.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

constexpr size_t ALT_STACK_SIZE = 64 * 1024;

TerminalSignalHooks g_hooks{};
sigset_t g_handler_mask;  // built before any handler runs: a handler only copies it
Kind g_kind[NSIG] = {};
struct sigaction g_previous[NSIG];
bool g_own_alt_stack = false;
alignas(16) char g_alt_stack[ALT_STACK_SIZE];

void on_signal(int sig, siginfo_t* info, void*);

// Every caught signal but the faults, which must never be held off.
sigset_t blockable_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ENDING_SIGNALS) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  for (int sig : STOPPING_SIGNALS) sigaddset(&set, sig);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

void install(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = on_signal;
  // Handlers do not run inside one another; a stack of their own survives a stack overflow;
  // a write cut short by a resize goes on.
  sa.sa_mask = g_handler_mask;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_signal(int sig, siginfo_t* info, void*) {
  int saved_errno = errno;
  Kind kind = g_kind[sig];
  if (kind == Kind::resizes) {
    g_hooks.resized();
  } else if (kind == Kind::resumes) {
    g_hooks.take_back();
  } else {
    g_hooks.give_back();
    ::sigaction(sig, &g_previous[sig], nullptr);
    // A fault comes again as the instruction runs again, to the previous action with its
    // true details.
    if (kind == Kind::fault && info != nullptr && info->si_code > 0) {
      errno = saved_errno;
      return;
    }
    unblock(sig);
    ::raise(sig);
    // Still running: continued after a stop, or the previous handler returned.
    install(sig);
    g_hooks.take_back();
  }
  errno = saved_errno;
}

void mark(Kind kind, int sig) {
  if (sig > 0 && sig < NSIG) g_kind[sig] = kind;
}

void mark_all() {
  for (int sig : ENDING_SIGNALS) mark(Kind::ends_or_stops, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) mark(Kind::ends_or_stops, sig);
  for (int sig : STOPPING_SIGNALS) mark(Kind::ends_or_stops, sig);
  for (int sig : FAULT_SIGNALS) mark(Kind::fault, sig);
  mark(Kind::resumes, SIGCONT);
  mark(Kind::resizes, SIGWINCH);
}

void use_alt_stack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t ours{};
  ours.ss_sp = g_alt_stack;
  ours.ss_size = sizeof g_alt_stack;
  g_own_alt_stack = ::sigaltstack(&ours, nullptr) == 0;
}

}  // namespace

TerminalSignalBlock::TerminalSignalBlock() {
  sigset_t set = blockable_set();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminalSignalBlock::~TerminalSignalBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void install_terminal_signals(const TerminalSignalHooks& hooks) {
  mark_all();
  TerminalSignalBlock block;
  g_hooks = hooks;
  g_handler_mask = blockable_set();
  use_alt_stack();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g_kind[sig] == Kind::none) continue;
    ::sigaction(sig, nullptr, &g_previous[sig]);
    // A signal the caller chose to ignore (nohup, a background job) stays ignored; a resize
    // is ignored by default and still wanted.
    bool ignored = !(g_previous[sig].sa_flags & SA_SIGINFO) && g_previous[sig].sa_handler == SIG_IGN;
    if (ignored && g_kind[sig] != Kind::resizes) {
      g_kind[sig] = Kind::none;
      continue;
    }
    install(sig);
  }
}

void remove_terminal_signals() {
  {
    TerminalSignalBlock block;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (g_kind[sig] == Kind::none) continue;
      ::sigaction(sig, &g_previous[sig], nullptr);
    }
  }
  for (Kind& kind : g_kind) kind = Kind::none;
  if (g_own_alt_stack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    g_own_alt_stack = false;
  }
}

}  // namespace vornex::platform
