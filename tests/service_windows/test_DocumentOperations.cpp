// The web pages' document operations, called by a page in a real web view on a private X display against
// the local server over HTTPS, with the disk service's coordinator and item store in this process: the
// download (the save dialog driven as the user drives it, the object storage's faults), and open and
// show-folder of a document (a recording owner of org.freedesktop.FileManager1 on the test's private bus
// and a recording opener of file URLs, each noting the server's requests up to its call).
#include "tests/Diskmere/AlertRecorder.h"
#include "tests/Diskmere/InProcessFixture.h"
#include "tests/support/PrivateXServer.h"

#include "docserver/AccountStore.h"
#include "docserver/DirectSeed.h"
#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "docserver/Rights.h"
#include "platform/Paths.h"
#include "service_windows/FSDocumentPath.h"
#include "service_windows/FSSavePanel.h"
#include "service_windows/FSWindowController.h"
#include "session/ErrorMessage.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <unistd.h>

using namespace TestSupport;

namespace {

// Before main(): the application opens this display; the web view shares GL contexts, and as root the
// engine runs without its sandbox.
PrivateXServer xServer;
// Initialised after xServer, as objects of one file are built in the order they are declared. The
// attribute has an effect only when it is set before the application object exists, so this cannot
// move into SetUp().
const bool webEngineReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

// The server whose requests the recorders note.
DocServer* loggedServer = nullptr;

// What the server had been asked when a call came: "service.method" of each request, with its docid.
struct Request {
    // Service and method joined by a dot, for example "dir.list".
    QString target;
    // Empty when the request's body is not JSON or holds no docid text.
    QString docid;
};
// Needs loggedServer, which the fixture's SetUp() sets before a recorder can be called. It copies
// the whole log since its last clear(), so tests clear the log just before the step they look at.
QList<Request> requestsSoFar()
{
    QList<Request> requests;
    for (const LoggedRequest& entry : loggedServer->requestLog().entries()) {
        const QString docid = QJsonDocument::fromJson(entry.body).object().value(QStringLiteral("docid")).toString();
        requests << Request{entry.service + QLatin1Char('.') + entry.method, docid};
    }
    return requests;
}

// Keeps the URI together with the requests known at that moment. A test can then tell afterwards
// what came before the call, which the final log alone would not show.
struct Call {
    QString uri;
    QList<Request> requestsBefore;
};

// Takes the D-Bus messages for its path in one function, with no slot declared for each method.
class FileManagerRecorder : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The first argument is the list of URIs; each gets its own entry. A call without
        // arguments gives an empty list and records nothing.
        if (message.member() == QLatin1String("ShowItems")) {
            for (const QString& uri : message.arguments().value(0).toStringList())
                shown << Call{uri, requestsSoFar()};
        }
        // Answers other methods as well, so that no caller is left waiting for a reply until it
        // times out.
        connection.send(message.createReply());
        return true;
    }
    QList<Call> shown;
};

// QDesktopServices calls its handler by the slot's name, so this class needs Q_OBJECT, and the moc
// output is included at the end of the file.
class OpenRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << Call{url.toString(), requestsSoFar()}; }

public:
    QList<Call> opened;
};

TEST(DocumentPlaces, APagePathBecomesAPlaceInTheVolumeOnlyInItsOwnForm)
{
    // The first five rows pair each known library type with its folder in the volume. The others
    // must give nothing: an unknown type, "." or ".." as a level, a missing or different scheme,
    // an empty level, a slash at the end, and no path at all.
    const struct {
        const char* type;
        const char* pagePath;
        const char* displayPath; // "" for none
    } cases[] = {
        {"userdoc", "gns://Mine/a.txt", "/MyDocuments.localized/Mine/a.txt"},
        {"groupdoc", "gns://Team/Deep/b c.docx", "/GroupDocuments.localized/Team/Deep/b c.docx"},
        {"customdoc", "gns://Lib", "/Libraries.localized/Lib"},
        {"sharedoc", "gns://S/x", "/SharedDocuments.localized/S/x"},
        {"archivedoc", "gns://A/x", "/ArchiveLibraries.localized/A/x"},
        {"otherdoc", "gns://A/x", ""},
        {"groupdoc", "gns://a/../../../.bashrc", ""},
        {"groupdoc", "gns://Team/./x", ""},
        {"groupdoc", "gns://Team/..", ""},
        {"groupdoc", "Team/x", ""},
        {"groupdoc", "/Team/x", ""},
        {"groupdoc", "http://Team/x", ""},
        {"groupdoc", "gns://Team//x", ""},
        {"groupdoc", "gns://Team/x/", ""},
        {"groupdoc", "gns://", ""},
    };
    for (const auto& c : cases) {
        const QString category = FSDocumentPath::getDocTypePath(QString::fromLatin1(c.type));
        EXPECT_EQ(FSDocumentPath::displayPathOf(category, QString::fromUtf8(c.pagePath)), QString::fromUtf8(c.displayPath))
            << c.type << " " << c.pagePath;
    }
}

