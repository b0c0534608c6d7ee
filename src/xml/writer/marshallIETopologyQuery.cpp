// IE.TOPOLOGY.RESPONSE, IE.TOPOLOGY, IE.PORT and ATTACHED.PORT writers.
#include "marshallIETopologyQuery.h"

#include "assets.h"
#include "markup.h"
#include "outputStream.h"

int marshallIETopologyResponse(OutputStream* stream, int level, PtrVector* topologies)
{
    if (stream == nullptr || topologies == nullptr)
        return -1;
    printIndented(stream, level, "<IE.TOPOLOGY.RESPONSE>\r\n");
    const int size = static_cast<int>(vectorSize(topologies));
    for (int i = 0; i < size; ++i)
        marshallIETopology(stream, level + 1, static_cast<IETopology*>(vectorElementAt(topologies, i)));
    printIndented(stream, level, "</IE.TOPOLOGY.RESPONSE>\r\n");
    return 0;
}

int marshallIETopology(OutputStream* stream, int level, IETopology* topology)
{
    if (stream == nullptr || topology == nullptr)
        return -1;
    printTextAttrIn(stream, level, "<IE.TOPOLOGY %s=\"%s\">\r\n", "WWN", topology->wwn);
    marshallIEPorts(stream, level + 1, topology->ports);
    printIndented(stream, level, "</IE.TOPOLOGY>\r\n");
    return 0;
}

int marshallIEPorts(OutputStream* stream, int level, PtrVector* ports)
{
    if (stream == nullptr || ports == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(ports));
    for (int i = 0; i < size; ++i)
        marshallIEPort(stream, level, static_cast<IEPortAsset*>(vectorElementAt(ports, i)));
    return 0;
}

int marshallIEPort(OutputStream* stream, int level, IEPortAsset* port)
{
    if (stream == nullptr || port == nullptr)
        return -1;
    printIndented(stream, level, "<IE.PORT\r\n");
    printTextAttr(stream, level + 1, "WWN", port->wwn);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "ModuleType", port->moduleType);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "TxType", port->txType);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "Type", port->type);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "PhysicalPortNumber", port->physicalPortNumber);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "State", port->state);
    printIndented(stream, level, ">\r\n");
    marshallIEAttachedPorts(stream, level + 1, port->attachedPorts);
    printIndented(stream, level, "</IE.PORT>\r\n");
    return 0;
}

int marshallIEAttachedPorts(OutputStream* stream, int level, PtrVector* attachedPorts)
{
    if (stream == nullptr || attachedPorts == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(attachedPorts));
    for (int i = 0; i < size; ++i)
        marshallIEAttachedPort(stream, level,
                               static_cast<IEAttachedPortAsset*>(vectorElementAt(attachedPorts, i)));
    return 0;
}

int marshallIEAttachedPort(OutputStream* stream, int level, IEAttachedPortAsset* port)
{
    if (stream == nullptr || port == nullptr)
        return -1;
    printIndented(stream, level, "<ATTACHED.PORT\r\n");
    printTextAttr(stream, level + 1, "WWN", port->wwn);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "Type", port->type);
    printIndented(stream, level + 1, ATTR_FMT_UINT32, "Flags", port->flags);
    printIndented(stream, level, "/>\r\n");
    return 0;
}
