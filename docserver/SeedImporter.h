#pragma once
// The seed file: accounts, libraries and their sample content, applied at start. Applying a seed again
// adds only what is missing (accounts by sign-in name, libraries by type and name), so the demo can
// apply its seed at every start without undoing what the user changed since.
//
//   {
//     "accounts": [{"account": "demo", "name": "Demo User", "mail": "", "department": "",
//                   "roles": [], "usertype": 1, "quota": 10737418240, "frozen": false,
//                   "password": "only for seeds written at run time"}],
//     "libraries": [{"doctype": "groupdoc", "docname": "Team/Design", "owner": "demo",
//                    "members": {"demo": "full", "lin": "read"},
//                    "content": "folder/relative/to/the/seed",
//                    "folders": ["Empty/Sub"],
//                    "generated": [{"path": "Media/large.bin", "size": 314572800, "seed": 1}]}]
//   }
//
// A library name's levels are separated by "/" in the seed (the server keeps them as backslashes).
// Members' rights are "full", "read", "view" or a number; without "members" the owner gets "full". A
// password in a seed is hashed at once and only set on an account that has none.
#include <QJsonObject>
#include <QString>

struct ServerContext;

namespace SeedImporter {

bool applyFile(ServerContext& context, const QString& path, QString* error);
// baseFolder: where "content" paths are relative to.
bool apply(ServerContext& context, const QJsonObject& seed, const QString& baseFolder, QString* error);

} // namespace SeedImporter
