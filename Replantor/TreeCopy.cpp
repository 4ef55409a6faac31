#include "Replantor/TreeCopy.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace TreeCopy {

QString copyFolder(const QString& source, const QString& destination)
{
    namespace fs = std::filesystem;
    const fs::path from(QFile::encodeName(source).toStdString());
    const fs::path to(QFile::encodeName(destination).toStdString());
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(from, error)))
        return QStringLiteral("%1 is no folder").arg(source);
    // copy() with copy_symlinks keeps links as links and refuses any other special file.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        return QString::fromStdString(error.message());
    return {};
}

} // namespace TreeCopy
