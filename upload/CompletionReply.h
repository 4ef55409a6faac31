#pragma once
// The split of the raw "oscompleteupload" reply: the boundary is its first line; the completion body is
// the text between the first boundary line and the next (line breaks trimmed); the JSON part (with the
// completion's "authrequest") is the second-to-last line. A reply that cannot be split so answers none:
// nothing is read past its end and no part is made up.
#include <QByteArray>
#include <QVariantMap>
#include <optional>

struct CompletionReply {
    QVariantMap jsonPart;
    QByteArray body;
};

namespace CompletionReplySplit {
std::optional<CompletionReply> getHeaderAndBodyData(const QByteArray& reply);
}
