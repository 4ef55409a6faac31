// Entry point of every test program: a Qt application object (so queued calls, timers and D-Bus work)
// and GoogleTest.
#include <gtest/gtest.h>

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
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
