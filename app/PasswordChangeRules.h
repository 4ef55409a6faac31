#pragma once
// What the change-password window says about its input and about the server's answer, apart from the
// window: the local checks in their fixed order, and the message and timed close of each outcome.
#include "session/DVError.h"

#include <QString>
#include <optional>

namespace PasswordChangeRules {

// The message of the first local check that fails, in the user's language, or a null string when the
// change may go to the server. Exact comparisons: nothing is trimmed, case counts.
QString inputFault(const QString& oldPassword, const QString& newPassword, const QString& confirmation);

struct Outcome {
    QString message;  // shown in the message line, in the user's language
    int closeAfterMs; // the window closes after this long; 0: it stays open
    bool succeeded;
};

// A server code gets its own text or the catch-all; a failure without a server reply (no connection, a
// time-out, the client's own refusal) gets that failure's own description.
Outcome outcomeOf(const std::optional<DVError>& failure);

} // namespace PasswordChangeRules
