// Internal to the frame: the compiled-in message catalogue.
#ifndef ZTSQL_FRAME_CATALOGUE_H
#define ZTSQL_FRAME_CATALOGUE_H

#include <cstdint>

// The text of catalogue number `number`, or null when the catalogue has none.
const char* catalogLookup(uint32_t number);

#endif
