// Profile (INI) files. The default profile, and "WIN.INI", is the file named by ZTSQL_WININI,
// else $XDG_CONFIG_HOME/ztsql10/win.ini, else ~/.config/ztsql10/win.ini. "ODBC.INI" is the
// driver manager's data source file, read through the driver manager. Any other name is a path.
#ifndef ZTSQL_UTIL_PROFILE_H
#define ZTSQL_UTIL_PROFILE_H

#include <cstddef>
#include <string>

// Reads `key` of `section` into `buffer` (size bytes, always terminated) and returns the
// length copied. A missing key (or file) gives `defaultText`. A null key lists the section's
// key names, a null section the section names, each terminated, with one more NUL at the end;
// the length then counts up to the last name's NUL. Section and key names ignore case; a
// value in matching quotes loses them. A value too long is cut on a character boundary.
size_t ntGetProfileString(const char* section, const char* key, const char* defaultText,
                          char* buffer, size_t size, const char* file);

// The path of the default profile file.
std::string defaultProfilePath();

#endif
