// Every (table, key) pair the code looks up has its text in every language. The pairs are read from the
// sources: calls of Localization::text (and the file-local helpers that pass a fixed table) whose table
// and key are string literals or constants of the same file. A key added later without its texts, or a
// lookup this reader cannot follow, fails here.
#include "session/Localization.h"

#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The folders of the programs' code.
const QStringList kCodeFolders{QStringLiteral("platform"), QStringLiteral("session"), QStringLiteral("store"),
                               QStringLiteral("cache"), QStringLiteral("upload"), QStringLiteral("Diskmere"),
                               QStringLiteral("service_windows"), QStringLiteral("controls"), QStringLiteral("app"),
                               QStringLiteral("Replantor")};

// File-local helpers that look a key up in a fixed table.
const QHash<QString, QString> kTableHelpers{{QStringLiteral("defaultText"), QStringLiteral("Localizable")},
                                            {QStringLiteral("errorTableText"), QStringLiteral("DVError")}};

// Lookups whose key is only known at run time: the helpers' own bodies and the lookup of a server's
// error code in its message tables. Each as "file: table argument, key argument".
const QSet<QString> kRunTimeLookups{QStringLiteral("session/ErrorMessage.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("session/ErrorMessage.cpp: kErrorTable, key"),
                                    QStringLiteral("session/ErrorMessage.cpp: table, key"),
                                    QStringLiteral("session/ErrorMessage.cpp: defaultText, const"),
                                    QStringLiteral("session/ErrorMessage.cpp: errorTableText, const"),
                                    QStringLiteral("Diskmere/DVFileSystemCoordinatorLinkSearch.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("Diskmere/DVFileSystemCoordinatorLinkSearch.cpp: defaultText, const"),
                                    QStringLiteral("Diskmere/AppDelegateCommands.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("Diskmere/AppDelegateCommands.cpp: defaultText, const"),
                                    QStringLiteral("app/DownloadApp.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("app/DownloadApp.cpp: defaultText, const"),
                                    // The sign-in windows look the server's error code up.
                                    QStringLiteral("app/LoginWindowController.cpp: table, key"),
                                    QStringLiteral("app/ThirdLoginWindowController.cpp: kMessages, key"),
                                    QStringLiteral("app/SettingWindowsController.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("app/SettingWindowsController.cpp: defaultText, const"),
                                    QStringLiteral("app/DVChangePasswordController.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("app/DVChangePasswordController.cpp: defaultText, const"),
                                    QStringLiteral("app/PasswordChangeRules.cpp: LocalizationDefaultTable, key"),
                                    QStringLiteral("app/PasswordChangeRules.cpp: defaultText, const"),
                                    // The buttons' title operations take their key (tests/controls checks those keys).
                                    QStringLiteral("controls/ControlsLook.cpp: table, key")};

using Pair = std::pair<QString, QString>; // table, key

QString unescaped(const QString& literal)
{
    QString out;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal.at(i) == QLatin1Char('\\') && i + 1 < literal.size())
            ++i;
        out += literal.at(i);
    }
    return out;
}

struct SourceScan {
    QList<Pair> pairs;
    QStringList unresolved;
};

void scanFile(const QString& relativePath, const QString& text, SourceScan& scan)
{
    static const QString literal = QStringLiteral(R"re(QStringLiteral\("((?:[^"\\]|\\.)*)"\))re");
    static const QRegularExpression argument(QStringLiteral(R"re(\s*(LocalizationDefaultTable|%1|\w+))re").arg(literal));
    static const QRegularExpression constant(QStringLiteral(R"re(\b(k\w+)\s*=\s*%1)re").arg(literal));
    static const QRegularExpression call(QStringLiteral(R"re((?<![\w:])(Localization::text|defaultText|errorTableText)\()re"));

    QHash<QString, QString> constants{{QStringLiteral("LocalizationDefaultTable"), LocalizationDefaultTable}};
    for (auto it = constant.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        constants.insert(m.captured(1), unescaped(m.captured(2)));
    }
    // The value of an argument, or a null string when it is no literal or known constant.
    const auto valueOf = [&](const QRegularExpressionMatch& m) -> QString {
        if (m.capturedStart(2) >= 0)
            return unescaped(m.captured(2));
        return constants.value(m.captured(1));
    };

    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        qsizetype position = m.capturedEnd(0);
        QString table = kTableHelpers.value(m.captured(1));
        QString tableArgument = m.captured(1);
        if (table.isEmpty()) {
            const auto t = argument.match(text, position, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (!t.hasMatch())
                continue;
            tableArgument = t.captured(1);
            table = valueOf(t);
            position = t.capturedEnd(0);
            while (position < text.size() && text.at(position).isSpace())
                ++position;
            if (position >= text.size() || text.at(position) != QLatin1Char(','))
                continue;
            ++position;
        }
        const auto k = argument.match(text, position, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        const QString key = k.hasMatch() ? valueOf(k) : QString();
        if (table.isNull() || key.isNull())
            scan.unresolved.append(QStringLiteral("%1: %2, %3").arg(relativePath, tableArgument, k.captured(1)));
        else
            scan.pairs.append({table, key});
    }
}

SourceScan scanSources()
{
    SourceScan scan;
    const QString top = QStringLiteral(DORVANE_SOURCE_DIR);
    for (const QString& folder : kCodeFolders) {
        QDirIterator files(top + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            scanFile(path.mid(top.size() + 1), QString::fromUtf8(TestSupport::readFile(path)), scan);
        }
    }
    return scan;
}

} // namespace

TEST(LocalizationCoverage, EveryLookedUpKeyHasItsTextInEveryLanguage)
{
    const SourceScan scan = scanSources();
    // The reader finds the lookups it must (the alert of a password the administrator controls among them).
    ASSERT_TRUE(scan.pairs.contains(Pair(QStringLiteral("Localizable"), QStringLiteral("pwdcontrolInfo"))));
    ASSERT_TRUE(scan.pairs.contains(Pair(QStringLiteral("DVError"), QStringLiteral("立即认证"))));
    for (const QString& lookup : scan.unresolved)
        EXPECT_TRUE(kRunTimeLookups.contains(lookup)) << "a lookup this test cannot follow: " << lookup.toStdString();

    for (const auto language : {Localization::Language::SimplifiedChinese, Localization::Language::TraditionalChinese,
                                Localization::Language::English}) {
        QHash<QString, std::shared_ptr<QTranslator>> tables;
        for (const auto& [table, key] : scan.pairs) {
            auto& translator = tables[table];
            if (!translator) {
                translator = std::make_shared<QTranslator>();
                const QString path = Paths::resourcePath(
                    QStringLiteral("translations/%1_%2.qm").arg(table, Localization::fileSuffix(language)));
                if (!translator->load(path)) {
                    ADD_FAILURE() << "no string table " << path.toStdString();
                    continue;
                }
            }
            EXPECT_FALSE(translator->translate(table.toUtf8().constData(), key.toUtf8().constData()).isEmpty())
                << "no text in " << table.toStdString() << "_" << Localization::fileSuffix(language).toStdString()
                << " for \"" << key.toStdString() << "\"";
        }
    }
}
