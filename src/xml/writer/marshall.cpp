// The QUILL and HOST.ASSET writers.
#include "marshall.h"

#include "assets.h"
#include "outputStream.h"
#include "writer_internal.h"

namespace {

XMLW_ATTR_WRITER(agentAttrs, AgentStatus, XMLV_AGENT_ATTRS)
XMLW_ATTR_WRITER(hostAttrs, HostAsset, XMLV_HOST_ATTRS)

} // namespace

int xmlw_marshallQuill(OutputStream* os, int level, AgentStatus* status)
{
    if (os == nullptr || status == nullptr)
        return -1;
    {
        MarkupLines out(os);
        out.startTag(level, XMLV_EL_QUILL);
        agentAttrs(out, level + 1, status);
        out.line(level, ">\r\n");
    }
    xmlw_marshallHostAsset(os, level + 1, status->host);
    MarkupLines(os).endTag(level, XMLV_EL_QUILL);
    return 0;
}

int xmlw_marshallHostAsset(OutputStream* os, int level, HostAsset* host)
{
    if (os == nullptr || host == nullptr)
        return -1;
    MarkupLines out(os);
    out.startTag(level, XMLV_EL_HOST);
    hostAttrs(out, level + 1, host);
    out.line(level, "/>\r\n");
    return 0;
}

int xmlw_marshallHostAttributes(OutputStream* os, int level, HostAsset* host)
{
    if (os == nullptr || host == nullptr)
        return -1;
    MarkupLines out(os);
    hostAttrs(out, level, host);
    return 0;
}
