#pragma once
// The one object a web page of the disk service sees ("app" on its web channel): the session variables
// as properties under their own names and the operations under their script names. Nothing else of the
// program is reachable from the page. What a page sends is checked by the window before it is used.
#include "service_windows/FSWindowVariables.h"

#include <QObject>
#include <QVariantMap>

class FSWindowController;

class FSWindowBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tokenID READ tokenID NOTIFY variablesChanged)
    Q_PROPERTY(QString oclocale READ oclocale NOTIFY variablesChanged)
    Q_PROPERTY(QString ochost READ ochost NOTIFY variablesChanged)
    Q_PROPERTY(QString ocuserID READ ocuserID NOTIFY variablesChanged)
    Q_PROPERTY(QVariantMap ocdocinfo READ ocdocinfo NOTIFY variablesChanged)
    Q_PROPERTY(QString ocdocstr READ ocdocstr NOTIFY variablesChanged)
    Q_PROPERTY(QString ocsender READ ocsender NOTIFY variablesChanged)
    Q_PROPERTY(QString VarnPort READ VarnPort NOTIFY variablesChanged)
    Q_PROPERTY(QString TobelPort READ TobelPort NOTIFY variablesChanged)
    Q_PROPERTY(QString prefix READ prefix NOTIFY variablesChanged)
    Q_PROPERTY(QString start READ start NOTIFY startChanged)
public:
    explicit FSWindowBridge(FSWindowController* window);

    void setVariables(const FSWindowVariables& variables);
    const FSWindowVariables& variables() const { return v_; }

    QString tokenID() const { return v_.tokenID; }
    QString oclocale() const { return v_.oclocale; }
    QString ochost() const { return v_.ochost; }
    QString ocuserID() const { return v_.ocuserID; }
    QVariantMap ocdocinfo() const { return v_.ocdocinfo; }
    QString ocdocstr() const { return v_.ocdocstr; }
    QString ocsender() const { return v_.ocsender; }
    QString VarnPort() const { return v_.VarnPort; }
    QString TobelPort() const { return v_.TobelPort; }
    QString prefix() const { return v_.prefix; }
    QString start() const;

public slots:
    void docSelector_(const QVariant& folder);
    bool copyString_(const QVariant& text);
    void closeWindow();
    void setTheHeight();
    // The server calls a page may make, by the client's REST layer (FSPageServerCalls lists them and
    // their arguments). The reply comes as answered(id, ok, reply).
    void serverRequest_(const QVariant& id, const QVariant& what, const QVariant& argument);
    // A flag: grow the window to show more (true) or back (false).
    void changeWindow_(const QVariant& flag);
    void openWebSite();
    // {"docid", "name"}: the internal-link share page (doShare_), the external-link one (doLinkShare_).
    void doShare_(const QVariant& document);
    void doLinkShare_(const QVariant& document);
    // The document operations: {"docid", "name"} saved where the user picks (FSFileDownload);
    // {"docid", "path"} its folder shown or the document opened (FSDocumentReveal).
    void doFileDownload_(const QVariant& document);
    void doDirOpen_(const QVariant& document);
    void doFilePreview_(const QVariant& document);

signals:
    void variablesChanged();
    void startChanged();
    void answered(const QVariant& id, bool ok, const QVariantMap& reply);

private:
    FSWindowController* window_;
    FSWindowVariables v_;
};
