#pragma once
// Crash log of an uncaught C++ exception (the process's terminate handler): a file "error<time>.log" in
// the folder "OCCrash" of the user's cache folder holding
// "Exception reason：<what()>\nException name：<type>\nException stack：<call stack>", and the log line
// "write OCCrash sucess:<1 or 0>". After writing, the terminate handler that was there before runs (the
// C++ library's prints the exception and aborts), so the process still ends. No program switches it on
// by itself.
#include <QString>
#include <exception>

// Makes HandleException part of the process's terminate handler (std::set_terminate).
void InstallUncaughtExceptionHandler();

// Builds the exception text (reason: what() of a std::exception; name: the exception's type), logs it and
// saves it. A null exception stands for std::terminate called without one.
void HandleException(const std::exception_ptr& exception);

class UncaughtExceptionHandler {
public:
    // Writes the text, UTF-8, atomically into a new log file of the folder (emptied first when it holds
    // more than 10000 entries) and logs the outcome. Answers whether the file was written.
    static bool saveCreash(const QString& text);
};