TEST(DocumentPlaces, TheSaveDialogsNameLosesSlashesAndControlCharacters)
{
    // Only the slashes and control characters go: "../../.bashrc" keeps its five dots and becomes
    // ".....bashrc", a plain name in the chosen folder. What is left as nothing, "." or ".." is no
    // file name and gives an empty string. The split literal keeps the "d" from being read as
    // another hex digit of \x1b.
    const struct {
        QString name, fit;
    } cases[] = {
        {QStringLiteral("Report.docx"), QStringLiteral("Report.docx")},
        {QStringLiteral("../../.bashrc"), QStringLiteral(".....bashrc")},
        {QStringLiteral("a/b\nc\t\x1b" "d\x7f.txt"), QStringLiteral("abcd.txt")},
        {QStringLiteral("报告 2027.pdf"), QStringLiteral("报告 2027.pdf")},
        {QStringLiteral("/"), QString()},
        {QStringLiteral("./"), QString()},
        {QStringLiteral("/.."), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSSavePanel::suggestedName(c.name), c.fit) << c.name.toStdString();
}

// A test lets the page call the bridge, as a button would, and then looks at the outer ends: the
// server's request log, the save dialog, the files on disk, the alerts and the two recorders. The
// recorders stand in for the desktop's file manager and opener, so nothing is really launched.
class DocumentOperationsTest : public InProcessTest {
protected:
    void SetUp() override
    {
        // Leaves before the server, the bus name and the window are set up; TearDown() still runs
        // after a skip and has to cope with that.
        if (!xServer.skipReason().isEmpty())
            GTEST_SKIP() << xServer.skipReason().toStdString();
        ASSERT_TRUE(webEngineReady);
        InProcessTest::SetUp();
        DocServer& server = docServer();
        server.faults().clear();
        // Set before the recorders are registered below, since they read it on their first call.
        loggedServer = &server;
        alice = *server.accounts().byAccountName(QStringLiteral("alice"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object comes before the name: whoever sees the name on the bus can already reach the
        // object.
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        // From here to TearDown(), opening a file URL calls the recorder and not the desktop's own
        // program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opens, "open");
        // The save dialog is expected to start in this folder, so it has to exist.
        ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));

        window = new FSWindowController;
        bool loaded = false;
        // Connected before the page is requested, so that the signal cannot be missed.
        QObject::connect(window, &FSWindowController::pageLoaded, window, [&](bool ok) { loaded = ok; });
        window->showWebViewWindow(QStringLiteral("docSelector"), {}, {});
        ASSERT_TRUE(waitUntil([&] { return loaded; }));
        // The page's script reaches the bridge as every page does: "app" on the web channel.
        run(QStringLiteral("new QWebChannel(qt.webChannelTransport, c => { window.bridge = c.objects.app; }); 1"));
        // The channel hands over its objects in a callback some time after the script has
        // returned, so the page is asked until the bridge is there.
        ASSERT_TRUE(waitUntil([&] { return run(QStringLiteral("!!window.bridge")).toBool(); }));
    }
    void TearDown() override
    {
        // Null when SetUp() skipped or stopped early, and deleting null does nothing.
        delete window.data();
        QApplication::processEvents();
        // The handler must go before the recorder, a member of this fixture, is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        // In a skipped test the server was never prepared, so it is left alone.
        if (xServer.skipReason().isEmpty())
            docServer().faults().clear();
        InProcessTest::TearDown();
    }

    // Hands the page a script and waits for its value; an invalid QVariant comes back when no
    // answer arrives in time.
    QVariant run(const QString& script)
    {
        QVariant result;
        bool done = false;
        // The script runs in the engine's own process and its value arrives later through the
        // callback, so the function has to wait for it.
        window->myView()->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        waitUntil([&] { return done; }, 20000);
        return result;
    }
    // The page calls the operation with its object, as the pages' buttons do.
    void pageCalls(const QString& operation, const QJsonObject& object)
    {
        // JSON text is also a valid JavaScript object literal, so it can be put straight into the
        // script.
        const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        // Both places are filled by one arg() call: a "%1" inside a document's name is then left
        // as it is, where chained calls would replace it. The final 1 makes the script's value a
        // plain number, whatever the bridge call returns.
        run(QStringLiteral("window.bridge.%1(%2); 1").arg(operation, json));
    }

    // The save dialog once it is up on the window.
    QFileDialog* savePanel()
    {
        QFileDialog* panel = nullptr;
        waitUntil([&] {
            // Found by object name among the window's children, so a dialog left from an earlier
            // download would be found as well; call waitForNoPanel() between two downloads.
            panel = window->findChild<QFileDialog*>(QStringLiteral("savePanel"));
            return panel && panel->isVisible();
        });
        // Checked again because the wait may have ended by timeout with a dialog that exists but
        // is not shown.
        return panel && panel->isVisible() ? panel : nullptr;
    }
    // Saves as the user does: the path in the dialog, "Save", and "Yes" when it asks to replace a file.
    static void saveAs(QFileDialog* panel, const QString& path)
    {
        // The question about replacing a file is modal and keeps accept() from returning, so
        // nothing after that call could answer it. The timer still fires inside the box's own
        // event loop and presses "Yes". Without a question it finds no message box and does
        // nothing, and it stops when this function returns.
        QTimer confirm;
        QObject::connect(&confirm, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        confirm.start(50);
        panel->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(panel)->accept();
    }
    // Waits until the dialog of the last download is gone.
    void waitForNoPanel()
    {
        waitUntil([&] { return !window->findChild<QFileDialog*>(QStringLiteral("savePanel")); }, 20000);
    }

    QJsonObject download(const Document& file, const QString& name) const
    {
        return {{QStringLiteral("docid"), file.docid}, {QStringLiteral("name"), name}};
    }
    static QJsonObject place(const Document& file, const QString& path)
    {
        return {{QStringLiteral("docid"), file.docid}, {QStringLiteral("path"), path}};
    }
    // The URI of a place in the volume, built from the mount path and the path shown to the user.
    static QString uriOf(const QString& displayPath) { return QUrl::fromLocalFile(Paths::mountPath() + displayPath).toString(); }
    bool waitForDownloadAlert() const { return alerts.waitForText(ErrorMessage::errorForDownload().description()); }

    Account alice;
    FileManagerRecorder fileManager;
    OpenRecorder opens;
    AlertRecorder alerts;
    // Follows the window's life, so it turns null if the window deletes itself.
    QPointer<FSWindowController> window;
    ScratchFolder folder;
};

TEST_F(DocumentOperationsTest, ADownloadSavesTheServersBytesAndReplacesAFileWhole)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team);
    // 3145745 bytes: the 17 extra ones keep the size off a whole MiB, so a lost short last block
    // would show.
    const QByteArray bytes = sampleBytes(3 * 1024 * 1024 + 17, 40);
    const Document report = DirectSeed::addFile(server, *team, QStringLiteral("Report.bin"), bytes);

    // The dialog starts in the Desktop folder, modal to the page's window, with the name made fit.
    pageCalls(QStringLiteral("doFileDownload_"), download(report, QStringLiteral("Re/port\n.bin")));
    QFileDialog* panel = savePanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->directory().absolutePath(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // The page sent "Re/port\n.bin"; the slash and the line break are gone from the proposed name.
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), QStringLiteral("Report.bin"));
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->parentWidget(), window.data());
    const QString target = folder.filePath(QStringLiteral("Report.bin"));
    saveAs(panel, target);
    // A partly written file does not match, so the wait ends only with the whole content; on
    // failure the size reached is printed.
    ASSERT_TRUE(waitUntil([&] { return readFile(target) == bytes; })) << readFile(target).size();

    // A longer file already there: replaced whole, nothing of it left, no temporary file beside it.
    const Document note = DirectSeed::addFile(server, *team, QStringLiteral("Note.txt"), "short");
    const QString existing = folder.filePath(QStringLiteral("Note.txt"));
    // 10000 bytes against the new five: writing over the file without cutting it would leave 9995
    // old ones behind.
    ASSERT_TRUE(writeFile(existing, QByteArray(10000, 'x')));
    // Otherwise savePanel() could return the first download's dialog while it is closing.
    waitForNoPanel();
    pageCalls(QStringLiteral("doFileDownload_"), download(note, QStringLiteral("Note.txt")));
    panel = savePanel();
    ASSERT_TRUE(panel);
    saveAs(panel, existing);
    EXPECT_TRUE(waitUntil([&] { return readFile(existing) == "short"; })) << readFile(existing).left(20).toStdString();
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed. The
    // names come sorted, as entryList() does by default.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{QStringLiteral("Note.txt"), QStringLiteral("Report.bin")}));
    EXPECT_TRUE(alerts.shown.isEmpty());

    // Cancelled: the storage is never asked, nothing is written.
    waitForNoPanel();
    // Cleared so that the counts below belong to the cancelled download alone.
    server.requestLog().clear();
    pageCalls(QStringLiteral("doFileDownload_"), download(note, QStringLiteral("Cancelled.txt")));
    panel = savePanel();
    ASSERT_TRUE(panel);
    panel->reject();
    // Nothing is expected to happen, so there is no condition to wait for; half a second gives a
    // wrong request or file the time to appear.
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(server.requestLog().entriesFor(QStringLiteral("object")).isEmpty());
    // The server is asked for the download before the dialog opens, so this one request is there
    // although the user then cancelled.
    EXPECT_EQ(server.requestLog().entriesFor(QStringLiteral("file.osdownload")).size(), 1);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(DocumentOperationsTest, AFailedDownloadGivesTheAlertAndWritesNothing)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team);
    const Document file = DirectSeed::addFile(server, *team, QStringLiteral("Faulty.txt"), QByteArray(200000, 'f'));
    // A fault of the object storage, met only once the transfer starts and so after the user has
    // chosen a file. The status matters to the Error kind alone; the other callers leave it at 0.
    const auto objectFault = [&](Fault::Kind kind, int status = 0) {
        Fault fault;
        fault.target = QStringLiteral("object");
        fault.kind = kind;
        fault.httpStatus = status;
        fault.errcode = 403001;
        fault.times = 0; // also the fresh connection the HTTP layer tries once when a kept one drops
        return fault;
    };
    // Replaces the server's answer that should name the storage request. The download then fails
    // before there is anything to save, so no dialog opens.
    const auto reply = [](const QJsonObject& json, Fault::Kind kind = Fault::Kind::Reply) {
        Fault fault;
        fault.target = QStringLiteral("file.osdownload");
        fault.kind = kind;
        fault.reply = json;
        return fault;
    };
    // A real address of the local file server, so the DELETE and the two-line header cases are
    // refused for just that one flaw and not for a bad URL.
    const QString signedUrl = QStringLiteral("https://127.0.0.1:%1/object").arg(server.filePort());
    // The first three rows break the transfer itself, the others the reply that describes it. Both
    // groups must end in the same single alert.
    const struct {
        const char* what;
        Fault fault;
        bool asksWhere; // the dialog opens (the failure comes with the transfer)
    } cases[] = {
        {"the storage answers 403", objectFault(Fault::Kind::Error, 403), true},
        {"the transfer is dropped", objectFault(Fault::Kind::Drop), true},
        {"the transfer is cut halfway", objectFault(Fault::Kind::ShortBody), true},
        {"the reply is no JSON", reply({}, Fault::Kind::NotJson), false},
        {"the authrequest has one element", reply({{QStringLiteral("authrequest"), QJsonArray{QStringLiteral("GET")}}}), false},
        {"the authrequest is no array", reply({{QStringLiteral("authrequest"), QStringLiteral("GET ") + signedUrl}}), false},
        {"the request is no GET", reply({{QStringLiteral("authrequest"), QJsonArray{QStringLiteral("DELETE"), signedUrl}}}), false},
        {"the URL is a file", reply({{QStringLiteral("authrequest"), QJsonArray{QStringLiteral("GET"), QStringLiteral("file:///etc/passwd")}}}), false},
        {"a header smuggles a line",
         reply({{QStringLiteral("authrequest"), QJsonArray{QStringLiteral("GET"), signedUrl, QStringLiteral("X-A: 1\r\nX-B: 2")}}}), false},
    };
    // Each into a file that is there already: it stays as it was, and nothing lands beside it.
    const QString target = folder.filePath(QStringLiteral("Faulty.txt"));
    // The old content is the witness: saveAs() agrees to replace the file, yet a failed transfer
    // must not touch it.
    ASSERT_TRUE(writeFile(target, "kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.faults().clear();
        server.faults().add(c.fault);
        // Discards the texts of the case before, so that the count of one below belongs to this
        // case.
        alerts.takeTexts();
        waitForNoPanel();
        pageCalls(QStringLiteral("doFileDownload_"), download(file, QStringLiteral("Faulty.txt")));
        if (c.asksWhere) {
            QFileDialog* panel = savePanel();
            ASSERT_TRUE(panel);
            saveAs(panel, target);
        }
        EXPECT_TRUE(waitForDownloadAlert());
        // Exactly one: a failure reported by two layers would give two.
        EXPECT_EQ(alerts.takeTexts().size(), 1);
        EXPECT_EQ(readFile(target), "kept");
        // Also catches a partial download left under another name.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Faulty.txt")});
        // Looked at after the alert, when the download has already ended, so a dialog still to
        // come is not overlooked.
        if (!c.asksWhere) {
            EXPECT_FALSE(window->findChild<QFileDialog*>(QStringLiteral("savePanel")));
        }
    }
    // What is no document id asks nothing.
    server.requestLog().clear();
    // One call has a number as its docid, the other none at all.
    run(QStringLiteral("window.bridge.doFileDownload_({docid: 42, name: 'x'}); window.bridge.doFileDownload_({name: 'x'}); 1"));
    // Waits a fixed time because the expected result is that no request comes.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(server.requestLog().entriesFor(QStringLiteral("file.osdownload")).isEmpty());
}

