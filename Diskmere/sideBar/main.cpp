// sideBar: keeps the volume among the file manager's sidebar places (the GTK bookmarks file).
//   sideBar add <name> <mount path>   adds the place once
//   sideBar check <name>              removes the volume's place of that name when nothing is mounted
//                                     at the volume's mount path any more
// The service starts it after each mount and unmount report without waiting, so two runs may overlap:
// each holds a lock in the runtime folder while it reads and writes the file.
#include "platform/GtkBookmarks.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Held until the program ends; without a runtime folder the run goes on unlocked.
void lockAgainstOtherRuns()
{
    if (!Paths::ensureRuntimeDirectory())
        return;
    const QByteArray lockFile = QFile::encodeName(QDir(Paths::runtimeDirectory()).filePath(QStringLiteral("sideBar.lock")));
    const int descriptor = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX) != 0)
        Log::write(QStringLiteral("WARRING:sideBar runs without its lock"));
}

int usage()
{
    Log::write(QStringLiteral("ERROR:sideBar: use \"add <name> <path>\" or \"check <name>\""));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Log::setProgramName(QStringLiteral("sideBar"));
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool add = arguments.size() == 3 && arguments[0] == QLatin1String("add");
    const bool check = arguments.size() == 2 && arguments[0] == QLatin1String("check");
    if ((!add && !check) || arguments[1].isEmpty() || (add && !QDir::isAbsolutePath(arguments[2])))
        return usage();

    lockAgainstOtherRuns();
    GtkBookmarks bookmarks;
    QString error;
    if (!bookmarks.load(&error)) {
        Log::write(QStringLiteral("ERROR:sideBar: the bookmarks cannot be read: %1").arg(error));
        return 1;
    }
    if (add)
        bookmarks.add(arguments[2], arguments[1]);
    else
        bookmarks.removeIf(arguments[1], [volume = MountTable::canonicalMountPath(Paths::mountPath())](const QString& folder) {
            // Only the volume's own place goes; a place of the same name the user made elsewhere stays.
            const QString place = MountTable::canonicalMountPath(folder);
            return place == volume && MountTable::mountsAt(place).isEmpty();
        });
    if (!bookmarks.save(&error)) {
        Log::write(QStringLiteral("ERROR:sideBar: the bookmarks cannot be written: %1").arg(error));
        return 1;
    }
    return 0;
}
