// Host discovery from the operating system's identity services.
#include "host_disco.h"
#include "text.h"

#include <cstdio>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

char* fcad_formatHostIdentifier(uint32_t hostId, char* text)
{
    if (text != nullptr)
        snprintf(text, 9, "%08x", static_cast<unsigned>(hostId));
    return text;
}

namespace {

static_assert(sizeof(HostIdCache::hostName) >= sizeof(utsname::nodename), "a node name fits the cache");

// The identifier for the node name, from the cache when it matches.
uint32_t hostIdFor(const char* nodeName, HostIdCache* cache)
{
    if (cache != nullptr && cache->valid && strcmp(cache->hostName, nodeName) == 0)
        return cache->hostId;
    // gethostid gives a 32-bit identifier in a long; keep the low 32 bits.
    uint32_t id = static_cast<uint32_t>(gethostid());
    if (cache != nullptr) {
        snprintf(cache->hostName, sizeof cache->hostName, "%s", nodeName);
        cache->hostId = id;
        cache->valid = 1;
    }
    return id;
}

} // namespace

void fcad_refreshHostId(HostIdCache* cache)
{
    struct utsname id;
    if (cache != nullptr && uname(&id) == 0)
        hostIdFor(id.nodename, cache);
}

int fcad_discoverHostInfo(HostAsset* host)
{
    return fcad_discoverHostInfoCached(host, nullptr);
}

int fcad_discoverHostInfoCached(HostAsset* host, HostIdCache* cache)
{
    if (host == nullptr)
        return -1;
    struct utsname id;
    if (uname(&id) < 0)
        return -1;
    textCopyField(host->osName, id.sysname);
    textCopyField(host->hostName, id.nodename);
    textCopyField(host->osReleaseVersion, id.release);
    textCopyField(host->osVersion, id.version);
    textCopyField(host->machineType, id.machine);
    fcad_formatHostIdentifier(hostIdFor(id.nodename, cache), host->uniqueIdentifier);
    return 0;
}