TEST_F(DocumentOperationsTest, OpenAndShowFolderListTheMissingLevelsFirst)
{
    DocServer& server = docServer();
    // A library this store has never seen, with folders never listed.
    const Document library = DirectSeed::addLibrary(server, QStringLiteral("customdoc"), QStringLiteral("Projects"), {{alice, Rights::Full}});
    const Document deep = DirectSeed::addFolder(server, library, QStringLiteral("Deep"));
    const Document er = DirectSeed::addFolder(server, deep, QStringLiteral("Er"));
    const Document notes = DirectSeed::addFile(server, er, QStringLiteral("Notes.txt"), "notes");
    const Document other = DirectSeed::addFolder(server, library, QStringLiteral("Other"));
    const Document plan = DirectSeed::addFile(server, other, QStringLiteral("Plan.txt"), "plan");
    const QString erPath = QStringLiteral("/Libraries.localized/Projects/Deep/Er");
    // The folders listed, in the order of the requests, with all other requests left out.
    const auto dirListings = [](const QList<Request>& requests) {
        QStringList docids;
        for (const Request& request : requests) {
            if (request.target == QLatin1String("dir.list"))
                docids << request.docid;
        }
        return docids;
    };

    // Open: the libraries, then each folder from the library down, all before the document opens.
    server.requestLog().clear();
    pageCalls(QStringLiteral("doFilePreview_"), place(notes, QStringLiteral("gns://Projects/Deep/Er/Notes.txt")));
    ASSERT_TRUE(waitUntil([&] { return !opens.opened.isEmpty(); }));
    ASSERT_EQ(opens.opened.size(), 1);
    EXPECT_EQ(opens.opened[0].uri, uriOf(erPath + QStringLiteral("/Notes.txt")));
    // A reference into the recorder's list: it may be used only until the next document is opened,
    // which can move the entries.
    const QList<Request>& beforeOpen = opens.opened[0].requestsBefore;
    // The exact order matters: a folder can be found only after the one above it has been listed.
    EXPECT_EQ(dirListings(beforeOpen), (QStringList{library.docid, deep.docid, er.docid}));
    // Position of the first request of that kind, or -1 when there was none.
    const auto firstOf = [&](const QString& target) {
        for (qsizetype i = 0; i < beforeOpen.size(); ++i) {
            if (beforeOpen[i].target == target)
                return i;
        }
        return qsizetype(-1);
    };
    // Checked before the comparison that follows, because -1 for a missing request would pass as
    // "earlier".
    EXPECT_GE(firstOf(QStringLiteral("entrydoc.get")), 0) << "the libraries are listed first";
    EXPECT_LT(firstOf(QStringLiteral("entrydoc.get")), firstOf(QStringLiteral("dir.list")));
    EXPECT_TRUE(fileManager.shown.isEmpty());

    // Show folder of a document in a folder not listed yet: that folder is listed, then the folder that
    // holds the document is shown.
    server.requestLog().clear();
    pageCalls(QStringLiteral("doDirOpen_"), place(plan, QStringLiteral("gns://Projects/Other/Plan.txt")));
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    // The URI is that of the folder "Other", not of Plan.txt in it.
    EXPECT_EQ(fileManager.shown[0].uri, uriOf(QStringLiteral("/Libraries.localized/Projects/Other")));
    // The library itself is not listed again, since opening the first document has already done
    // that; only "Other" is still unknown.
    EXPECT_EQ(dirListings(fileManager.shown[0].requestsBefore), QStringList{other.docid});
    // Still the one from before: showing a folder opens no document.
    EXPECT_EQ(opens.opened.size(), 1);
}

