#pragma once
// What the tests of the web-page windows share: the web view's start conditions and running a script in
// a window's page.
#include "service_windows/FSWindowController.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <unistd.h>

namespace WebPageTest {

// The web view shares GL contexts with the application, which must be said before it is made; as root
// the engine runs without its sandbox.
inline const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

// The script's value in the window's page.
inline QVariant run(FSWindowController* window, const QString& script)
{
    QVariant result;
    bool done = false;
    window->myView()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    TestSupport::waitUntil([&] { return done; }, 20000);
    return result;
}

} // namespace WebPageTest
