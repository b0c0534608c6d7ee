// IE.TOPOLOGY.RESPONSE, IE.TOPOLOGY, IE.PORT and ATTACHED.PORT writers.
#include "marshallIETopologyQuery.h"

#include "assets.h"
#include "outputStream.h"
#include "writer_internal.h"

namespace {

XMLW_ATTR_WRITER(iePortAttrs, IEPortAsset, XMLV_IE_PORT_ATTRS)
XMLW_ATTR_WRITER(attachedAttrs, IEAttachedPortAsset, XMLV_ATTACHED_PORT_ATTRS)

XMLW_TAG_ATTR_WRITER(topologyTag, IETopology, XMLV_EL_TOPOLOGY, XMLV_TOPOLOGY_ATTRS, ">\r\n")

} // namespace

int xmlw_marshallIETopologyResponse(OutputStream* stream, int level, PtrVector* topologies)
{
    if (stream == nullptr || topologies == nullptr)
        return -1;
    MarkupLines(stream).openTag(level, XMLV_EL_TOPOLOGY_RESPONSE);
    const int size = static_cast<int>(vectorSize(topologies));
    for (int i = 0; i < size; ++i)
        xmlw_marshallIETopology(stream, level + 1, static_cast<IETopology*>(vectorElementAt(topologies, i)));
    MarkupLines(stream).endTag(level, XMLV_EL_TOPOLOGY_RESPONSE);
    return 0;
}

int xmlw_marshallIETopology(OutputStream* stream, int level, IETopology* topology)
{
    if (stream == nullptr || topology == nullptr)
        return -1;
    {
        MarkupLines out(stream);
        topologyTag(out, level, topology);
    }
    xmlw_marshallIEPorts(stream, level + 1, topology->ports);
    MarkupLines(stream).endTag(level, XMLV_EL_TOPOLOGY);
    return 0;
}

int xmlw_marshallIEPorts(OutputStream* stream, int level, PtrVector* ports)
{
    return xmlw_marshallEach(stream, level, ports, xmlw_marshallIEPort);
}

int xmlw_marshallIEPort(OutputStream* stream, int level, IEPortAsset* port)
{
    if (stream == nullptr || port == nullptr)
        return -1;
    MarkupLines out(stream);
    out.startTag(level, XMLV_EL_IE_PORT);
    iePortAttrs(out, level + 1, port);
    out.line(level, ">\r\n");
    out.flush();
    xmlw_marshallIEAttachedPorts(stream, level + 1, port->attachedPorts);
    out.endTag(level, XMLV_EL_IE_PORT);
    return 0;
}

int xmlw_marshallIEAttachedPorts(OutputStream* stream, int level, PtrVector* attachedPorts)
{
    return xmlw_marshallEach(stream, level, attachedPorts, xmlw_marshallIEAttachedPort);
}

int xmlw_marshallIEAttachedPort(OutputStream* stream, int level, IEAttachedPortAsset* port)
{
    if (stream == nullptr || port == nullptr)
        return -1;
    MarkupLines out(stream);
    out.startTag(level, XMLV_EL_ATTACHED_PORT);
    attachedAttrs(out, level + 1, port);
    out.line(level, "/>\r\n");
    return 0;
}
