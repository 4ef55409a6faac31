// The direct-upload window on a private X display with a window manager: its title and icon, the
// buttons by Tab, Return to send and Escape to close without sending.
#include "tests/service_windows/TransferWindowFixture.h"
#include "tests/support/PrivateXServer.h"

#include "docserver/DirectSeed.h"
#include "session/Localization.h"

#include <QTest>

namespace {

// Before main(): the test program's application opens this display.
PrivateXServer xServer;

// The object name of the widget with the keyboard focus, or "(none)", so that a failed comparison
// prints something readable.
QString focusedName() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"); }

// Uses a real window manager because activation and keyboard focus depend on one.
class DirectUploadWindowSystem : public TransferWindowTest {
protected:
    void SetUp() override
    {
        // Skips before the base class sets anything up.
        if (!xServer.skipReason().isEmpty())
            GTEST_SKIP() << xServer.skipReason().toStdString();
        TransferWindowTest::SetUp();
        Localization::setLanguage(Localization::Language::English);
        // Seeds the default library, so that Return has a folder to send to.
        DirectSeed::addLibrary(docserver.server(), QStringLiteral("userdoc"), QStringLiteral("Mine"), {{docserver.account, fullRights}});
    }
    void TearDown() override
    {
        Localization::setLanguage(std::nullopt);
        TransferWindowTest::TearDown();
    }
    DVDirectUploadWindowController* openActive(const QStringList& paths)
    {
        // A QPointer turns null if the old window is deleted during the wait, so it cannot be left
        // dangling.
        QPointer<DVDirectUploadWindowController> before = transfer->directUploadWindowController();
        DVFileCacheManager::sharedInstance().showDirctUploadPanel();
        TestSupport::waitUntil([&] {
            DVDirectUploadWindowController* now = transfer->directUploadWindowController();
            // Also waits for the library lookup, as a key pressed before it ends would find no
            // destination.
            return now && now != before && !now->isBusy();
        }, 30000);
        QPointer<DVDirectUploadWindowController> window = transfer->directUploadWindowController();
        if (!window || window == before)
            return nullptr;
        window->setFileNames(paths);
        // Key events go to the focus widget, which exists only while one of the application's
        // windows is active.
        if (!QTest::qWaitForWindowActive(window, 15000))
            ADD_FAILURE() << "the window manager did not activate the window";
        return window;
    }
    QList<std::shared_ptr<DVDirectUpload>> queued()
    {
        return manager->submanagedObjectContext()->fetch<DVDirectUpload>(DVFetchRequest(QStringLiteral("DVDirectUpload")));
    }
};

TEST_F(DirectUploadWindowSystem, TabReturnAndEscape)
{
    const QString file = localFiles.path() + QStringLiteral("/report.txt");
    ASSERT_TRUE(TestSupport::writeFile(file, "report"));
    DVDirectUploadWindowController* window = openActive({file});
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Dorvane"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->uploadButton()->text(), QStringLiteral("Upload"));

    // Starts from a known widget, so one Tab must land on the upload button.
    window->browseButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("uploadButton"));

    // Escape closes and sends nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Runs the queue out first; a record still on its way would otherwise escape the check below.
    drainUploadQueue();
    EXPECT_TRUE(queued().isEmpty());

    // Return sends from the list too.
    window = openActive({file});
    ASSERT_TRUE(window);
    // Focus is on the list and not on the button, so Return has to work for the whole window.
    window->sourceFileNameTableView()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    // The record may come after the window has closed, hence the wait.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return queued().size() == 1; }, 30000));
}

} // namespace
