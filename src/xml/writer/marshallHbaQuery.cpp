// ADAPTER.ASSET and PORT.ASSET writers.
#include "marshallHbaQuery.h"

#include "assets.h"
#include "outputStream.h"
#include "writer_internal.h"

namespace {

XMLW_ATTR_WRITER(adapterAttrs, AdapterAsset, XMLV_ADAPTER_ATTRS)

// The link counters read, in FCA_PORT_LINK_COUNTERS order.
void counterLines(MarkupLines& out, int level, const PortAsset* port)
{
#define XMLW_COUNTER_LINE(field, name)                                                                       \
    if (port->field != FCA_COUNTER_UNAVAILABLE)                                                              \
        out.decAttr(level, #name, port->field);
    FCA_PORT_LINK_COUNTERS(XMLW_COUNTER_LINE)
#undef XMLW_COUNTER_LINE
}

} // namespace

int xmlw_marshallAdapterAssets(OutputStream* os, int level, PtrVector* adapters)
{
    return xmlw_marshallEach(os, level, adapters, xmlw_marshallAdapterAsset);
}

int xmlw_marshallAdapterAsset(OutputStream* os, int level, AdapterAsset* adapter)
{
    if (os == nullptr || adapter == nullptr)
        return -1;
    {
        MarkupLines out(os);
        out.startTag(level, XMLV_EL_ADAPTER);
        adapterAttrs(out, level + 1, adapter);
        out.line(level, ">\r\n");
    }
    xmlw_marshallAdapterPorts(os, level + 1, adapter->ports);
    MarkupLines(os).endTag(level, XMLV_EL_ADAPTER);
    return 0;
}

int xmlw_marshallAdapterAttributes(OutputStream* os, int level, AdapterAsset* adapter)
{
    if (os == nullptr || adapter == nullptr)
        return -1;
    MarkupLines out(os);
    adapterAttrs(out, level, adapter);
    return 0;
}

int xmlw_marshallAdapterPorts(OutputStream* os, int level, PtrVector* ports)
{
    return xmlw_marshallEach(os, level, ports, xmlw_marshallAdapterPort);
}

int xmlw_marshallAdapterPort(OutputStream* os, int level, PortAsset* port)
{
    if (os == nullptr || port == nullptr)
        return -1;
    MarkupLines out(os);
    out.startTag(level, XMLV_EL_PORT);
    xmlw_portAttrLines(out, level + 1, &port->attributes);
    counterLines(out, level + 1, port);
    out.line(level, ">\r\n");
    out.endTag(level, XMLV_EL_PORT);
    return 0;
}

int xmlw_marshallPortAttributes(OutputStream* os, int level, const PortAttributes* port)
{
    if (os == nullptr || port == nullptr)
        return -1;
    MarkupLines out(os);
    xmlw_portAttrLines(out, level, port);
    return 0;
}
