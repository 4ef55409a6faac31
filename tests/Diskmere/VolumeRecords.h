#pragma once
// What the disk service under test left in its item store, read with the sqlite3 tool beside the running
// program, and what its alerts said, read from the automatic answers in the log.
#include <QString>
#include <QStringList>

namespace VolumeRecords {

// The rows of the query over every item store below the data home, one text per row ("|" between values).
QStringList query(const QString& sql);
// "name|opType|error" of the transfer-log rows for the file name.
QStringList logRowsNamed(const QString& fileName);
// The operation types of the success rows of the display path.
QStringList successRowsAt(const QString& displayPath);
// The texts of the alerts answered automatically so far.
QStringList alertTexts();
// Waits until an alert beginning with the text was answered.
bool waitForAlert(const QString& text, int timeoutMs = 10000);

} // namespace VolumeRecords
