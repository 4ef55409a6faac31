#pragma once
// One account of the server, as the account store keeps it (without its password hash).
#include <QString>
#include <QStringList>

struct Account {
    QString userid;
    QString account; // the sign-in name
    QString name;    // display name
    QString mail;
    QString department; // the departments the user belongs to directly, one a line
    QStringList roles;
    int usertype = 1; // 1: a local user, who may change the password
    bool frozen = false;
    bool agreedTerms = false;
    qint64 quota = 0; // bytes
    int failedSignIns = 0;
    qint64 lockedUntil = 0; // seconds since 1970; sign-in refused until then
    bool passwordControlled = false; // the administrator manages the password: the user may not change it

    bool isValid() const { return !userid.isEmpty(); }
};
