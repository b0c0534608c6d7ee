// Host discovery: the identity of the host operating system.
#ifndef QUILL_DISCO_HOST_DISCO_H
#define QUILL_DISCO_HOST_DISCO_H

#include <cstdint>

#include "assets.h"

// The host identifier as gethostid last gave it, with the host name it was
// taken under. gethostid may go through the name service (dozens of
// system calls, a DNS query where the name is not in /etc/hosts), so a
// long-lived caller takes it once and again only when the name changes.
struct HostIdCache {
    int valid;         // set once hostId holds an identifier
    uint32_t hostId;   // low 32 bits of gethostid
    char hostName[65]; // the node name it was taken under (uname's size)
};

// Fills `host` from uname and gethostid. Returns 0 on success, -1 when host
// is null or the system identity cannot be read.
int fcad_discoverHostInfo(HostAsset* host);
// The same, with the identifier from `cache` when it was taken under the
// current host name; otherwise gethostid is asked and the cache updated.
// A null cache behaves as fcad_discoverHostInfo.
int fcad_discoverHostInfoCached(HostAsset* host, HostIdCache* cache);
// Brings the cache up to date with the current host name (one uname; a
// gethostid only when the name changed or the cache is empty).
void fcad_refreshHostId(HostIdCache* cache);

// Writes a host identifier as 8 lower-case hex digits with leading zeros
// into `text` (at least 9 bytes). Returns text.
char* fcad_formatHostIdentifier(uint32_t hostId, char* text);

#endif
