#pragma once
// Small text and path tools of the REST client. Class operations only; no state.
#include <QByteArray>
#include <QString>

class Common {
public:
    Common() = delete;

    // The first capture group of the first match of the pattern in the text; a null string when the
    // pattern has no group, nothing matches or the pattern does not compile (logged). A dot matches line
    // breaks and \s any Unicode white space.
    static QString catchValue(const QString& text, const QString& regex);

    // The content of the first part of a two-part multipart body: the bytes between the first boundary's
    // line break and the line break before the second boundary. Empty when the body is not of that form.
    static QByteArray getDataWithBoundary(const QString& boundary, const QByteArray& data);

    // Both paths, each with every occurrence of its own last path component removed, are equal.
    static bool isParentPathSame(const QString& path, const QString& otherPath);

    // The install's resource "dorvane.sqlite" with every occurrence of its last path component replaced
    // by "DocRoot/"; null when the resource is not there.
    static QString getRootPath();

    // The path has fewer than three components (the leading "/" counting as one): the root, or an item
    // directly under it. False for a null path.
    static bool isUndeleteNode(const QString& path);

    // The name of the user who holds a lock, from the "causemsg" text of a lock refusal ("locked by",
    // the name, then the full-width left parenthesis); null when the text does not say.
    static QString lockHolderFromCauseMessage(const QString& causemsg);
};
