/*
 * Turns a seed's JSON into accounts, libraries, members and files in the stores of the server
 * context. Control runs from applyFile, which parses the file, to apply, which opens one database
 * transaction and takes the accounts before the libraries, since owners and members are looked up
 * by sign-in name. The first error that a step reports ends the import, with its text in the
 * shared error string, and the commit comes only after the last library. Content is made only
 * together with a new library.
 */
#include "docserver/SeedImporter.h"

#include "docserver/Identifiers.h"
#include "docserver/NameRules.h"
#include "docserver/Rights.h"
#include "docserver/ServerContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace SeedImporter {
namespace {

const QStringList documentTypes = {QStringLiteral("userdoc"), QStringLiteral("groupdoc"), QStringLiteral("customdoc"),
                                   QStringLiteral("sharedoc"), QStringLiteral("archivedoc")};

// Returns false so that a caller can record the text and leave in one statement; with a null error
// pointer the text is dropped.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool applyAccount(ServerContext& context, const QJsonObject& json, QString* error)
{
    Account wanted;
    wanted.account = json.value(QStringLiteral("account")).toString();
    if (wanted.account.isEmpty())
        return fail(error, QStringLiteral("an account of the seed has no \"account\""));
    wanted.name = json.value(QStringLiteral("name")).toString();
    wanted.mail = json.value(QStringLiteral("mail")).toString();
    wanted.department = json.value(QStringLiteral("department")).toString();
    // Several departments as a list: kept one a line, in the seed's order.
    QStringList departments;
    for (const QJsonValue& department : json.value(QStringLiteral("departments")).toArray())
        departments.append(department.toString());
    // A non-empty list wins over the single "department" read above: ["A", "B"] is kept as "A", a
    // line break and "B".
    if (!departments.isEmpty())
        wanted.department = departments.join(QLatin1Char('\n'));
    for (const QJsonValue& role : json.value(QStringLiteral("roles")).toArray())
        wanted.roles.append(role.toString());
    wanted.usertype = json.value(QStringLiteral("usertype")).toInt(1);
    wanted.frozen = json.value(QStringLiteral("frozen")).toBool(false);
    // The flag may be written as true, 1 or "1". Each conversion gives false, 0 or an empty string
    // for a value of another type, so the tests do not disturb each other.
    const QJsonValue passwordControl = json.value(QStringLiteral("pwdcontrol"));
    wanted.passwordControlled = passwordControl.toBool() || passwordControl.toInt() == 1
                                || passwordControl.toString() == QLatin1String("1");
    wanted.quota = json.value(QStringLiteral("quota")).toInteger(10LL * 1024 * 1024 * 1024);
    // The password steps need the userid of the account returned here, because the wanted one
    // never gets a userid.
    const Account account = context.accounts.ensureAccount(wanted);
    const QString password = json.value(QStringLiteral("password")).toString();
    if (!password.isEmpty() && !context.accounts.passwordHash(account.userid).isSet())
        context.accounts.setPassword(account.userid, password.toUtf8());
    return true;
}

// The folder at the relative path below the parent, made (with the folders above it) when missing.
QString ensureFolders(ServerContext& context, QString parent, const QStringList& levels, const QString& creator)
{
    // Each level found or made becomes the parent of the next. A file of that name, or a name that
    // is not valid, ends the walk with an empty docid. Without levels the parent itself comes
    // back.
    for (const QString& level : levels) {
        const auto existing = context.documents.childNamed(parent, level);
        if (existing && existing->isFolder())
            parent = existing->docid;
        else if (!existing && NameRules::isValidName(level))
            parent = context.documents.createDirectory(parent, level, creator).docid;
        else
            return {};
    }
    return parent;
}

// Copies a folder from disk depth first, in name order. It creates entries without looking for
// existing ones, so it must run on a library just made, before "folders" and "generated" add to
// it.
bool importFolder(ServerContext& context, const QString& source, const QString& parent, const QString& creator,
                  QString* error)
{
    const QDir folder(source);
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        // A skipped folder takes everything below it along, and the import still succeeds.
        if (entry.fileName() == QLatin1String(".gitkeep") || !NameRules::isValidName(entry.fileName()))
            continue;
        if (entry.isDir()) {
            const Document made = context.documents.createDirectory(parent, entry.fileName(), creator);
            if (!importFolder(context, entry.filePath(), made.docid, creator, error))
                return false;
            continue;
        }
        const QString object = context.objects.putFile(entry.filePath());
        if (object.isEmpty())
            return fail(error, QStringLiteral("cannot store %1").arg(entry.filePath()));
        // The document needs the object's key, so the content is stored first. The file time goes
        // from milliseconds to microseconds: 1500 becomes 1500000.
        context.documents.createFile(parent, entry.fileName(), object, entry.size(),
                                     entry.lastModified().toMSecsSinceEpoch() * 1000, creator);
    }
    return true;
}

