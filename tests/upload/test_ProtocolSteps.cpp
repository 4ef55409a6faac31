// The upload protocol client against the local server over HTTPS: what each step sends (by the server's
// request log), how replies read, the handed-out object requests, entity tags, cancellation, the
// certificate check and what the log lines never hold.
#include "tests/upload/UploadFixture.h"

#include "docserver/DocumentStore.h"
#include "docserver/FaultInjector.h"
#include "docserver/RequestLog.h"
#include "session/DVGlobeInformation.h"
#include "session/JsonReply.h"
#include "upload/DVDirectUploadRequest.h"
#include "upload/DVUploadRequest.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <thread>

using namespace TestSupport;

namespace {

// Request bodies are compared byte for byte, so this must give the exact layout the client sends
// for a map. QJsonObject orders its keys, hence the order in which a test lists them doesn't
// matter.
QByteArray pretty(const QVariantMap& dic) { return QJsonDocument(QJsonObject::fromVariantMap(dic)).toJson(QJsonDocument::Indented); }

// The upper-case form goes into the request bodies. Entity tags carry the same digest in lower
// case, so this helper can't be used to check them.
QString md5Upper(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// Leaves the other fields at their defaults; a test that needs a status, a reply or a delay sets
// it on the result before adding the fault.
Fault faultOn(const QString& target, Fault::Kind kind)
{
    Fault fault;
    fault.target = target;
    fault.kind = kind;
    return fault;
}

class ProtocolStepsTest : public UploadTest {
protected:
    // The base set-up runs first because the record is made with what it prepares, and the client
    // in turn takes the record. This client has no body; beginMultipart replaces it where one is
    // needed.
    void SetUp() override
    {
        UploadTest::SetUp();
        record = volumeRecord(QStringLiteral("plan.bin"));
        client = DVUploadRequest::initWithBody(std::nullopt, record);
        client->setUploadDelegate(driver);
    }

    // A multi-part upload of a new file begun on the server, and a client with its body.
    QVariantMap beginMultipart(qint64 length)
    {
        const QVariantMap body{{"docid", docserver.library.docid}, {"length", length}, {"name", "big.bin"}, {"ondup", 1},
                               {"client_mtime", 7}};
        // Kept as a field so that a test can later compare the logged request with exactly these
        // bytes.
        initBody = JsonReply::compact(body);
        client = DVUploadRequest::initWithBody(initBody, record);
        // The delegate belongs to the client, so the new one needs it again; otherwise the tags
        // and progress of its parts would not reach the driver.
        client->setUploadDelegate(driver);
        const auto reply = client->sendInitmultiuploadRequest();
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. After a failure the caller gets an empty map and runs on.
        EXPECT_TRUE(reply);
        return reply.value_or(QVariantMap());
    }
    QVariantMap partDic(const QVariantMap& upload, int number)
    {
        // The document, revision and upload id come from the reply of beginMultipart, so that call
        // has to come first. The part number travels as a string, for example "1".
        return {{"docid", upload.value("docid")}, {"rev", upload.value("rev")}, {"uploadid", upload.value("uploadid")},
                {"parts", QString::number(number)}, {"reqhost", DVGlobeInformation::sharedGlobeInformation().snapshot().address}};
    }
    // The record's status as the store holds it now.
    qint64 storedStatus()
    {
        // The client may have saved a new status through another object, so the record is
        // refreshed before it is read.
        manager->submanagedObjectContext()->refreshObject(record, false);
        return record->status();
    }
    void setStatus(qint64 status)
    {
        record->setStatus(status);
        // A failing ASSERT leaves just this helper; the calling test would still continue.
        ASSERT_TRUE(manager->saveChanges());
    }
    int failedRows()
    {
        return int(manager->submanagedObjectContext()->fetch<DVLog>(DVFetchRequest(QStringLiteral("DVLog"))).size());
    }

    std::shared_ptr<DVFileUpload> record;
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::shared_ptr<DVUploadRequest> client;
    QByteArray initBody;
};

} // namespace

// Runs the steps in protocol order, each fed from the reply before it: the init reply gives the
// ids, the handed-out requests carry the parts, their tags go into the completion, and the
// completion yields the closing POST. The server's log is compared afterwards.
TEST_F(ProtocolStepsTest, EveryStepSendsItsBodyAndAMultipartUploadLands)
{
    // Different sizes and seeds make a swapped or doubled part visible: 5000 + 1234 gives a
    // document of 6234 bytes.
    const QByteArray first = content(5000, 3), second = content(1234, 4);
    const QByteArray whole = first + second;
    const QByteArray duploadBody = JsonReply::compact({{"docid", docserver.library.docid}, {"length", whole.size()},
                                                       {"name", "big.bin"}, {"ondup", 1}, {"md5", md5Upper(whole)},
                                                       {"crc32", "00000000"}});
    const auto predupload = client->requestPreduploadFileWithLength(quint64(whole.size()), md5Upper(whole));
    ASSERT_TRUE(predupload);
    // A reply did arrive, and it says that the server has no such content. The same holds for the
    // next step, so the upload has to go on to real parts.
    EXPECT_FALSE(predupload->value("match").toBool());
    const auto dupload = client->requestDuploadWithBodyData(duploadBody);
    ASSERT_TRUE(dupload);
    EXPECT_FALSE(dupload->value("success").toBool());
    const auto option = client->sendPartminsizeRequest();
    ASSERT_TRUE(option);
    EXPECT_EQ(option->value("partminsize").toLongLong(), 4194304);

    const QVariantMap upload = beginMultipart(whole.size());
    const QVariantMap part1 = partDic(upload, 1), part2 = partDic(upload, 2);
    const auto handed1 = client->sendUploadpartRequest(part1);
    const auto handed2 = client->sendUploadpartRequest(part2);
    ASSERT_TRUE(handed1 && handed2);
    client->sendAuthRequest(*handed1, first);
    client->sendAuthRequest(*handed2, second);
    // The driver gets its tags and progress on the upload queue, so the queue must run empty
    // before they are read.
    drainUploadQueue();
    const QStringList tags = driver->tags();
    ASSERT_EQ(tags.size(), 2);
    EXPECT_TRUE(driver->allOnUploadQueue);
    // An entity tag is the lower-case hex MD5 of the part with the double quotes included.
    EXPECT_EQ(tags.at(0), '"' + QCryptographicHash::hash(first, QCryptographicHash::Md5).toHex() + '"');
    // The client holds the tag of the latest part, while the driver collects them all. Whoever
    // completes the upload must therefore gather the tags as they come.
    EXPECT_EQ(client->EtagDic().value("Etag").toString(), tags.at(1));
    ASSERT_FALSE(driver->progress().isEmpty());
    // Progress counts within one part: the last value is 1234, not the 6234 of the whole file.
    EXPECT_EQ(driver->progress().last(), second.size());

    // Maps each part number to its tag and its size. The tag goes back as received, quotes
    // included.
    const QVariantMap completeDic{{"docid", upload.value("docid")}, {"rev", upload.value("rev")},
                                  {"uploadid", upload.value("uploadid")},
                                  {"partinfo", QVariantMap{{"1", QVariantList{tags.at(0), first.size()}},
                                                           {"2", QVariantList{tags.at(1), second.size()}}}},
                                  {"reqhost", part1.value("reqhost")}};
    const std::optional<QByteArray> multipart = client->sendPartCompleteRequest(completeDic);
    ASSERT_TRUE(multipart);
    const QList<QByteArray> lines = multipart->split('\n');
    ASSERT_EQ(lines.size(), 5);
    const auto jsonPart = JsonReply::parseObject(lines.at(3));
    ASSERT_TRUE(jsonPart);
    EXPECT_TRUE(client->sendPartsFinishRequest(*jsonPart, lines.at(1)));
    const QVariantMap endDic{{"docid", upload.value("docid")}, {"rev", upload.value("rev")}};
    // Comes last, after the parts have been joined by the POST; the document is looked up after
    // this step.
    ASSERT_TRUE(client->sendFinishedRequest(endDic));
    EXPECT_TRUE(logContains(QStringLiteral("分片上传完成")));
    const auto made = docserver.server().documents().find(upload.value("docid").toString());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size, whole.size());

