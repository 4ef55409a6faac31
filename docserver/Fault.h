#pragma once
// One injected fault: what goes wrong with which requests, and how many times.
#include <QJsonObject>
#include <QString>
#include <optional>

struct Fault {
    enum class Kind {
        Error,       // an error reply with the given code and texts
        Delay,       // the normal reply, after delayMs
        Drop,        // the connection is closed before any reply byte
        NotJson,     // a reply (200, or httpStatus) whose body is an HTML page
        Reply,       // the given JSON object as the reply (200, or httpStatus), in place of the method's own
        WholeObject, // object requests: a 200 with the whole object in place of the 206
        ShortBody,   // the reply's headers announce the full body, then the connection closes halfway
        EndlessBody, // a 200 whose chunked body never ends: bytes until the client goes away
        NoEtag,      // "object.put": the content is stored, the 200 carries no entity tag
        LowerCaseEtag, // "object.put": the entity tag comes under the header name "etag"
        RefuseCompletion, // "object.post": the completion of a multi-part upload is refused (409)
    };

    // "service.method" ("dir.list", "auth1.getnew"), "ping", "object" for object downloads, "object.put"
    // for uploaded contents and parts, "object.post" for the completions of multi-part uploads.
    QString target;
    Kind kind = Kind::Error;
    // "auth" or "file" limits the fault to one port (useful for "ping"); empty: either.
    QString port;
    // For "object": only requests for this document's content; empty: any.
    QString docid;
    // How many matching requests it spoils; 0: every one until cleared.
    int times = 1;
    // Matching requests to let through untouched before the fault starts.
    int skip = 0;
    // Delay: wait this long before the normal reply; other kinds: also wait first.
    int delayMs = 0;
    // Error
    qint64 errcode = 500000;
    QString errmsg = QStringLiteral("injected fault");
    QString causemsg;
    QJsonObject detail;
    int httpStatus = 0; // Error: 0 is the code's leading three digits; NotJson and Reply: 0 is 200
    // Reply
    QJsonObject reply;

    QJsonObject toJson() const;
    static std::optional<Fault> fromJson(const QJsonObject& json, QString* error);
    static QString kindName(Kind kind);
};
