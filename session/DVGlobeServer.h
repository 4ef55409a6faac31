#pragma once
// The document server of the sign-in record: its address and the two ports as decimal text. A small value:
// the record hands out copies, never references into itself. A null string is an unset field.
#include <QString>
#include <QVariantMap>

inline const QString DVGlobeServerKeyAddress = QStringLiteral("server");
inline const QString DVGlobeServerKeyAuthPort = QStringLiteral("authPort");
inline const QString DVGlobeServerKeyFilePort = QStringLiteral("filePort");

class DVGlobeServer {
public:
    DVGlobeServer() = default;
    DVGlobeServer(const QString& address, const QString& authPort, const QString& filePort);
    // Fields from the keys "server", "authPort" and "filePort"; a missing key (or a value that is not a
    // string) leaves the field unset.
    explicit DVGlobeServer(const QVariantMap& dic);
    static DVGlobeServer globeServerWithDic(const QVariant& dic);

    QString address() const { return address_; }
    void setAddress(const QString& address) { address_ = address; }
    QString authPort() const { return authPort_; }
    void setAuthPort(const QString& authPort) { authPort_ = authPort; }
    QString filePort() const { return filePort_; }
    void setFilePort(const QString& filePort) { filePort_ = filePort; }

    // { "server": address, "authPort": authPort, "filePort": filePort }, unset fields left out.
    QVariantMap descriptor() const;

    bool operator==(const DVGlobeServer&) const = default;

private:
    QString address_;
    QString authPort_;
    QString filePort_;
};
