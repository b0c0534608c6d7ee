// Host discovery: the identity of the host operating system.
#ifndef QUILL_DISCO_HOST_DISCO_H
#define QUILL_DISCO_HOST_DISCO_H

#include <cstdint>

#include "assets.h"

// Fills `host` from uname and gethostid. Returns 0 on success, -1 when host
// is null or the system identity cannot be read.
int fcad_discoverHostInfo(HostAsset* host);

// Writes a host identifier as 8 lower-case hex digits with leading zeros
// into `text` (at least 9 bytes). Returns text.
char* fcad_formatHostIdentifier(uint32_t hostId, char* text);

#endif
