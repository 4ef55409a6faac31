#pragma once
// The web-page window of the disk service: one of the install's pages (resources/web/<page>.html) in a
// web view, with the bridge object "app" on a web channel. The variables are read off the main thread
// (the server's configuration is asked) before the page loads; the window is busy meanwhile.
//
// This program shows the folder chooser "docSelector" in it: a folder the page hands back
// (docSelector_ with a text "docid") closes the window; its name path is asked
// off the main thread and handed to folderChosen as {"docid"} and "/" + the name path. A folder whose path
// the server does not give leaves the destination as it was and shows the invalid-path alert.
#include "service_windows/FSWindowVariables.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class FSWindowBridge;
class QWebChannel;
namespace Ui {
class FSWindowController;
}
class QWebEngineView;

class FSWindowController : public QWidget {
    Q_OBJECT
public:
    explicit FSWindowController(QWidget* parent = nullptr);
    ~FSWindowController() override;

    QWebEngineView* myView() const { return myView_; }
    FSWindowBridge* bridge() const { return bridge_; }

    // The file URL of the page of that name; empty for a name that is no page of ours.
    static QUrl appURL(const QString& page);
    // Shows the page: variables, geometry, then the page itself. docid (may be empty) and name become
    // the page's document.
    void showWebViewWindow(const QString& page, const QString& docid, const QString& name);
    // True until the variables are read and the page is asked to load.
    bool isBusy() const { return busy_; }

    using FolderChosen = std::function<void(const QVariantMap& destinationInfo, const QString& pathText)>;
    void setFolderChosen(FolderChosen chosen) { folderChosen_ = std::move(chosen); }

    // ---- the page's operations (through the bridge) ----
    void docSelector(const QVariantMap& folder);
    void closeWindow();
    void setTheHeight();
    // A server call of the page (FSPageServerCalls); anything else is answered as failed.
    void serverRequest(const QVariant& id, const QString& what, const QVariant& argument);
    // Grows the window to 650 x 690, 245 above and below (true), or undoes that (false, only after a
    // growth); animated. Either way start() is "首次打开" after.
    void changeWindow(bool grow);
    QString start() const { return start_; }
    // Opens the web client in the browser (its port asked off the main thread), without the session on
    // any command line.
    void openWebSite();
    // The share pages of the page's document: the internal-link page (doShare) or the external-link
    // page (doLinkShare), asked of the disk service with {"docid", "name"} (none without a document id).
    void doShare(const QVariantMap& document);
    void doLinkShare(const QVariantMap& document);

    // True for a text that may be a document id (not empty, no control characters).
    static bool isDocumentID(const QString& docid);

signals:
    // The page loaded (ok) or failed to load.
    void pageLoaded(bool ok);

private:
    void applyGeometry(const QString& page);

    std::unique_ptr<Ui::FSWindowController> ui_;
    QWebEngineView* myView_;
    QWebChannel* channel_;
    FSWindowBridge* bridge_;
    bool busy_ = false;
    FolderChosen folderChosen_;
    QString start_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