    // What the server received, step by step.
    struct Step {
        // The bodies of all requests to one target are joined in order, so osuploadpart expects
        // both part requests in a row. Predupload, dupload and init bodies are compact JSON, the
        // three later ones are indented, and osoption sends none.
        const char* target;
        QByteArray body;
    } steps[] = {
        {"file.predupload", JsonReply::compact({{"length", whole.size()}, {"slice_md5", md5Upper(whole)}})},
        {"file.dupload", duploadBody},
        {"file.osoption", {}},
        {"file.osinitmultiupload", initBody},
        {"file.osuploadpart", pretty(part1) + pretty(part2)},
        {"file.oscompleteupload", pretty(completeDic)},
        {"file.osendupload", pretty(endDic)},
    };
    for (const Step& step : steps) {
        QByteArray received;
        for (const LoggedRequest& entry : requests(QString::fromLatin1(step.target)))
            received += entry.body;
        EXPECT_EQ(received, step.body) << step.target;
    }
    const QList<LoggedRequest> objects = requests(QStringLiteral("object"));
    // Two part PUTs and then the POST that joins them, which is why index 2 is the POST.
    ASSERT_EQ(objects.size(), 3);
    EXPECT_EQ(objects.at(0).contentLength, first.size());
    EXPECT_EQ(objects.at(2).method, QStringLiteral("POST"));
    EXPECT_EQ(objects.at(2).body, lines.at(1));

