/*
 * Encrypts a password with a freshly loaded key and encodes it as Base64, reporting each refusal
 * through one helper.
 */
#include "session/PasswordEncryption.h"

#include "session/ErrorMessage.h"
#include "session/QelRSA.h"

#include <cerrno>

namespace PasswordEncryption {
namespace {

std::optional<QString> refuse(std::optional<DVError>* error, qint64 code, const QString& text)
{
    if (error)
        *error = DVError::localError(code, text);
    return std::nullopt;
}

} // namespace

std::optional<QString> encryptedPassword(const QString& password, std::optional<DVError>* error)
{
    const QelRSA rsa;
    if (!rsa.isValid())
        return refuse(error, DVErrorCodeGeneric, QStringLiteral("无法读取服务器的公钥，不能发送密码。"));
    const auto cipher = rsa.encryptWithString(password);
    // The limit counts UTF-8 bytes, not characters: a common Chinese character takes three. It is
    // checked after the failure only to choose the message.
    if (!cipher && password.toUtf8().size() > rsa.maxPlainLen())
        return refuse(error, EMSGSIZE, QStringLiteral("密码太长，无法加密发送。"));
    if (!cipher)
        return refuse(error, DVErrorCodeGeneric, QStringLiteral("密码加密失败，不能发送密码。"));
    // Clears a reason left by an earlier call.
    if (error)
        error->reset();
    return QString::fromLatin1(cipher->toBase64());
}

} // namespace PasswordEncryption