bool applyLibrary(ServerContext& context, const QJsonObject& json, const QString& baseFolder, QString* error)
{
    const QString doctype = json.value(QStringLiteral("doctype")).toString();
    QString docname = json.value(QStringLiteral("docname")).toString();
    if (!documentTypes.contains(doctype) || docname.isEmpty())
        return fail(error, QStringLiteral("a library of the seed needs a known \"doctype\" and a \"docname\""));
    // Must come before the lookup and the creation, so that both use the stored form:
    // "Team/Design" becomes "Team\Design".
    docname.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // An unknown owner is no error here; the creator is then an empty string.
    const auto owner = context.accounts.byAccountName(json.value(QStringLiteral("owner")).toString());
    const QString creator = owner ? owner->userid : QString();

    auto library = context.documents.libraryNamed(doctype, docname);
    const bool isNew = !library;
    if (isNew)
        library = context.documents.createLibrary(doctype, docname, creator);

    const QJsonObject members = json.value(QStringLiteral("members")).toObject();
    if (members.isEmpty() && owner)
        context.members.setMember(library->docid, owner->userid, Rights::Full);
    for (auto it = members.begin(); it != members.end(); ++it) {
        const auto member = context.accounts.byAccountName(it.key());
        // A JSON number is taken as the rights bits themselves. Text goes through the parser,
        // where "read", "65" and "0x41" all give 65 (0x1 | 0x40).
        const auto rights = it.value().isDouble() ? std::optional<qint64>(it.value().toInteger())
                                                  : Rights::fromText(it.value().toString());
        if (!member || !rights)
            return fail(error, QStringLiteral("library \"%1\": unknown member \"%2\" or rights").arg(docname, it.key()));
        // In a library that was already there, a listed member who has rights keeps them, and one
        // without gets those of the seed.
        if (isNew || !context.members.rightsOf(library->docid, member->userid))
            context.members.setMember(library->docid, member->userid, *rights);
    }
    // Going on for an existing library would import its content a second time and bring back files
    // deleted since.
    if (!isNew)
        return true;

    const QString content = json.value(QStringLiteral("content")).toString();
    if (!content.isEmpty()) {
        const QString path = QDir(baseFolder).absoluteFilePath(content);
        if (!QFileInfo(path).isDir())
            return fail(error, QStringLiteral("library \"%1\": no content folder %2").arg(docname, path));
        if (!importFolder(context, path, library->docid, creator, error))
            return false;
    }
    // Folders that the content import made are found by name and reused, so these paths may lead
    // through them.
    for (const QJsonValue& folder : json.value(QStringLiteral("folders")).toArray())
        ensureFolders(context, library->docid, folder.toString().split(QLatin1Char('/'), Qt::SkipEmptyParts), creator);
    for (const QJsonValue& value : json.value(QStringLiteral("generated")).toArray()) {
        const QJsonObject generated = value.toObject();
        QStringList levels = generated.value(QStringLiteral("path")).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A missing or non-numeric size becomes -1 and is refused below; 0 is allowed and gives an
        // empty file.
        const qint64 size = generated.value(QStringLiteral("size")).toInteger(-1);
        if (levels.isEmpty() || size < 0)
            return fail(error, QStringLiteral("library \"%1\": a generated file needs \"path\" and \"size\"").arg(docname));
        // "Media/large.bin" splits into the name "large.bin" and the level "Media". A path of one
        // level leaves no levels, which places the file directly in the library.
        const QString name = levels.takeLast();
        const QString parent = ensureFolders(context, library->docid, levels, creator);
        if (parent.isEmpty() || !NameRules::isValidName(name) || context.documents.childNamed(parent, name))
            return fail(error, QStringLiteral("library \"%1\": cannot place the generated file %2").arg(docname, name));
        const QString object = context.objects.putGenerated(quint64(generated.value(QStringLiteral("seed")).toInteger(1)), size);
        if (object.isEmpty())
            return fail(error, QStringLiteral("cannot generate %1").arg(name));
        context.documents.createFile(parent, name, object, size, Identifiers::nowMicroseconds(), creator);
    }
    return true;
}

} // namespace

bool apply(ServerContext& context, const QJsonObject& seed, const QString& baseFolder, QString* error)
{
    // Spans all accounts and libraries; a failing step returns before the commit is reached.
    Database::Transaction transaction(context.database);
    for (const QJsonValue& account : seed.value(QStringLiteral("accounts")).toArray()) {
        if (!applyAccount(context, account.toObject(), error))
            return false;
    }
    for (const QJsonValue& library : seed.value(QStringLiteral("libraries")).toArray()) {
        if (!applyLibrary(context, library.toObject(), baseFolder, error))
            return false;
    }
    return transaction.commit() || fail(error, QStringLiteral("cannot store the seed"));
}

bool applyFile(ServerContext& context, const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read the seed file %1").arg(path));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject())
        return fail(error, QStringLiteral("the seed file %1 is not a JSON object: %2").arg(path, parseError.errorString()));
    // The seed's own folder becomes the base, so relative "content" paths do not depend on the
    // working directory.
    return apply(context, document.object(), QFileInfo(path).absolutePath(), error);
}

} // namespace SeedImporter
