#pragma once
// Crash log of a fatal signal: a file "error<time>.log" in the folder "SigCrash" of the user's cache
// folder, holding "Stack:\n" and one symbolised line per frame of the call stack (at most 128), then the
// log line "write SigCrash sucess:<1 or 0>". No program switches it on by itself.
//
// Everything that is not async-signal-safe happens in InstallSignalHandler(): the folder is made (and
// emptied when it holds more than 10000 entries), opened, and the log file is opened. The handler only
// writes with write(2) and backtrace_symbols_fd(3), renames the finished file into place, and then ends
// the process the way the signal would have: it restores the default action and raises the signal again.
#include <array>
#include <csignal>

// Installs SignalExceptionHandler for SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS and
// SIGPIPE (Linux numbers), in that order. A signal the process ignores stays ignored: it cannot end the
// process, so there is nothing to report.
void InstallSignalHandler();

// The handler: writes the crash log, then re-raises the signal with its default action.
void SignalExceptionHandler(int signal);

class SignalHandler {
public:
    static constexpr std::array<int, 9> caughtSignals = {SIGHUP, SIGINT,  SIGQUIT, SIGABRT, SIGILL,
                                                         SIGSEGV, SIGFPE, SIGBUS,  SIGPIPE};

    // Writes the signal text (the current call stack) into a new crash log and logs the outcome; answers
    // whether the file was written. Async-signal-safe; does nothing useful before InstallSignalHandler().
    static bool saveCreash();
};
