// Replantor, the update installer: started by Dorvane with the install folder, the unpacked new version
// and the downloaded archive; it swaps the folders once Dorvane has quit, starts the new Dorvane and
// cleans the update away. It shows nothing; its only output is the log.
#include "Replantor/Replantorer.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    Log::setProgramName(QStringLiteral("Replantor"));
    const QStringList arguments = QCoreApplication::arguments();
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << QLatin1Char('"') + argument + QLatin1Char('"');
    Log::write(QStringLiteral("Replantor arguments: (%1)").arg(quoted.join(QStringLiteral(", "))));
    if (arguments.size() < 4) {
        Log::write(QStringLiteral("ERROR: Replantor needs three paths: the install, the new version and the downloaded update"));
        return Replantorer::Refused;
    }
    Replantorer replantorer(arguments.at(1), arguments.at(2), arguments.at(3));
    const QString refusal = replantorer.refusal();
    if (!refusal.isEmpty()) {
        Log::write(QStringLiteral("ERROR: Replantor refuses its arguments: %1; nothing is changed").arg(refusal));
        return Replantorer::Refused;
    }
    QObject::connect(&replantorer, &Replantorer::finished, &application, &QCoreApplication::exit);
    replantorer.start();
    return application.exec();
}
