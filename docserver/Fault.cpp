/*
 * Turns a fault into JSON and back. One table pairs the kinds with their JSON words and serves
 * both directions, so a word written by toJson() is accepted again by fromJson(). Writing depends
 * on the kind: the reply fields appear just for the kinds that use them. Reading does not:
 * fromJson() takes over whatever fields are present and falls back to defaults for the rest.
 */
#include "docserver/Fault.h"

namespace {
// A kind without a row here would be written as an empty word and refused on reading, so a new
// Kind needs its row.
const std::pair<Fault::Kind, const char*> kindNames[] = {
    {Fault::Kind::Error, "error"},         {Fault::Kind::Delay, "delay"},
    {Fault::Kind::Drop, "drop"},           {Fault::Kind::NotJson, "notjson"},
    {Fault::Kind::WholeObject, "wholeobject"}, {Fault::Kind::ShortBody, "shortbody"},
    {Fault::Kind::Reply, "reply"},         {Fault::Kind::EndlessBody, "endlessbody"},
    {Fault::Kind::NoEtag, "noetag"},       {Fault::Kind::LowerCaseEtag, "lowercaseetag"},
    {Fault::Kind::RefuseCompletion, "refusecompletion"},
};
} // namespace

QString Fault::kindName(Kind kind)
{
    for (const auto& [k, name] : kindNames) {
        if (k == kind)
            return QString::fromLatin1(name);
    }
    return {};
}

QJsonObject Fault::toJson() const
{
    QJsonObject json{{QStringLiteral("target"), target},   {QStringLiteral("kind"), kindName(kind)},
                     {QStringLiteral("port"), port},       {QStringLiteral("docid"), docid},
                     {QStringLiteral("times"), times},     {QStringLiteral("skip"), skip},
                     {QStringLiteral("delay_ms"), delayMs}};
    if (kind == Kind::Error) {
        json.insert(QStringLiteral("errcode"), errcode);
        json.insert(QStringLiteral("errmsg"), errmsg);
        json.insert(QStringLiteral("causemsg"), causemsg);
        json.insert(QStringLiteral("detail"), detail);
        json.insert(QStringLiteral("http_status"), httpStatus);
    }
    if (kind == Kind::NotJson || kind == Kind::Reply)
        json.insert(QStringLiteral("http_status"), httpStatus);
    if (kind == Kind::Reply)
        json.insert(QStringLiteral("reply"), reply);
    return json;
}

// A missing "kind" means "error", while an unknown word is refused. On refusal the result is
// empty, and the reason goes to error unless that is null.
std::optional<Fault> Fault::fromJson(const QJsonObject& json, QString* error)
{
    Fault fault;
    fault.target = json.value(QStringLiteral("target")).toString();
    const QString kind = json.value(QStringLiteral("kind")).toString(QStringLiteral("error"));
    bool known = false;
    for (const auto& [k, name] : kindNames) {
        if (kind == QLatin1String(name)) {
            fault.kind = k;
            known = true;
        }
    }
    if (fault.target.isEmpty() || !known) {
        if (error)
            *error = QStringLiteral("a fault needs a \"target\" and a known \"kind\"");
        return std::nullopt;
    }
    fault.port = json.value(QStringLiteral("port")).toString();
    fault.docid = json.value(QStringLiteral("docid")).toString();
    // A missing "times" becomes 1, but an explicit 0 is kept: FaultInjector::take() never removes
    // such an entry.
    fault.times = json.value(QStringLiteral("times")).toInt(1);
    fault.skip = json.value(QStringLiteral("skip")).toInt(0);
    fault.delayMs = json.value(QStringLiteral("delay_ms")).toInt(0);
    // The fallback is the struct's own initial value, so a fault without a code keeps 500000.
    fault.errcode = json.value(QStringLiteral("errcode")).toInteger(fault.errcode);
    fault.errmsg = json.value(QStringLiteral("errmsg")).toString(fault.errmsg);
    fault.causemsg = json.value(QStringLiteral("causemsg")).toString();
    fault.detail = json.value(QStringLiteral("detail")).toObject();
    fault.httpStatus = json.value(QStringLiteral("http_status")).toInt(0);
    fault.reply = json.value(QStringLiteral("reply")).toObject();
    return fault;
}
