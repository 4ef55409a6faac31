// The transfer window on a private X display with a window manager: its title and icon, the tab strip by
// keys, the focused row's actions by keys, and Escape.
#include "tests/service_windows/TransferWindowFixture.h"
#include "tests/support/PrivateXServer.h"

#include "session/Localization.h"

#include <QPushButton>
#include <QTest>

namespace {

// Before main(): the test program's application opens this display.
PrivateXServer xServer;

QString focusedName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"); }

class TransferWindowSystem : public TransferWindowTest {
protected:
    void SetUp() override
    {
        if (!xServer.skipReason().isEmpty())
            GTEST_SKIP() << xServer.skipReason().toStdString();
        TransferWindowTest::SetUp();
        Localization::setLanguage(Localization::Language::SimplifiedChinese);
    }
    void TearDown() override
    {
        Localization::setLanguage(std::nullopt);
        TransferWindowTest::TearDown();
    }
    DVTaskManagerWC* openActive()
    {
        DVTaskManagerWC* wc = openWindow();
        if (wc && !QTest::qWaitForWindowActive(wc, 15000))
            ADD_FAILURE() << "the window manager did not activate the window";
        return wc;
    }
};

TEST_F(TransferWindowSystem, TheTabStripAndTheRowsByKeys)
{
    logRow(QStringLiteral("/GroupDocuments.localized/Team/first.txt"), QStringLiteral("2027/01/01 10:00:01"));
    logRow(QStringLiteral("/GroupDocuments.localized/Team/second.txt"), QStringLiteral("2027/01/01 10:00:00"));
    const auto paused = directRecord(QStringLiteral("held.txt"), "held");
    setStatus(paused, 1);
    DVTaskManagerWC* wc = openActive();
    ASSERT_TRUE(wc);
    EXPECT_EQ(wc->windowTitle(), QStringLiteral("传输列表"));
    EXPECT_FALSE(wc->windowIcon().isNull());
    ASSERT_EQ(wc->currentView(), wc->uploadingView());

    // Tab walks the tab buttons in order; Return and Space show the tab of the focused one.
    wc->uploadingButton()->setFocus(Qt::TabFocusReason);
    QStringList visited{focusedName()};
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedName();
    }
    EXPECT_EQ(visited, (QStringList{QStringLiteral("uploadingButton"), QStringLiteral("synchronizedButton"),
                                    QStringLiteral("failedButton"), QStringLiteral("failedDocButton")}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(wc->currentView(), wc->failedDocView());
    wc->synchronizedButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(wc->synchronizedButton(), Qt::Key_Space);
    EXPECT_EQ(wc->currentView(), wc->syncchronizedView());

    // The focused row: Delete clears it.
    QListView* synchronized = wc->synchronizedTableView();
    synchronized->setFocus(Qt::TabFocusReason);
    synchronized->setCurrentIndex(synchronized->model()->index(0, 0));
    QTest::keyClick(synchronized, Qt::Key_Delete);
    EXPECT_EQ(namesOf(wc, synchronized), QStringList{QStringLiteral("second.txt")});

    // Space on a paused row resumes it.
    wc->showUploadingView();
    QListView* uploading = wc->uploadingTableView();
    uploading->setFocus(Qt::TabFocusReason);
    uploading->setCurrentIndex(uploading->model()->index(0, 0));
    QTest::keyClick(uploading, Qt::Key_Space);
    manager->submanagedObjectContext()->refreshObject(paused, false);
    EXPECT_EQ(paused->status(), 0);

    // Escape closes the window; the engine's messages still reach its controller.
    QTest::keyClick(wc, Qt::Key_Escape);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !wc->isVisible(); }, 5000));
    EXPECT_FALSE(transfer->uploadingViewVisible());
    EXPECT_EQ(transfer->dvTaskManagerWc(), wc);
}

} // namespace
