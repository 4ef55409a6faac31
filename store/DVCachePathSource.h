#pragma once
// Where the item tree gets the cache paths of the items it makes (the root, the category folders and
// their ".localized" folders). The cache folders live above the store; the account's cache manager
// installs itself here when it is made. Until one is installed, items enter the tree without a cache path.
#include <QString>
#include <memory>

class DVCachePathSource {
public:
    virtual ~DVCachePathSource();

    // The path of a new empty cache file for the key among the server items' cache files, or a null string.
    virtual QString persistentFileWithKey(const QString& key) = 0;
    // The path of a new cache folder for the key among the server items' cache folders, or a null string.
    virtual QString persistentDirectoryWithKey(const QString& key) = 0;

    // Installs the source every later item takes its cache path from; nullptr removes it.
    static void install(std::shared_ptr<DVCachePathSource> source);
    // The source installed now, or nullptr.
    static std::shared_ptr<DVCachePathSource> current();
};
