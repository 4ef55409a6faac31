#pragma once
// Object storage: one file per object under <data>/objects, named by a random key. File contents live
// here; documents name their object. Objects are written to a temporary name first and appear whole.
#include <QByteArray>
#include <QString>
#include <functional>

class ObjectStorage {
public:
    bool open(const QString& folder, QString* error);

    // A new object holding the data, the file's content, or generated sample content; the key, or an
    // empty string on failure.
    QString putData(const QByteArray& data);
    QString putFile(const QString& sourcePath);
    QString putGenerated(quint64 seed, qint64 size);
    // Calls write(path) to fill a new object; the key when it answered true.
    QString putWith(const std::function<bool(const QString& path)>& write);

    bool exists(const QString& key) const;
    qint64 size(const QString& key) const; // -1 when missing
    QString pathOf(const QString& key) const;
    void remove(const QString& key);

    // True for text that can name an object (so a key from a URL never reaches outside the folder).
    static bool isKey(const QString& key);

private:
    QString folder_;
};
