// Internal to the connection manager: the user's settings file that stands in for WIN.INI
// (the file named by ZTSQL_WININI, else $XDG_CONFIG_HOME/ztsql10/win.ini, else
// ~/.config/ztsql10/win.ini). Sections and keys are matched without regard to case.
#ifndef ZTSQL_CONNECT_PROFILE_FILE_H
#define ZTSQL_CONNECT_PROFILE_FILE_H

#include <string>
#include <vector>

// The value of `key` in `section`; false when the file, the section or the key is missing.
bool readSettingsValue(const char* section, const char* key, std::string& value);
// The key names of `section` in file order; empty when there is none.
std::vector<std::string> readSettingsKeys(const char* section);

#endif
