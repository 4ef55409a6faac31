#pragma once
// What a row of the direct-upload window says about an item the user added: how many items it brings
// (itself and, for a folder, everything below that is sent: names with ".DS" are skipped with what lies
// below them) and how many bytes lie there (".DS" names counted too). Neither walk follows a symbolic link:
// a link is one item of its own size. A missing path is one item of 0 bytes. Walks whole trees: never
// on the main thread.
#include <QString>

struct DirectUploadMeasure {
    qint64 count = 1;
    qint64 bytes = 0;

    static DirectUploadMeasure of(const QString& path);
    // The row's text: "共%@,%ld项" with the size in decimal units and the count.
    QString text() const;
};
