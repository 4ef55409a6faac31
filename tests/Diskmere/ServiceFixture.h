#pragma once
// What the disk-service tests share: the local document server in-process with one account and a
// library, this process standing in for Dorvane (it owns "com.valcrest.dorvane" and signs the account in
// through the session library, as the sign-in window does), and the real Diskmere program started as a
// child process that mounts the volume at $HOME/Dorvane.
#include "docserver/DocServer.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class ServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts Diskmere; the process is kept in diskmere.
    void startDiskmere();
    // The same in the given environment, with its standard error kept for errorOutput().
    void startDiskmere(const QProcessEnvironment& environment);
    QString errorOutput() const;
    // True once a volume is mounted at the mount path and answers.
    static bool volumeAnswers();
    // True while anything is mounted at the mount path (alive or dead).
    static bool somethingMounted();
    // The names of the mount point's entries, read through the kernel.
    static QStringList namesInVolume(const QString& relative = {});
    // Starts Diskmere, waits for the volume and lists each folder down to the item at the relative path,
    // as a file manager opening them would; fails when a level does not show the next one.
    ::testing::AssertionResult startShowing(const QString& relative);
    // Waits for the program to end; its exit status, or -1 when it did not end.
    int waitForExit(int timeoutMs = TestSupport::kHangLimitMs);

    static QString mountPoint();
    // The local server of the test program.
    static DocServer& docServer();

    std::unique_ptr<QProcess> diskmere;
};
