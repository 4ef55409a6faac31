// The error catalogue: every builder's domain, code and texts, the bare POSIX errors, and the mapping of
// server codes through the tables "Messages" and "BackUpMessages".
#include "session/ErrorMessage.h"
#include "session/ErrorPOSIX.h"
#include "session/Localization.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using Localization::Language;

namespace {

// Compares the errors made by the ErrorMessage builders, ErrorPOSIX and DVError with literal
// domains, codes, texts and user info. The language is shared state: the fixture pins Simplified
// Chinese before each test, a test that needs another language switches it itself, and the fixture
// drops the choice afterwards. The builder tables hold callables, so an error is made only once
// the case's language is set. Two tests point DORVANE_RESOURCE_DIR at a scratch folder, one left
// empty and one filled through writeTable; the others read the installed tables.
class ErrorMessageTest : public ::testing::Test {
protected:
    // The expected texts in catalogue() are Simplified Chinese literals; without this the locale
    // or the environment of the machine would choose the language.
    void SetUp() override { Localization::setLanguage(Language::SimplifiedChinese); }
    void TearDown() override
    {
        // Both steps run whether or not the test changed anything. GoogleTest calls TearDown after
        // a failed ASSERT too, so a test that stops halfway leaves no language or resource folder
        // to the next one.
        Localization::setLanguage(std::nullopt);
        qunsetenv("DORVANE_RESOURCE_DIR");
    }
};

// One builder and what its error must hold. Builders without parameters are stored directly, the
// others through a lambda that supplies the arguments, so a single loop can run them all.
struct CatalogueCase {
    const char* name;
    std::function<DVError()> make;
    qint64 code;
    QString description;
    QString suggestion; // empty: none
};

// Shared by the three cases for an offline client.
const QString kOffline = "请检查网络状态后重试";

// Nothing enumerates the builders, so a new one is tested only after a row is added here. Several
// share a code, such as the ones with 403172, and only the description tells them apart. Where a
// builder takes two values the row passes two different ones, for example "a.docx" and "李四", so
// that a swapped order shows.
std::vector<CatalogueCase> catalogue()
{
    using namespace ErrorMessage;
    // The comparison is exact, punctuation included: errorForDownload ends in an ASCII full stop,
    // while the same words in errorForDownloadInvalidPathName have none.
    return {
        {"errorForNetDown", errorForNetDown, 9999, "您的客户端已离线，无法上传文档。", kOffline},
        {"errorForNetBreak", errorForNetBreak, 9999, "您的客户端已离线。", kOffline},
        {"errorForNetDownWhenDownload", errorForNetDownWhenDownload, 9999, "您的客户端已离线，无法下载文档。", kOffline},
        {"errorForDownload", errorForDownload, 9999, "无法执行下载操作.", ""},
        {"errorForVirtualPath", errorForVirtualPath, 9999, "文档创建失败。", "您不能在此位置上传文档"},
        {"errorForInvalidPath", errorForInvalidPath, 9999, "文档创建失败。", "目标文件夹不存在，可能其所在路径发生变更"},
        {"errorForDownloadInvalidPathName", [] { return errorForDownloadInvalidPathName("/home/u/报告.docx"); }, 9999,
         "无法执行下载操作", "路径\"/home/u/报告.docx\"不存在，可能其所在路径发生变更"},
        {"errorForUploadInvalidPathName", [] { return errorForUploadInvalidPathName("/media/usb/a.txt"); }, 9999,
         "无法执行上传操作", "路径\"/media/usb/a.txt\"不存在，可能其所在路径发生变更"},
        {"errorForBadPermissionsName", [] { return errorForBadPermissionsName("财务部"); }, 403002, "无法执行上传操作",
         "您对目标文件夹\"财务部\"没有新建权限"},
        {"errorForInvalidName", errorForInvalidName, 400012, "无法执行上传操作",
         "文档名称不能包含下列任何字符：\\ / : * ? \" < > |"},
        {"errorForDeleteBadPermissionsName", [] { return errorForDeleteBadPermissionsName("项目"); }, 403002,
         "无法执行删除操作", "您对目标文件夹\"项目\"没有删除权限"},
        {"errorForDownloadBadPermissionsName", [] { return errorForDownloadBadPermissionsName("合同"); }, 403002,
         "无法执行下载操作", "您对目标文件夹\"合同\"没有下载权限"},
        {"errorForAddFavoriteToVirtualEntry", [] { return errorForAddFavoriteToVirtualEntry("共享文档"); }, 9999,
         "无法执行收藏操作，您对文件夹\"共享文档\"没有显示权限", ""},
        {"errorForDisableClient", errorForDisableClient, 9999, "管理员已禁止此类客户端登陆", ""},
        {"errorForDeleteFileOutbox", errorForDeleteFileOutbox, 403155, "无法执行删除操作，您没有对发送文件箱目录的操作权限。", ""},
        {"errorForRanameFileOutbox", errorForRanameFileOutbox, 403155, "无法执行重命名操作，您没有对发送文件箱目录的操作权限。", ""},
        {"errorForMoveFileOutbox", errorForMoveFileOutbox, 403155, "无法执行移动操作，您没有对发送文件箱目录的操作权限。", ""},
        {"errorForOperateUploadfileForbiden", errorForOperateUploadfileForbiden, 9999, "无法执行此操作，文件正在上传。", ""},
        {"errorForUploadUserFrozen", errorForUploadUserFrozen, 403171, "无法执行上传操作，您的账号已被冻结", ""},
        {"errorForUploadDocFrozen", errorForUploadDocFrozen, 403172, "无法执行上传操作，该文档已被冻结", ""},
        {"errorForRenameUserFrozen", errorForRenameUserFrozen, 403171, "无法执行重命名操作，您的账号已被冻结", ""},
        {"errorForRenameDocFrozen", errorForRenameDocFrozen, 403172, "无法执行重命名操作，该文档已冻结", ""},
        {"errorForRenameDocForbidden", errorForRenameDocForbidden, 403172, "无法执行重命名操作，操作的对象类型不正确", ""},
        {"errorForMoveUserFrozen", errorForMoveUserFrozen, 403171, "无法执行移动操作，您的账号已被冻结", ""},
        {"errorForMoveDocFrozen", errorForMoveDocFrozen, 403172, "无法执行移动操作，该文档已被冻结", ""},
        {"errorForCreateUserFrozen", errorForCreateUserFrozen, 403171, "无法执行新建操作，您的账号已被冻结", ""},
        {"errorForCreateDocFrozen", errorForCreateDocFrozen, 403172, "无法执行新建操作，该文档已被冻结", ""},
        {"errorForLockRenameFile", [] { return errorForLockRenameFile("a.docx", "李四"); }, 403031,
         "无法执行重命名操作，文件 “<a.docx>” 已被 <李四> 锁定", ""},
        {"errorForLockRemoveFile", [] { return errorForLockRemoveFile("b.xlsx", "王五"); }, 403031,
         "无法执行删除操作，文件 “<b.xlsx>” 已被 <王五> 锁定", ""},
        {"errorForLockMoveFile", [] { return errorForLockMoveFile("c.pptx", "赵六"); }, 403176,
         "无法执行移动操作，文件 “<c.pptx>” 已被 <赵六> 锁定", ""},
        {"errForRenameFileTypeForbidden", [] { return errForRenameFileTypeForbidden("run.exe"); }, 403182,
         "重命名失败，文件 “run.exe” 的格式已被管理员禁用", ""},
        {"errForUploadDocTypeBanned", [] { return errForUploadDocTypeBanned("tool.bat"); }, 403181, "无法执行上传操作",
         "文件 “tool.bat” 的格式已被禁止上传"},
        {"errorForUploadDocSizeLimit", [] { return errorForUploadDocSizeLimit("disk.iso", "2GB"); }, 403070,
         "无法执行上传操作", "文件 “disk.iso” 已大于2GB文件大小的限制"},
        {"errorForUserNotAuthenticateUpload", errorForUserNotAuthenticateUpload, 403179, "您未完成实名认证，无法执行上传操作。", ""},
        {"errForCreateDocNotAuthenticateUpload", errForCreateDocNotAuthenticateUpload, 403180,
         "该文档的创建者未完成实名认证，无法在其文档下执行上传操作。", ""},
        {"errorForUserNotAuthenticateRename", errorForUserNotAuthenticateRename, 403179, "您未完成实名认证，无法执行重名操作。", ""},
        {"errorForCreateDocNotAuthenticateRename", errorForCreateDocNotAuthenticateRename, 403180,
         "该文档的创建者未完成实名认证，无法在其文档下执行重命名操作。", ""},
        {"errorForUserNotAuthenticateCreate", errorForUserNotAuthenticateCreate, 403179, "您未完成实名认证，无法执行新建操作。", ""},
        {"errorForCreateDocNotAuthenticateCreate", errorForCreateDocNotAuthenticateCreate, 403180,
         "该文档的创建者未完成实名认证，无法在其文档下执行新建操作。", ""},
        {"errForUserNotAuthenticateMove", errForUserNotAuthenticateMove, 403179, "您未完成实名认证，无法执行移动操作。", ""},
        {"errorForCreateDocNotAuthenticateMove", errorForCreateDocNotAuthenticateMove, 403180,
         "该文档的创建者未完成实名认证，无法在其文档下执行移动操作。", ""},
    };
}

// The expected text comes from the C library at run time, because its wording can differ between
// systems and locales. This relies on the GNU form of strerror_r, which returns a pointer to the
// text. That pointer may lead to a static string with the buffer left untouched, so the return
// value is used and not the buffer.
QString posixText(int code)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

// Compiles Linguist sources into <folder>/translations/<table>_zh_Hans.qm, as the build does.
void writeTable(const QString& folder, const QString& table, const std::vector<std::pair<QString, QString>>& entries)
{
    // The table's name is used both as the context inside the file and as the stem of the file
    // names.
    QString ts = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\" language=\"zh_CN\">\n"
                 "<context><name>" + table + "</name>\n";
    // Escaping keeps the XML well formed when a key or a text holds <, > or &.
    for (const auto& [key, text] : entries)
        ts += "<message><source>" + key.toHtmlEscaped() + "</source><translation>" + text.toHtmlEscaped()
              + "</translation></message>\n";
    ts += "</context>\n</TS>\n";
    // The folder has to exist before lrelease writes its output there. A failed ASSERT leaves only
    // this function, not the calling test, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(QDir().mkpath(folder + "/translations"));
    const QString source = folder + "/" + table + ".ts";
    ASSERT_TRUE(TestSupport::writeFile(source, ts.toUtf8()));
    // Taken from the binaries folder of the Qt in use, not searched for in PATH.
    const QString lrelease = QLibraryInfo::path(QLibraryInfo::BinariesPath) + "/lrelease";
    QProcess process;
    process.start(lrelease, {"-silent", source, "-qm", folder + "/translations/" + table + "_zh_Hans.qm"});
    // False when the program could not be started as well as when it runs longer than 30 seconds;
    // the path in the message helps with the first case.
    ASSERT_TRUE(process.waitForFinished(30000)) << lrelease.toStdString();
    // The exit code means something only after the process has finished, hence the order of the
    // two checks.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace

// Runs every row of catalogue() under the language pinned by SetUp.
TEST_F(ErrorMessageTest, EveryBuilderInSimplifiedChinese)
{
    for (const CatalogueCase& c : catalogue()) {
        // All rows fail on the same source lines; the trace tells which builder was at work.
        SCOPED_TRACE(c.name);
        const DVError error = c.make();
        // The domain is the POSIX one for all rows, also for codes such as 403002 that are no
        // errno values.
        EXPECT_EQ(error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), c.description);
        // QString treats null and empty as equal, so the "" in a row matches an error that has no
        // suggestion at all.
        EXPECT_EQ(error.localizedRecoverySuggestion(), c.suggestion);
        // At most the suggestion in the user info: nothing else rides along.
        EXPECT_EQ(error.userInfo().size(), c.suggestion.isEmpty() ? 0 : 1);
    }
}

// Takes a sample of builders through the two translated languages. The rows with two values show
// that a translation puts them where they belong: "c.pptx" and "Zhao" must come out as <c.pptx>
// and <Zhao>, with the angle brackets being part of the text.
TEST_F(ErrorMessageTest, TranslationsKeepThePlaceholdersInOrder)
{
    struct Case {
        Language language;
        std::function<DVError()> make;
        QString description, suggestion;
    };
    using namespace ErrorMessage;
    const std::vector<Case> cases = {
        {Language::English, errorForNetDown, "Your client is offline and cannot upload documents.",
         "Check your network connection and try again."},
        {Language::TraditionalChinese, errorForNetDown, "您的用戶端已離線，無法上傳文件。", "請檢查網路狀態後重試"},
        {Language::English, [] { return errorForLockMoveFile("c.pptx", "Zhao"); },
         "Cannot move: the file “<c.pptx>” is locked by <Zhao>", ""},
        {Language::TraditionalChinese, [] { return errorForLockRemoveFile("b.xlsx", "王五"); },
         "無法執行刪除操作，檔案 “<b.xlsx>” 已被 <王五> 鎖定", ""},
        {Language::English, [] { return errorForUploadDocSizeLimit("disk.iso", "2GB"); }, "The upload cannot be performed",
         "The file “disk.iso” is larger than the size limit of 2GB"},
        {Language::English, [] { return errorForBadPermissionsName("Finance"); }, "The upload cannot be performed",
         "You are not allowed to create items in the folder \"Finance\""},
        {Language::TraditionalChinese, errorForInvalidName, "無法執行上傳操作",
         "文件名稱不能包含下列任何字元：\\ / : * ? \" < > |"},
        {Language::English, errorForCreateDocNotAuthenticateMove,
         "The creator of this document has not completed real-name authentication: moving in their documents is not possible.", ""},
    };
    for (const Case& c : cases) {
        // Has to come before make(), so that the builder already runs under the language of the
        // case.
        Localization::setLanguage(c.language);
        const DVError error = c.make();
        // The cases carry no name, so the text that was produced identifies the failing one.
        SCOPED_TRACE(error.localizedDescription().toStdString());
        EXPECT_EQ(error.localizedDescription(), c.description);
        EXPECT_EQ(error.localizedRecoverySuggestion(), c.suggestion);
    }
}

// With no tables to read, a builder falls back to its key, which is the Simplified Chinese text,
// and still fills in the values.
TEST_F(ErrorMessageTest, WithoutTablesTheKeysShowAndTheBracketsStay)
{
    TestSupport::ScratchFolder empty;
    // Replaces the installed tables with a folder that holds none; TearDown removes the variable
    // again.
    qputenv("DORVANE_RESOURCE_DIR", empty.path().toUtf8());
    // English is chosen on purpose: a Chinese text can then come only from the key and not from a
    // translation.
    Localization::setLanguage(Language::English);
    const DVError error = ErrorMessage::errorForLockMoveFile("季度报告.pptx", "zhang.san");
    EXPECT_EQ(error.code(), 403176);
    EXPECT_EQ(error.localizedDescription(), "无法执行移动操作，文件 “<季度报告.pptx>” 已被 <zhang.san> 锁定");
    // A file name that itself holds a placeholder is not filled again.
    EXPECT_EQ(ErrorMessage::errForRenameFileTypeForbidden("%@.exe").localizedDescription(),
              "重命名失败，文件 “%@.exe” 的格式已被管理员禁用");
}

// Covers errors that consist of a domain and a code only. Zero is included: it yields an ordinary
// error value with code 0, not a special case.
TEST_F(ErrorMessageTest, ErrorsWithoutTexts)
{
    // Holds finished errors and not callables, since no text that depends on the language is
    // stored in them.
    struct Case {
        const char* name;
        DVError error;
        qint64 code;
    };
    const std::vector<Case> cases = {
        {"errorForForbiden", ErrorMessage::errorForForbiden(), EPERM},
        // The Linux number for "operation cancelled".
        {"errorForOperationCancel", ErrorMessage::errorForOperationCancel(), 125},
        {"errorWithPOSIXCode(ENOENT)", ErrorPOSIX::errorWithPOSIXCode(ENOENT), ENOENT},
        {"errorWithPOSIXCode(EACCES)", ErrorPOSIX::errorWithPOSIXCode(EACCES), EACCES},
        {"errorWithPOSIXCode(0)", ErrorPOSIX::errorWithPOSIXCode(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(c.error.code(), c.code);
        // description() gives the stored text, which is empty here, whereas localizedDescription()
        // below derives one from the code.
        EXPECT_TRUE(c.error.description().isEmpty());
        EXPECT_TRUE(c.error.userInfo().isEmpty());
        // An alert built from it shows the C library's text for the number.
        EXPECT_EQ(c.error.localizedDescription(), posixText(int(c.code)));
        EXPECT_TRUE(c.error.localizedRecoverySuggestion().isEmpty());
    }
    // Ties the literal 125 in the table above to the platform's own constant, so a system with
    // another number fails here with a clear reason.
    EXPECT_EQ(ECANCELED, 125);
}

// errorForErrorList looks the code up as a key in the tables and, on a hit, makes a new error with
// the found text. Without a hit it returns what it was given.
TEST_F(ErrorMessageTest, ServerCodesGetTheTextOfTheInstalledTables)
{
    // Carries its own description and two user info entries, so the checks below can tell that
    // neither survives the mapping.
    const DVError server(DVServerErrorDomain, 401001, "token invalid",
                         {{"NSErrorNeedModifyPassword", false}, {"lockUser", "someone"}});
    const DVError mapped = ErrorMessage::errorForErrorList(server);
    EXPECT_EQ(mapped.domain(), DVServerErrorDomain);
    EXPECT_EQ(mapped.code(), 401001);
    // In both tables: "Messages" wins; nothing else of the given error is carried over.
    EXPECT_EQ(mapped.localizedDescription(), "登录已失效，请重新登录。");
    EXPECT_TRUE(mapped.userInfo().isEmpty());

    // Only in "BackUpMessages".
    EXPECT_EQ(ErrorMessage::errorForErrorList(DVError(DVServerErrorDomain, 403014, "done")).localizedDescription(),
              "文件已上传。");

    // In neither: the very same error.
    const DVError unknown(DVServerErrorDomain, 987654, "something new", {{"detail", 3}});
    // The user info entry makes this comparison stricter: an error rebuilt from domain, code and
    // text alone would not be equal.
    EXPECT_EQ(ErrorMessage::errorForErrorList(unknown), unknown);

    // The same given error is mapped again: the text follows the language in force at the time of
    // the call.
    Localization::setLanguage(Language::English);
    EXPECT_EQ(ErrorMessage::errorForErrorList(server).localizedDescription(),
              "Your session has ended. Please sign in again.");
    Localization::setLanguage(Language::TraditionalChinese);
    EXPECT_EQ(ErrorMessage::errorForErrorList(DVError(DVServerErrorDomain, 404027, "")).localizedDescription(),
              "您的帳號不存在或已被刪除，請聯絡管理員。");
}

// Uses its own tables so that it is known which code is in which: 100 and 101 in both, 9999 only
// in "Messages", 102 only in "BackUpMessages", 103 in neither.
TEST_F(ErrorMessageTest, LookupOrderOfTheTwoCodeTables)
{
    TestSupport::ScratchFolder resources;
    // Without the wrapper a failure inside writeTable would end only that function, and the test
    // would go on with a table missing.
    ASSERT_NO_FATAL_FAILURE(
        writeTable(resources.path(), "Messages", {{"100", "甲"}, {"101", "101"}, {"9999", "客户端出错"}}));
    ASSERT_NO_FATAL_FAILURE(
        writeTable(resources.path(), "BackUpMessages", {{"100", "乙"}, {"101", "丙"}, {"102", "丁"}}));
    // Set once both tables are compiled and before the first lookup. writeTable names its files
    // zh_Hans, which fits the language chosen by SetUp.
    qputenv("DORVANE_RESOURCE_DIR", resources.path().toUtf8());

    struct Case {
        DVError given;
        QString expected; // empty: the given error comes back unchanged
    };
    // For 101, "Messages" answers "101", the key itself, so the search moves on to
    // "BackUpMessages" and finds "丙". For 100 it stops at "甲" and never shows "乙".
    const std::vector<Case> cases = {
        {DVError(DVServerErrorDomain, 100, "x"), "甲"},
        // An entry equal to its key counts as missing.
        {DVError(DVServerErrorDomain, 101, "x"), "丙"},
        {DVError(DVServerErrorDomain, 102, "x"), "丁"},
        {DVError(DVServerErrorDomain, 103, "x"), ""},
        // The code is looked up whatever the domain: a local 9999 becomes a server-domain error.
        {ErrorMessage::errorForNetDown(), "客户端出错"},
        {ErrorPOSIX::errorWithPOSIXCode(ENOENT), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.code());
        const DVError mapped = ErrorMessage::errorForErrorList(c.given);
        // No hit must mean full equality with the given error, user info and domain included; the
        // checks after this branch apply to mapped errors only.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(mapped, c.given);
            continue;
        }
        // For the row with errorForNetDown() this is a real change, from the POSIX domain to the
        // server domain, while the code stays 9999.
        EXPECT_EQ(mapped.domain(), DVServerErrorDomain);
        EXPECT_EQ(mapped.code(), c.given.code());
        EXPECT_EQ(mapped.localizedDescription(), c.expected);
        // The offline suggestion that errorForNetDown() brings along must not reappear beside the
        // new text.
        EXPECT_TRUE(mapped.localizedRecoverySuggestion().isEmpty());
    }
}

// Pins the forms in which an error leaves the program as text or as a map, so a change of layout
// or key names fails here.
TEST_F(ErrorMessageTest, ErrorValuesForLogsAndNesting)
{
    const DVError error = ErrorMessage::errorForBadPermissionsName("财务部");
    // Quotation marks inside a value are written as they are, without escaping.
    EXPECT_EQ(error.debugDescription(),
              "Error Domain=NSPOSIXErrorDomain Code=403002 \"无法执行上传操作\" "
              "UserInfo={NSLocalizedRecoverySuggestion=您对目标文件夹\"财务部\"没有新建权限}");
    const QVariantMap map = error.toVariantMap();
    EXPECT_EQ(map.value("domain").toString(), NSPOSIXErrorDomain);
    EXPECT_EQ(map.value("code").toLongLong(), 403002);
    EXPECT_EQ(map.value("description").toString(), "无法执行上传操作");
    // The user info stays a nested map of its own and is not merged into the outer keys.
    EXPECT_EQ(map.value("userInfo").toMap(), error.userInfo());
    // A description in the user info only (as other layers make them) is shown too.
    EXPECT_EQ(DVError("X", 1, {}, {{NSLocalizedDescriptionKey, "from user info"}}).localizedDescription(), "from user info");
    // Last resort for a domain other than POSIX with no text anywhere: a general sentence made
    // from domain and code. The apostrophe is the typographic one.
    EXPECT_EQ(DVError("X", 7).localizedDescription(), "The operation couldn’t be completed. (X error 7.)");
}
