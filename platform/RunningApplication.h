#pragma once
// Running applications by their bundle identifier, as well-known names on the session bus: a program
// claims its name ("com.valcrest.dorvane", "com.valcrest.Diskmere") and exports, at object path "/",
// the interface "com.valcrest.dorvane.Application" with the methods Quit() and HandOver(as). "Is it
// running" is "the name has an owner", "terminate it" is calling its Quit, and a name that is taken
// keeps a second instance from starting. Only peers on the user's own session bus can call.
#include <QString>
#include <QStringList>
#include <functional>

class RunningApplication {
public:
    using QuitHandler = std::function<void()>;
    using HandOverHandler = std::function<void(const QStringList& arguments)>;

    // Takes the name for this process and exports Quit and HandOver. onQuit runs on the main thread when
    // Quit is called (it must go through the program's normal quit path); onHandOver, when given, runs on
    // the main thread with the arguments of HandOver. Answers false, without taking the name over, when
    // another process owns it, when the bus cannot be reached, or when this process claimed a name already
    // (one per process); error says which. Call on the main thread, with the application object made.
    static bool claim(const QString& busName, QuitHandler onQuit, HandOverHandler onHandOver = {},
                      QString* error = nullptr);

    // True when some process owns the name.
    static bool isRunning(const QString& busName);

    // Asks the owner of the name to quit; answers whether it received the request. Callable from any
    // thread (it waits for the owner's answer).
    static bool terminate(const QString& busName);

    // Hands the arguments to the owner of the name (a second start handing its command line to the first
    // one); answers whether the owner received them. Callable from any thread.
    static bool handOver(const QString& busName, const QStringList& arguments);
};
