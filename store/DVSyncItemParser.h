#pragma once
// Turns the server's listing replies into item descriptors: a copy of the server's dictionary of one
// document with the key "type" added (1 library entry, 2 folder, 3 file). A reply that is not JSON, or
// lacks the expected keys, gives no listing at all (an empty optional), which is not the same as an empty
// listing: a folder is never swept on a reply that could not be read. No state: safe from any thread.
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <optional>

using DVDescriptorList = QList<QVariantMap>;

class DVSyncItemParser {
public:
    DVSyncItemParser() = delete;

    // The library list: one descriptor of type 1 per element of "docinfos", in order.
    static std::optional<DVDescriptorList> parserEntrysWithData(const QByteArray& data);
    // A folder listing: descriptors of type 2 for "dirs", then of type 3 for "files". A reply with neither
    // key is no listing; one of them alone lists only that kind.
    static std::optional<DVDescriptorList> parserDirectoryContentsWithData(const QByteArray& data);
    // One folder (the reply of a create, rename or move): the whole reply object with type 2; a descriptor
    // holding only "type" when the reply is no JSON object.
    static QVariantMap parserDirectoryWithData(const QByteArray& data);
    // The same for a file, type 3.
    static QVariantMap parserFileWithData(const QByteArray& data);
    static QVariantMap descriptorWithItemDic(const QVariantMap& item, quint64 type);
};
