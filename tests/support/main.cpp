// Entry point of every test program: a Qt application object (so queued calls, timers and D-Bus work)
// and GoogleTest.
#include "platform/PlatformNotices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#ifdef DORVANE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    PlatformNotices::silenceMissingFeatureNotices();
    TestApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // The services a test drives in this process keep threads of their own (queues, timers, read-aheads,
    // the local server) that no test stops; the programs stop them in their quit paths, which their own
    // tests run. Ending without running static destructors keeps a finished run from crashing in them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