TEST_F(DocumentOperationsTest, ADesktopEntryIsRevealedAndAnUnfitPathDoesNothing)
{
    DocServer& server = docServer();
    const std::optional<Document> team = server.documents().libraryNamed(QStringLiteral("groupdoc"), QStringLiteral("Team"));
    ASSERT_TRUE(team);
    // A desktop entry names a command to run, so handing it to the opener could start a program.
    const Document entry = DirectSeed::addFile(server, *team, QStringLiteral("launch.desktop"),
                                               "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/x'\n");
    pageCalls(QStringLiteral("doFilePreview_"), place(entry, QStringLiteral("gns://Team/launch.desktop")));
    ASSERT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    // The preview was called, yet the file manager is given the entry itself, unlike doDirOpen_,
    // which names the folder around a document.
    EXPECT_EQ(fileManager.shown[0].uri, uriOf(QStringLiteral("/GroupDocuments.localized/Team/launch.desktop")));

    // Paths out of their library, or not of the page form, and objects without a fit id: nothing is
    // asked of the server, nothing shown or opened.
    const QString id = QLatin1Char('\'') + entry.docid + QLatin1Char('\'');
    // Written as JavaScript text and not as JSON objects. The first five have a real id and a bad
    // path; the last two have a good path and a number or an empty text as the id, so each row
    // fails for one reason.
    const QStringList unfit{
        QStringLiteral("{docid: %1, path: 'gns://a/../../../.bashrc'}").arg(id),
        QStringLiteral("{docid: %1, path: 'gns://Team/./launch.desktop'}").arg(id),
        QStringLiteral("{docid: %1, path: 'Team/launch.desktop'}").arg(id),
        QStringLiteral("{docid: %1, path: '/GroupDocuments.localized/Team/launch.desktop'}").arg(id),
        QStringLiteral("{docid: %1, path: 42}").arg(id),
        QStringLiteral("{docid: 42, path: 'gns://Team/launch.desktop'}"),
        QStringLiteral("{docid: '', path: 'gns://Team/launch.desktop'}"),
    };
    server.requestLog().clear();
    // Earlier steps may have logged the same words, so only the growth from here is counted.
    const qsizetype refusedBefore = logLines().filter(QStringLiteral("unfit id or path")).size();
    for (const QString& object : unfit) {
        for (const QString& operation : {QStringLiteral("doFilePreview_"), QStringLiteral("doDirOpen_")})
            run(QStringLiteral("window.bridge.%1(%2); 1").arg(operation, object));
    }
    // Seven objects through two operations make 14 refusals. Waiting for all of them shows that
    // each call has reached its end, so the empty request log below is no matter of timing.
    EXPECT_TRUE(waitUntil([&] {
        return logLines().filter(QStringLiteral("unfit id or path")).size() == refusedBefore + 2 * unfit.size();
    }));
    EXPECT_TRUE(server.requestLog().entries().isEmpty());
    // The one entry is the reveal of launch.desktop from the start of the test.
    EXPECT_EQ(fileManager.shown.size(), 1);
    // Covers the desktop entry too: it was shown but never opened.
    EXPECT_TRUE(opens.opened.isEmpty());
}

} // namespace

#include "test_DocumentOperations.moc"