    // No line of the log holds a URL, the token or a signature.
    const QString token = DVGlobeInformation::sharedGlobeInformation().snapshot().tokenID;
    for (const QString& line : logLines()) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("signature"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("://"))) << line.toStdString();
    }
}

TEST_F(ProtocolStepsTest, RepliesSucceedOn200And201OnlyAndAFailureReachesTheReactionOnce)
{
    // With the network reported down the reaction puts a done record back to waiting: its mark.
    reachable = false;
    // Each case is one faulty or plain reply and its outcome. With 206, for example, osoption
    // gives no value, the status goes from 2 to 0 and no failure line appears; osuploadpart does
    // the same but logs one. A 200 that isn't JSON gives no value either, yet leaves the status at
    // 2.
    struct Case {
        const char* method;
        Fault::Kind kind;
        int status;
        bool answers;
        bool reacts;
        const char* failureLine; // nullptr: the step logs none
    } cases[] = {
        {"osoption", Fault::Kind::Reply, 200, true, false, nullptr},
        {"osoption", Fault::Kind::Reply, 201, true, false, nullptr},
        {"osoption", Fault::Kind::Reply, 204, false, true, nullptr},
        {"osoption", Fault::Kind::Reply, 206, false, true, nullptr},
        {"osoption", Fault::Kind::NotJson, 200, false, false, nullptr},
        {"osoption", Fault::Kind::Error, 0, false, true, nullptr},
        {"osuploadpart", Fault::Kind::Error, 0, false, true, "校验失败信息2:"},
        {"osuploadpart", Fault::Kind::Reply, 206, false, true, "校验失败信息2:"},
    };
    for (const Case& c : cases) {
        const QString label = QStringLiteral("%1 %2").arg(QLatin1String(c.method)).arg(c.status);
        // Set anew for each case, since a case that reacts leaves the record at 0 and would hide
        // whether the next one reacts.
        setStatus(2);
        Fault fault = faultOn(QStringLiteral("file.") + QLatin1String(c.method), c.kind);
        fault.httpStatus = c.status;
        fault.errcode = 403002;
        fault.reply = QJsonObject{{"partminsize", 1}};
        docserver.addFault(fault);
        // The log grows over the cases, so only lines after this point count for the current one.
        const qsizetype linesBefore = logLines().size();
        const auto reply = QLatin1String(c.method) == QLatin1String("osoption") ? client->sendPartminsizeRequest()
                                                                                : client->sendUploadpartRequest({{"parts", "1"}});
        EXPECT_EQ(reply.has_value(), c.answers) << label.toStdString();
        EXPECT_EQ(storedStatus(), c.reacts ? 0 : 2) << label.toStdString();
        const QStringList newLines = logLines().mid(linesBefore);
        // The row of plus signs stands between the response and the error in a failure line, so it
        // finds such a line whatever its message.
        const bool failureLogged = std::any_of(newLines.begin(), newLines.end(), [](const QString& line) {
            return line.contains(QStringLiteral("++++++++++++"));
        });
        EXPECT_EQ(failureLogged, c.failureLine != nullptr) << label.toStdString();
        if (c.failureLine) {
            // Exactly one line shows that the failure was handled once, not again further up.
            EXPECT_EQ(newLines.filter(QString::fromUtf8(c.failureLine)).size(), 1) << label.toStdString();
        }
    }
}

