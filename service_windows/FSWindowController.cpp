/*
 * Runs a web page inside a window and does the work the page asks for through the bridge. Server
 * calls run on a background queue and their results come back to the main thread, where the
 * window, the bridge and the view are touched. Tasks that return to the window carry a copy of the
 * alive_ pointer and test it first, because the window may be gone by then. A page is loaded only
 * after its variables have been set on the bridge.
 */
#include "service_windows/FSWindowController.h"
#include "ui_FSWindowController.h"

#include "Diskmere/AppDelegate.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "service_windows/FSPageServerCalls.h"
#include "service_windows/FSWebPage.h"
#include "service_windows/FSWindowBridge.h"
#include "session/DVAlert.h"
#include "session/DVNetworking.h"
#include "session/ErrorMessage.h"
#include "session/ui/ClientPictures.h"
#include "session/ui/ForwardingPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace {

// The page names appURL accepts. A name becomes part of a file path there, so a new page has to be
// entered here before it can be shown.
const QStringList kPages{QStringLiteral("index"), QStringLiteral("share"), QStringLiteral("preview"), QStringLiteral("favorites"),
                         QStringLiteral("docSelector")};

// The web channel's client script, handed to every page before its own scripts run.
QWebEngineScript channelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QWebEngineScript script;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(QStringLiteral("WARRING: the web channel's script is missing"));
        return script;
    }
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(QString::fromUtf8(file.readAll()));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The main world is the one the page's own scripts run in; in an isolated world they would not
    // see the channel's classes.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

QRect availableScreen(const QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // The fixed size stands in when there is no screen at all, so the geometry sums still get
    // usable numbers.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

} // namespace

FSWindowController::FSWindowController(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FSWindowController>()), channel_(new QWebChannel(this)),
      bridge_(new FSWindowBridge(this))
{
    // The window and its web view come from the form (its size is the share and favourites pages' size).
    ui_->setupUi(this);
    myView_ = ui_->myView;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowIcon(ClientPictures::applicationIcon());
    auto* page = new FSWebPage(myView_);
    myView_->setPage(page);
    myView_->setContextMenuPolicy(Qt::NoContextMenu);
    page->scripts().insert(channelScript());
    // "app" is the name the page's script looks the bridge up by, so it must stay the same on both
    // sides.
    channel_->registerObject(QStringLiteral("app"), bridge_);
    page->setWebChannel(channel_);
    connect(myView_, &QWebEngineView::loadFinished, this, &FSWindowController::pageLoaded);
}

// The flag is shared, so it outlives the window for tasks still under way. They read it on the
// main thread, where widgets are destroyed too, so it cannot change between their test and their
// use of the window.
FSWindowController::~FSWindowController() { *alive_ = false; }

QUrl FSWindowController::appURL(const QString& page)
{
    // An unlisted name and a listed page whose file is missing both give an empty URL, which
    // showWebViewWindow takes as a missing page.
    if (!kPages.contains(page))
        return {};
    const QString path = Paths::resourcePath(QStringLiteral("web/%1.html").arg(page));
    return QFileInfo::exists(path) ? QUrl::fromLocalFile(path) : QUrl();
}

void FSWindowController::applyGeometry(const QString& page)
{
    const QRect screen = availableScreen(this);
    // The 650 x 200 of "index" is also the size changeWindow shrinks back to. Pages without a
    // branch here keep the size the window has.
    if (page == QLatin1String("index"))
        resize(650, 200);
    else if (page == QLatin1String("preview"))
        resize(screen.width() - 40, screen.height());
    else if (page == QLatin1String("docSelector"))
        resize(460, 442);
    // Puts the window's centre on the screen's. On a 1920 x 1040 area at 0,0 the centre is
    // 959,519; for a 650 x 200 window, whose own centre is 324,99, the corner goes to 635,420.
    move(screen.center() - rect().center());
}

void FSWindowController::showWebViewWindow(const QString& page, const QString& docid, const QString& name)
{
    busy_ = true;
    applyGeometry(page);
    show();
    raise();
    activateWindow();
    QVariantMap docinfo;
    // Without a document id the map stays empty and the name is dropped; the page's document text
    // then comes from the item the shared settings name.
    if (!docid.isEmpty()) {
        docinfo.insert(QStringLiteral("docid"), docid);
        docinfo.insert(QStringLiteral("name"), name);
    }
    // fromServer waits for the server, so it runs off the main thread while the window is already
    // on screen.
    Dispatch::globalAsync([this, alive = alive_, page, docinfo] {
        const FSWindowVariables variables = FSWindowVariables::fromServer(docinfo);
        Dispatch::mainAsync([this, alive, page, variables] {
            if (!*alive)
                return;
            // The variables go in before load(), so the page finds them filled when its scripts
            // start.
            bridge_->setVariables(variables);
            // Cleared before the page is looked up, so a missing page does not leave the window
            // busy for good.
            busy_ = false;
            const QUrl url = appURL(page);
            if (url.isEmpty()) {
                Log::write(QStringLiteral("WARRING: the page %1 is missing").arg(page));
                return;
            }
            myView_->load(url);
        });
    });
}

bool FSWindowController::isDocumentID(const QString& docid)
{
    return FSPageServerCalls::isDocumentID(docid);
}

