// Writers of the existence response: the QUILL element and HOST.ASSET.
// Each returns 0, or -1 (writing nothing) for a null stream or record.
#ifndef QUILL_XML_MARSHALL_H
#define QUILL_XML_MARSHALL_H

#include "markup.h"

struct OutputStream;
struct HostAsset;

// What the existence query reports. The three texts are borrowed from the
// agent's QueryAgent record, the host record from the caller.
struct AgentStatus {
    const char* interfaceVersion; // InterfaceVersion
    const char* implVersion;      // ImplVersion
    const char* status;           // Status
    HostAsset* host;              // HOST.ASSET
};

// The QUILL element: the three status attributes and the HOST.ASSET child.
int xmlw_marshallQuill(OutputStream* os, int level, AgentStatus* status);

// The HOST.ASSET element (attributes only, closed with "/>").
int xmlw_marshallHostAsset(OutputStream* os, int level, HostAsset* host);

// The six host attribute lines, in the order OsName, HostName,
// OsReleaseVersion, OsVersion, MachineType, UniqueIdentifier.
int xmlw_marshallHostAttributes(OutputStream* os, int level, HostAsset* host);

#endif