// A handed-out request is a list of method, URL and then header lines. Each case passes such a
// reply to sendAuthRequest and checks by the server's log, the driver and the stored status
// whether it was sent.
TEST_F(ProtocolStepsTest, HandedOutRequestsArePickedAndCheckedBeforeTheyAreSent)
{
    const QByteArray bytes = content(700, 5);
    const QVariantMap upload = beginMultipart(bytes.size() * 6);
    // Asks the server for one part and digs out its list from "authrequests" by part number. A
    // failed call gives an empty list.
    auto handedOut = [&](int number) {
        return client->sendUploadpartRequest(partDic(upload, number)).value_or(QVariantMap()).value("authrequests").toMap().value(QString::number(number)).toList();
    };
    // Serves as a decoy: were "authrequest" picked although "authrequests" is present, no PUT
    // would reach the test server and the first case would fail.
    const QVariantList refusedHost{"PUT", "https://127.0.0.1:1/v1/object/none"};
    QVariantList withHeaders = handedOut(3);
    // The length contradicts the 700 bytes of the body and must not win; the log has to show 700.
    // The second header has a colon inside its value, which must not spoil the request.
    withHeaders << "Content-Length: 3" << "X-Note: a: b";
    QVariantList fileUrl = handedOut(4);
    fileUrl[1] = QStringLiteral("file:///etc/passwd");
    struct Case {
        const char* what;
        QVariantMap reply;
        bool sent;
    } cases[] = {
        {"authrequests before authrequest", {{"authrequests", QVariantMap{{"1", handedOut(1)}}}, {"authrequest", refusedHost}}, true},
        {"authrequest alone", {{"authrequest", handedOut(2)}}, true},
        {"Content-Length of the bytes sent", {{"authrequest", withHeaders}}, true},
        {"a file URL", {{"authrequest", fileUrl}}, false},
        {"one element", {{"authrequest", QVariantList{"PUT"}}}, false},
        {"no request", {{"uploadid", "x"}}, false},
    };
    reachable = false; // a failed call puts the record back to waiting
    for (const Case& c : cases) {
        setStatus(2);
        const qsizetype putsBefore = requests(QStringLiteral("object")).size();
        const qsizetype tagsBefore = driver->tags().size();
        client->sendAuthRequest(c.reply, bytes);
        drainUploadQueue();
        const QList<LoggedRequest> puts = requests(QStringLiteral("object")).mid(putsBefore);
        EXPECT_EQ(puts.size(), c.sent ? 1 : 0) << c.what;
        EXPECT_EQ(driver->tags().size() - tagsBefore, c.sent ? 1 : 0) << c.what;
        // A request that was sent leaves the status at 2; a refused one counts as a failed call
        // and puts it back to 0.
        EXPECT_EQ(storedStatus(), c.sent ? 2 : 0) << c.what;
        if (!puts.isEmpty()) {
            EXPECT_EQ(puts.first().contentLength, bytes.size()) << c.what;
        }
    }
    // The reply without a request is logged by its keys only.
    EXPECT_TRUE(logContains(QStringLiteral("dic = {uploadid}")));
}

