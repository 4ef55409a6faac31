#pragma once
// Trust of the local server's CA for a browser engine in a test. Chromium-based engines on Linux read the
// user's NSS database ($HOME/.pki/nssdb); the CA goes in there, trusted for TLS servers, so a web view of
// the test trusts the server the ordinary way and no certificate error ever needs accepting. The test
// launcher gives every test its own home, so this changes nothing outside the test.
#include <QString>

namespace TestSupport {

// The NSS database folder of the current home.
QString nssDatabaseFolder();

// Makes that database, without a password, when it is missing. False with *error when it cannot.
bool ensureNssDatabase(QString* error = nullptr);

// Adds the PEM certificate of a CA to that database (made when missing) under the nickname, trusted to
// issue TLS server certificates. Adding it again changes nothing. False with *error when certutil
// (package libnss3-tools) is missing or refuses.
bool trustCaForBrowsers(const QString& caFile, QString* error = nullptr,
                        const QString& nickname = QStringLiteral("Dorvane local document server CA"));

// Runs certutil with the arguments on the database; its exit status (-1 when it could not run) and,
// in *output, what it printed.
int runCertutil(const QStringList& arguments, QString* output = nullptr);

} // namespace TestSupport
