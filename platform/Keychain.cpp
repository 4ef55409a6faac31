// glib headers come before any Qt header: Qt's "signals" keyword macro breaks them.
#include <libsecret/secret.h>

#include "platform/Keychain.h"

namespace Keychain {
namespace {

const SecretSchema* schema()
{
    // The attribute names form the lookup key of the item; the schema name keeps our items apart from
    // other programs' items that happen to use the same attribute names.
    static const SecretSchema s = {
        "com.valcrest.dorvane.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

bool report(GError* gerror, QString* error)
{
    if (!gerror)
        return true;
    if (error)
        *error = QString::fromUtf8(gerror->message);
    g_error_free(gerror);
    return false;
}

} // namespace

bool read(const QString& service, const QString& account, std::optional<QString>& secret, QString* error)
{
    secret.reset();
    GError* gerror = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &gerror, "service", service.toUtf8().constData(),
                                               "account", account.toUtf8().constData(), nullptr);
    if (!report(gerror, error))
        return false;
    if (value) {
        secret = QString::fromUtf8(value);
        secret_password_free(value);
    }
    return true;
}

bool write(const QString& service, const QString& account, const QString& secret, const QString& label,
           QString* error)
{
    GError* gerror = nullptr;
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), secret.toUtf8().constData(), nullptr,
        &gerror, "service", service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
    if (!report(gerror, error))
        return false;
    if (!stored && error)
        *error = QStringLiteral("the keyring did not store the secret");
    return stored;
}

bool remove(const QString& service, const QString& account, QString* error)
{
    GError* gerror = nullptr;
    secret_password_clear_sync(schema(), nullptr, &gerror, "service", service.toUtf8().constData(), "account",
                               account.toUtf8().constData(), nullptr);
    return report(gerror, error);
}

} // namespace Keychain