TEST_F(ProtocolStepsTest, APartNeedsItsEntityTagInAnyLetterCase)
{
    const QByteArray bytes = content(300, 6);
    const QVariantMap upload = beginMultipart(bytes.size() * 2);
    // Each fault must be spent on a single PUT: the last upload of this test expects a normal tag
    // although nothing clears the faults.
    docserver.addFault(faultOn(QStringLiteral("object.put"), Fault::Kind::LowerCaseEtag));
    client->sendAuthRequest(client->sendUploadpartRequest(partDic(upload, 1)).value_or(QVariantMap()), bytes);
    drainUploadQueue();
    ASSERT_EQ(driver->tags().size(), 1);
    // Kept to show later that a failed part doesn't overwrite the tag the client holds.
    const QString firstTag = driver->tags().first();
    EXPECT_FALSE(firstTag.isEmpty());

    // A part answered without a tag fails: nothing is handed over, the record waits, no row, no alert.
    docserver.addFault(faultOn(QStringLiteral("object.put"), Fault::Kind::NoEtag));
    client->sendAuthRequest(client->sendUploadpartRequest(partDic(upload, 2)).value_or(QVariantMap()), bytes);
    drainUploadQueue();
    EXPECT_EQ(driver->tags().size(), 1);
    EXPECT_EQ(client->EtagDic().value("Etag").toString(), firstTag);
    EXPECT_EQ(storedStatus(), 0);
    EXPECT_EQ(failedRows(), 0);
    EXPECT_TRUE(uploadAlerts->take().isEmpty());
    EXPECT_TRUE(logContains(QStringLiteral("校验失败信息3:")));

    // A driver that answers neither operation gets nothing, and the step still completes.
    driver->answers = false;
    // Another seed gives other bytes and so another tag. The changed EtagDic then proves that the
    // client took the new tag even though the driver received nothing.
    client->sendAuthRequest(client->sendUploadpartRequest(partDic(upload, 2)).value_or(QVariantMap()), content(300, 9));
    drainUploadQueue();
    EXPECT_EQ(driver->tags().size(), 1);
    EXPECT_NE(client->EtagDic().value("Etag").toString(), firstTag);
}

TEST_F(ProtocolStepsTest, APartCancelledMidwayKeepsWhatTheWindowSet)
{
    // The transfer window pauses (1) or deletes (3) the running upload: it sets the status, saves, and
    // cancels the call's task. Also with the network down at that moment the status stays.
    const struct {
        qint64 status;
        bool online;
    } cases[] = {{1, true}, {3, false}};
    const QByteArray bytes = content(2000, 7);
    const QVariantMap upload = beginMultipart(bytes.size());
    for (const auto& c : cases) {
        reachable = c.online;
        setStatus(0);
        const QVariantMap reply = client->sendUploadpartRequest(partDic(upload, 1)).value_or(QVariantMap());
        Fault slow = faultOn(QStringLiteral("object.put"), Fault::Kind::Delay);
        // The server holds its answer for 5000 ms. The call has to return within 4500 ms, which it
        // can do only if the cancel ended it rather than the reply.
        slow.delayMs = 5000;
        docserver.addFault(slow);
        const qsizetype putsBefore = requests(QStringLiteral("object")).size();
        QElapsedTimer clock;
        clock.start();
        // sendAuthRequest blocks until the part is answered or fails, so it runs on its own thread
        // while this one plays the window.
        std::thread call([&] { client->sendAuthRequest(reply, bytes); });
        // The PUT must have reached the server before the cancel, so that there is a running task
        // to cancel.
        ASSERT_TRUE(waitUntil([&] { return requests(QStringLiteral("object")).size() > putsBefore; }));
        // The new status is saved before the cancel, so the failing call already finds it in the
        // store. The object is loaded by its ID on that thread instead of sharing the test's
        // record.
        onThread([&] {
            const auto window = manager->submanagedObjectContext()->objectWithIDAs<DVFileUpload>(record->objectID());
            window->setStatus(c.status);
            manager->saveChanges();
        });
        client->uploadTask()->cancel();
        call.join();
        EXPECT_LT(clock.elapsed(), 4500) << c.status;
        drainUploadQueue();
        EXPECT_EQ(storedStatus(), c.status);
        EXPECT_TRUE(driver->tags().isEmpty());
        EXPECT_EQ(failedRows(), 0);
        EXPECT_TRUE(uploadAlerts->take().isEmpty());
        // A delay left over from this case could otherwise slow the PUT of the next one.
        docserver.server().faults().clear();
    }
    // -999 is the URL loading system's code for a cancelled request.
    EXPECT_TRUE(logContains(QStringLiteral("Code=-999")));
}

