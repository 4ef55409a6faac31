#pragma once
// The system log: one formatted line per event to syslog (ident = program name), and, when the
// environment variable DORVANE_LOG_FILE names a file, the same line appended there too. When the system
// log cannot be reached (no socket takes the line) and no log file is named, the lines go to standard
// error, one whole line per event, so that they are not lost.
// Callers write the system's own prefixes ("ERROR:", "WARRING:", "WORRING:", "NOTE:") into the text.
// Never log a token, a password or a URL query that carries them.
#include <QString>
#include <initializer_list>

namespace Log {

// The syslog ident; by default the name of the running program. Call before the first line to change it.
void setProgramName(const QString& name);

// Writes one line (line breaks inside the text are kept as they are, it stays one syslog record).
void write(const QString& line);

// Writes the lines in order as write() would, each one whole, at the cost of one: one time stamp and one
// write(2) for all of them (syslog still takes one record each).
void writeLines(std::initializer_list<QString> lines);

// Whether the lines go to standard error (no system log and no log file), so that a program does not
// print the same line there twice.
bool writesToStandardError();

// A warning of the form "WARRING:<text> <function> <file>:<line>", as the item store reports them.
void warring(const QString& text, const char* function, const char* file, int line);

} // namespace Log

#define DV_WARRING(text) ::Log::warring((text), __func__, __FILE__, __LINE__)
