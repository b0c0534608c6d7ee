// Host discovery from the operating system's identity services.
#include "host_disco.h"

#include <cstdio>
#include <sys/utsname.h>
#include <unistd.h>

char* fcad_formatHostIdentifier(uint32_t hostId, char* text)
{
    if (text != nullptr)
        snprintf(text, 9, "%08x", static_cast<unsigned>(hostId));
    return text;
}

int fcad_discoverHostInfo(HostAsset* host)
{
    if (host == nullptr)
        return -1;
    struct utsname id;
    if (uname(&id) < 0)
        return -1;
    fcad_copyField(host->osName, id.sysname);
    fcad_copyField(host->hostName, id.nodename);
    fcad_copyField(host->osReleaseVersion, id.release);
    fcad_copyField(host->osVersion, id.version);
    fcad_copyField(host->machineType, id.machine);
    // gethostid gives a 32-bit identifier in a long; keep the low 32 bits.
    fcad_formatHostIdentifier(static_cast<uint32_t>(gethostid()), host->uniqueIdentifier);
    return 0;
}
