#pragma once
// The settings file that the programs share (an INI file written by QSettings): the extension reads
// "PinmarkEnabled" and writes "ocdispalyPath", the full path of the item its next command is about.
// Writing keeps to QSettings' rules so that the disk service reads the value back exactly: under
// "[General]", the value quoted with "\" and '"' escaped, every other line kept as it was, under QSettings'
// lock file "<file>.lock" beside it, and the file replaced in one rename.
#include <string>

namespace SharedSettings {

// "PinmarkEnabled" read as QSettings reads a boolean; false when the file or the entry is missing.
bool pinmarkEnabled(const std::string& settingsPath);
// Sets "ocdispalyPath"; false (and logged) when the file could not be written.
bool writeDisplayPath(const std::string& settingsPath, const std::string& fullPath);

// The value as QSettings' INI format writes a text (quotes included).
std::string iniQuotedText(const std::string& text);

} // namespace SharedSettings
