/*
 * Converts between Qt variants and libplist node trees, and reads and writes property-list files
 * through them. Reading goes from file to bytes to tree to variant and accepts the binary and XML
 * forms; writing goes the other way and produces XML. Both conversions call themselves for nested
 * arrays and dictionaries. Failure travels as an empty value: an invalid variant when reading, a
 * null node and then empty XML when writing, which writeAtomically turns into an error text before
 * it touches the file.
 */
#include "platform/PropertyList.h"

#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <plist/plist.h>
#include <sys/stat.h>

namespace PropertyList {
namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01T00:00:00Z).
constexpr qint64 kPlistEpochOffset = 978307200;

// Owns the root of a tree and frees it on every way out. Freeing the root frees all nodes below
// it, so child nodes are never put in a holder.
struct PlistHolder {
    plist_t node = nullptr;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        // libplist hands out a copy of the text made with malloc, so it is released with free once
        // the QString has its own.
        char* text = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &text);
        else
            plist_get_key_val(node, &text);
        const QString value = QString::fromUtf8(text ? text : "");
        free(text);
        return value;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray value(bytes ? bytes : "", qsizetype(length));
        free(bytes);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // Dates count from 2001, QDateTime from 1970. With seconds = 1 and microseconds = 500000
        // the result is 978307201500 ms. Fractions below a millisecond are lost.
        const qint64 ms = (kPlistEpochOffset + seconds) * 1000 + microseconds / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        // The end of the dictionary shows as a null key. Each key is a copy to be freed here,
        // while the value still belongs to the dictionary and must not be.
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(iterator);
        return map;
    }
    default:
        return {};
    }
}

// Builds a new tree that the caller owns, or returns null when the value, or anything nested in
// it, has a type with no case here.
plist_t fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kPlistEpochOffset * 1000;
        // Rounds down for dates before 2001 too, so that the microseconds never turn negative: ms
        // = -1500 gives -2 seconds and 500000 microseconds, where plain division would give -1
        // second and -500000.
        const qint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        return plist_new_date(int32_t(seconds), int32_t((ms - seconds * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_t child = fromVariant(item);
            // One item that cannot be converted fails the whole array instead of being left out.
            // Items already appended belong to the array and are freed with it.
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t child = fromVariant(it.value());
            // The same rule as for arrays: no dictionary is returned with a key missing.
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        return nullptr;
    }
}

} // namespace

QVariant fromData(const QByteArray& data)
{
    if (data.isEmpty())
        return {};
    PlistHolder root;
    // The binary form is known by its first eight bytes; all other data is tried as XML. Data that
    // does not parse leaves the node null, which becomes an invalid variant.
    if (data.startsWith("bplist00"))
        plist_from_bin(data.constData(), uint32_t(data.size()), &root.node);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &root.node);
    return root.node ? toVariant(root.node) : QVariant();
}

QVariant read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromData(file.readAll());
}

std::optional<QVariantMap> readDictionary(const QString& path)
{
    const QVariant root = read(path);
    // A missing file, an unreadable one and a root of another type all give nullopt, while an
    // empty dictionary is a valid result.
    if (root.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root.toMap();
}

QByteArray toXml(const QVariant& root)
{
    PlistHolder node;
    node.node = fromVariant(root);
    if (!node.node)
        return {};
    // The buffer is allocated by libplist and freed here after the copy. If none is produced, the
    // null pointer and zero length make an empty result.
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.node, &xml, &length);
    const QByteArray result(xml, qsizetype(length));
    free(xml);
    return result;
}

bool writeAtomically(const QString& path, const QVariant& root, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no path to write to"));
    // Converted before the file is opened, so a value without a property-list form leaves the old
    // file alone.
    const QByteArray xml = toXml(root);
    if (xml.isEmpty())
        return fail(QStringLiteral("the value has no property-list form"));
    // Writes go to a temporary file that replaces the target at commit. Any return before that
    // discards it and keeps the old contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // Every property list written here holds the programs' own data: the user's alone, whatever the umask.
    if (::fchmod(file.handle(), PrivateFiles::fileMode) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (file.write(xml) != xml.size())
        return fail(file.errorString());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace PropertyList
