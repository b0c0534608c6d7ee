#include "ie_topology_disco.h"

PtrVector* fcad_discoverAllIETopology(PtrVector* specifiers, PtrVector* /*topologies*/)
{
    return specifiers;
}

HBA_HANDLE fcad_discoverIETopology(HBA_HANDLE handle, HBA_WWN /*ieWWN*/, PtrVector* /*topologies*/)
{
    return handle;
}