void FSWindowController::docSelector(const QVariantMap& folder)
{
    const QVariant value = folder.value(QStringLiteral("docid"));
    // A value of another type counts as no id, instead of being converted to text that might pass
    // the check.
    const QString docid = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!isDocumentID(docid)) {
        Log::write(QStringLiteral("NOTE: the folder chooser handed back no document id; ignored"));
        return;
    }
    // Closing may delete the window, so the task below captures the id and a copy of the callback,
    // never the window itself.
    closeWindow();
    Dispatch::globalAsync([docid, chosen = folderChosen_] {
        const std::optional<QVariantMap> reply = DVNetworking::sharedNetworking().getPathByDocID(docid);
        const QVariant namePath = reply ? reply->value(QStringLiteral("namepath")) : QVariant();
        Dispatch::mainAsync([docid, namePath, chosen] {
            // A failed call, a reply without a text "namepath" and an empty path all end here, and
            // the callback is not run.
            if (namePath.typeId() != QMetaType::QString || namePath.toString().isEmpty()) {
                // The destination stays as it was; the alert says the folder is not there.
                DVAlert::defaultDVAlertWithShowsSuppressionButton(false, ErrorMessage::errorForInvalidPath()).beginModal();
                return;
            }
            // The server's name path gets a leading "/": "team/plans" is handed on as
            // "/team/plans".
            if (chosen)
                chosen({{QStringLiteral("docid"), docid}}, QLatin1Char('/') + namePath.toString());
        });
    });
}

void FSWindowController::closeWindow() { close(); }

void FSWindowController::setTheHeight()
{
    // A screen area 1040 high gives the list a height of "1000.000000px".
    const double height = availableScreen(this).height() - 40;
    myView_->page()->runJavaScript(
        QStringLiteral("document.querySelector('#doc-selector').style.height = \"%1px\";").arg(height, 0, 'f', 6));
}

void FSWindowController::serverRequest(const QVariant& id, const QString& what, const QVariant& argument)
{
    const std::optional<FSPageServerCalls::Call> call = FSPageServerCalls::checked(what, argument);
    if (!call) {
        Log::write(QStringLiteral("NOTE: a web page asked for a server call it may not make; refused"));
        // A refusal is answered too, under the same id, so the page can match it to its request
        // and does not wait for a reply that never comes.
        emit bridge_->answered(id, false, {});
        return;
    }
    Dispatch::globalAsync([this, alive = alive_, id, call = *call] {
        const std::optional<QVariantMap> reply = FSPageServerCalls::perform(call);
        Dispatch::mainAsync([this, alive, id, reply] {
            // A call without a reply is reported as ok = false with an empty map.
            if (*alive)
                emit bridge_->answered(id, reply.has_value(), reply.value_or(QVariantMap()));
        });
    });
}

void FSWindowController::changeWindow(bool grow)
{
    constexpr int kGrowth = 245;
    // Worked out before the next line sets start_. On a first call with false start_ is still
    // null, so the window keeps its size and only the start text changes.
    const bool undo = !grow && !start_.isNull();
    start_ = QStringLiteral("首次打开");
    if (!grow && !undo)
        return;
    const QRect from = geometry();
    // The 490 of extra height is split evenly, so the centre stays put: a window at y 420 and 200
    // high goes to y 175 and 690 high (245 + 200 + 245), and the undo brings it back to y 420. The
    // width is set to 650 both ways.
    const QRect to = grow ? QRect(from.x(), from.y() - kGrowth, 650, 690) : QRect(from.x(), from.y() + kGrowth, 650, 200);
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(200);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FSWindowController::openWebSite()
{
    // Copied on the main thread, so the task works on its own values and needs neither the bridge
    // nor the window, which may be closed meanwhile.
    const FSWindowVariables v = bridge_->variables();
    Dispatch::globalAsync([v] {
        // The web client's port of the scheme the page uses: a configuration call that failed must not
        // put the https address on the plain port.
        const QString port = DVNetworking::sharedNetworking().getHostInfoWithHttps(v.ochost.startsWith(QLatin1String("https://")));
        // ochost already carries the scheme. The four values are filled in by one arg() call, so a
        // "%" followed by a digit inside one of them is not taken for a placeholder.
        const QUrl address(QStringLiteral("%1:%2/#/jumping?action=redirect&target=apvreq&userid=%3&tokenid=%4&platform=mac")
                               .arg(v.ochost, port, v.ocuserID, v.tokenID));
        Dispatch::mainAsync([address] {
            // One page writer for the process: its pages outlive the window that asked.
            static QPointer<ForwardingPage> pages;
            // The application owns the writer; the QPointer reads null if it has been destroyed,
            // and a new one is then made.
            if (!pages)
                pages = new ForwardingPage(QCoreApplication::instance());
            QString error;
            const QUrl page = pages->write(address, &error);
            // The browser is given the URL of the written page, not the address that holds the
            // token.
            if (page.isEmpty() || !QDesktopServices::openUrl(page))
                Log::write(QStringLiteral("WARRING: no browser opened the web client %1").arg(error));
            else
                Log::write(QStringLiteral("NOTE: the web client is opened in the browser"));
        });
    });
}

namespace {

// {"docid", "name"} of the page's document; empty without a document id.
QVariantMap shareInfo(const QVariantMap& document)
{
    const QVariant docid = document.value(QStringLiteral("docid"));
    const QVariant name = document.value(QStringLiteral("name"));
    // A bad id empties the whole result, while a name that is not text only becomes an empty
    // string beside a valid id.
    if (docid.typeId() != QMetaType::QString || !FSPageServerCalls::isDocumentID(docid.toString()))
        return {};
    return {{QStringLiteral("docid"), docid.toString()},
            {QStringLiteral("name"), name.typeId() == QMetaType::QString ? name.toString() : QString()}};
}

} // namespace

void FSWindowController::doShare(const QVariantMap& document)
{
    AppDelegate::postFromWindow(NotificationInternalShareFromWindow, shareInfo(document));
}

void FSWindowController::doLinkShare(const QVariantMap& document)
{
    AppDelegate::postFromWindow(NotificationExternalShareFromWindow, shareInfo(document));
}
