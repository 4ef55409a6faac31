#pragma once
// What a web page of the disk service reads of the session: the token, the user, the page language, the
// server's scheme and address, the ports of its authentication and file services, the selected document
// and the document-link prefix.
//
// The scheme and ports follow the sign-in record as the REST client does: a record on https stays on
// https with its own ports, whatever the server's configuration says (a configuration call that fails never
// sends the token in clear); a record on the http ports moves to https (9999, 9124) when the configuration
// says https.
#include "session/Localization.h"

#include <QString>
#include <QVariantMap>
#include <optional>

struct FSWindowVariables {
    QString tokenID;
    QString oclocale;
    QString ochost;
    QString ocuserID;
    QVariantMap ocdocinfo;
    QString ocdocstr;
    QString ocsender;
    QString VarnPort;
    QString TobelPort;
    QString prefix = QStringLiteral("Dorvane://");

    struct Session {
        QString address;
        QString authPort;
        QString filePort;
        QString userID;
        QString tokenID;
        QString name;
    };
    // configHttps: the configuration's "https", none when the call failed. docinfo: the item the shared
    // settings name; shown: the document the page was opened for, when one was given (ocdocstr is its
    // text, else docinfo's).
    static FSWindowVariables make(const Session& session, std::optional<bool> configHttps, Localization::Language language,
                                  const QVariantMap& docinfo, const QVariantMap& shown = {});
    // The session of the signed-in account, the server's configuration and the item the shared settings
    // name; synchronous server call: never on the main thread.
    static FSWindowVariables fromServer(const QVariantMap& shown);
    // {"docid", "name"} of the item at the path the file-manager extension stored, the keys without a
    // value left out; empty without such an item.
    static QVariantMap sharedDocument();

    // The document as JSON text with plain "/" (the page parses it).
    static QString documentText(const QVariantMap& docinfo);
};
