#pragma once
// The web-page window as the disk service's commands open it: it shows one of the bundle's pages
// ("index" external-link share, "share" internal-link share, "preview", "favorites") for the item the
// shared settings name, optionally handed a document of its own. The window lives above this folder; the
// program installs its maker at start-up (the web-page windows of service_windows). Until then each
// window made only logs what it was asked.
#include <QString>
#include <functional>
#include <memory>

class DVWebPageWindow {
public:
    using Maker = std::function<std::shared_ptr<DVWebPageWindow>()>;

    virtual ~DVWebPageWindow();
    // Main thread. Shows the page of that name and brings the window to the front; a non-null docid is
    // handed to the page as {"docid", "name"}.
    virtual void showWebViewWindow(const QString& page, const QString& docid, const QString& name) = 0;
    // Main thread. Closes the window.
    virtual void closeWindow() = 0;

    // Installs the maker of new windows; an empty one puts back the stand-in that logs.
    static void install(Maker maker);
    // A new window from the installed maker.
    static std::shared_ptr<DVWebPageWindow> make();
};
