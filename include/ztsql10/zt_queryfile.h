/* ztsql10: saved query files. A query file is text in the ANSI code page with CR LF line ends:
 * a header line with the description, the statement, and the host's sections (page layout,
 * parameters, definition, user commands). The default extension is KYF. */
#ifndef ZTSQL10_ZT_QUERYFILE_H
#define ZTSQL10_ZT_QUERYFILE_H

#include "ztsql10/zt_base.h"

ZT_BEGIN_C

/* Reads the query file `path` (".KYF" is appended when its name has no extension). On success
 * *statement and *description are new texts, *parameters the block of declared parameters
 * (for each: a kind byte 1 to 9 and four zero-terminated texts; a 0 byte ends the block) or
 * null when the file declares none, all freed by the caller with sqlFreeText;
 * *parameterCount counts the items and *statementEnd is the length of the header and
 * statement text, to be handed back to sqlWriteQueryFile. On failure every output is null or
 * 0 and the reasons are in the calling thread's error list (4500 for a bad header). */
ZT_EXPORT KyStatus sqlReadQueryFile(const unsigned char* path, unsigned char** statement,
                                    unsigned char** description, unsigned char** parameters,
                                    uint16_t* parameterCount, uint32_t* statementEnd);

/* Writes `statement`, `description` and the parameter block `parameters` (null or empty: no
 * items) to `newPath` (".KYF" appended as above). When `oldPath` is not null, the host's page
 * layout, definition and user-commands sections of that file are carried over byte for byte.
 * The new file is written beside `newPath`, flushed to disk and renamed over it, so that an
 * existing file stays whole until the new one replaces it. Texts that could not be read back
 * (a parameter text holding "'," or a line end, a kind outside 1 to 9, a description with a
 * line end, a statement line that is a section header) are refused and nothing is written.
 * On success *statementEnd (may be null) holds the length written up to and including the
 * statement's ";" CR LF. */
ZT_EXPORT KyStatus sqlWriteQueryFile(const unsigned char* statement, const unsigned char* oldPath,
                                     uint32_t* statementEnd, const unsigned char* newPath,
                                     const unsigned char* description,
                                     const unsigned char* parameters);

ZT_END_C

#endif
