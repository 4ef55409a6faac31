#pragma once
// Where Diskmere listens for the texts Dorvane hands over: the link relay and the search window.
#include "platform/Paths.h"

#include <QString>

inline QString searchSocketPath()
{
    return Paths::runtimeDirectory() + QStringLiteral("/search_socket");
}
