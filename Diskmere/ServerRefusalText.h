#pragma once
// The user text of a server's refusal of a rename or a move. Both actions know the same codes, each with
// texts of its own; any other code gets the error catalogue's text of the server error.
#include "session/DVError.h"

#include <QString>

struct ServerRefusalText {
    DVError (*outbox)();    // 403155
    DVError (*userFrozen)(); // 403171
    DVError (*docFrozen)();  // 403172
    qint64 lockCode;         // the code whose "lockUser" names who holds the document
    DVError (*locked)(const QString& name, const QString& lockUser);
    DVError (*userNotAuthenticated)(); // 403179
    DVError (*docNotAuthenticated)();  // 403180
    DVError (*typeForbidden)(const QString& name); // 403182; nullptr where the action has no such code

    // The text to show for the server error of the item named name.
    DVError shownFor(const DVError& serverError, const QString& name) const;
};