TEST_F(ProtocolStepsTest, AServerCertificateOutsideTheTrustedAuthorityFails)
{
    const QByteArray trusted = qgetenv("DORVANE_CA_FILE");
    // The system's bundle doesn't hold the authority that signed the test server's certificate, so
    // the handshake fails.
    qputenv("DORVANE_CA_FILE", "/etc/ssl/certs/ca-certificates.crt");
    const auto reply = client->requestPreduploadFileWithLength(10, QStringLiteral("00"));
    // The variable belongs to the whole process, so it is put back before the checks and before
    // other tests run.
    qputenv("DORVANE_CA_FILE", trusted);
    EXPECT_FALSE(reply);
    // Must come before the last call of the test, which does log a request. An empty log shows
    // that the connection broke before any HTTP was sent.
    EXPECT_TRUE(requests(QStringLiteral("file.predupload")).isEmpty());
    EXPECT_TRUE(logContains(QStringLiteral("预秒传失败信息:(null)++++++++++++Error Domain=NSURLErrorDomain Code=-1202")));
    // The same client succeeds once the variable is back, so the file is looked up per call and
    // not fixed when the client is made.
    EXPECT_TRUE(client->requestPreduploadFileWithLength(10, QStringLiteral("00")));
}

TEST_F(ProtocolStepsTest, AnIncompleteSessionMakesNoRequestAndFailsWithoutResponse)
{
    reachable = false;
    setStatus(2);
    DVGlobeInformation& globe = DVGlobeInformation::sharedGlobeInformation();
    const DVGlobeAccount signedIn = globe.account();
    // Same name and user ID, with the third value left null, which makes the session incomplete.
    globe.setAccount(DVGlobeAccount(signedIn.name(), signedIn.userID(), QString()));
    EXPECT_FALSE(client->sendFinishedRequest({{"docid", "x"}, {"rev", "y"}}));
    // The account is shared by the whole process, so it is restored before anything else is
    // checked.
    globe.setAccount(signedIn);
    EXPECT_TRUE(requests(QStringLiteral("file.osendupload")).isEmpty());
    // The missing request still counts as a failure: with the network reported down, the reaction
    // takes the status from 2 to 0.
    EXPECT_EQ(storedStatus(), 0);
}

TEST_F(ProtocolStepsTest, TheDirectClientNamesItsSourceInItsStartLines)
{
    const auto direct = directRecord(QStringLiteral("local.txt"), "local bytes");
    const auto directClient = DVDirectUploadRequest::initWithBody(std::nullopt, direct);
    const qsizetype before = logLines().size();
    ASSERT_TRUE(directClient->sendPartminsizeRequest());
    ASSERT_TRUE(client->sendPartminsizeRequest());
    const QStringList lines = logLines().mid(before);
    // One line per call, in call order, so index 0 is the direct client and index 1 the plain one.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(": 请求0") + direct->backupPath()));
    // Nothing may follow the common text here, whereas the direct client's line goes on with the
    // backup path.
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral(": 请求0")));
}
