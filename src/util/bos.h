// Files, directories, paths, modules and the user's stop request. Paths are POSIX paths; a
// directory part keeps its trailing '/'. Operations that return a status add a utility error
// (30040 not found, 30041 other file failures, 30044 bad arguments) before returning 1.
#ifndef ZTSQL_UTIL_BOS_H
#define ZTSQL_UTIL_BOS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ztsql10/zt_base.h"

// An open file of bosFileOpen; closed (and freed) by bosFileClose.
struct BosFile;

// bosFileOpen modes.
constexpr uint16_t kBosRead = 0;        // an existing file, read only
constexpr uint16_t kBosCreate = 1;      // read and write, created when missing, kept when not
constexpr uint16_t kBosReadWrite = 2;   // an existing file, read and write
constexpr uint16_t kBosReplace = 3;     // read and write, created or emptied
constexpr uint16_t kBosTemporary = 66;  // a new file of a unique name in $TMPDIR

// Opens `path` in `mode` and sets *file. Returns 0, or 1 with an error (30040 when mode 0 or
// 2 finds no file). For kBosTemporary use the overload with a buffer.
[[nodiscard]] KyStatus bosFileOpen(const char* path, uint16_t mode, BosFile** file);
// The same; with kBosTemporary the new file's full path is written to `path` (size bytes),
// and a buffer too small for it fails with 30044 before anything is created.
[[nodiscard]] KyStatus bosFileOpen(char* path, size_t size, uint16_t mode, BosFile** file);
// Reads up to `size` bytes at the file's position; *done gets the count (0 at the end).
[[nodiscard]] KyStatus bosFileRead(BosFile* file, void* buffer, uint32_t size, uint32_t* done);
// Writes all `size` bytes at the file's position.
[[nodiscard]] KyStatus bosFileWrite(BosFile* file, const void* data, uint32_t size);
// Moves the file's position to byte `offset` from the start.
[[nodiscard]] KyStatus bosFileSeek(BosFile* file, uint64_t offset);
// Closes and frees the file (null is ignored); 1 when the system reports a failed close.
[[nodiscard]] KyStatus bosFileClose(BosFile* file);
[[nodiscard]] KyStatus bosFileDelete(const char* path);

// 1 when `path` names an existing file or directory, else 0.
int bosexist(const char* path);
// Appends "." and `extension` to the path in `path` (size bytes) when its last component has
// no extension. 1 with 30044 when the result does not fit (the path is left as it was).
[[nodiscard]] KyStatus bospath(char* path, size_t size, const char* extension);
// The absolute form of `path` (from the current directory, "." and ".." resolved by name,
// the file need not exist) into `out` (size bytes).
[[nodiscard]] KyStatus bosfpath(const char* path, char* out, size_t size);
// Splits `path` in place: `path` keeps the directory part (with its '/', "" when none),
// `name` gets the file name without extension and `extension` the extension without its
// period ("" when none). Either output may be null; a part too long for its buffer fails with
// 30044 and leaves `path` as it was.
[[nodiscard]] KyStatus bosParseName(char* path, char* name, size_t nameSize, char* extension,
                                    size_t extensionSize);
// The current directory, with a trailing '/'.
[[nodiscard]] KyStatus bosgtcwd(char* out, size_t size);
// Changes the current directory. Mode 1 (the drive: here a mount point), 2 (the directory) and
// 3 (both) all make `path` current; an empty path does nothing.
[[nodiscard]] KyStatus bosstcwd(const char* path, uint16_t mode);
// The current local date and time as "YYYY-MM-DD HH:MM:SS.ffffff" into `out` (at least 27
// bytes); returns its length, 0 when the buffer is too small.
size_t bosdate(char* out, size_t size);

// Listings, a name per call: the first call (with *cursor null) starts the listing, each call
// copies the next name into `name` (size bytes) and the call that finds no more names leaves
// `name` "" and frees *cursor. bosFindCancel frees an unfinished listing.
struct BosFind;
// Regular files matching the pattern (shell wildcards * ? [..] in the last component).
[[nodiscard]] KyStatus bosFindFiles(BosFind** cursor, const char* pattern, char* name, size_t size);
// The subdirectories of `directory`, without "." and "..".
[[nodiscard]] KyStatus bosGetDirectoryNames(BosFind** cursor, const char* directory, char* name,
                                            size_t size);
// The mount points of real file systems.
[[nodiscard]] KyStatus bosGetFileSystems(BosFind** cursor, char* name, size_t size);
void bosFindCancel(BosFind** cursor);

// Modules: NAME is the file libNAME.so (bosdllname forms that name). bosLoadLibrary returns
// the module or null and adds nothing (the caller reports); `flags` is not used.
size_t bosdllname(const char* module, char* out, size_t size);
void* bosLoadLibrary(const char* module, int flags);
void* bosGetProcAddress(void* module, const char* symbol);
void bosFreeLibrary(void* module);

// Nonzero when the user asked to stop long work (the host sets it with kySetAbort).
int bosabort();

#endif
