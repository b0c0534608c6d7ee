// The QUILL and HOST.ASSET writers.
#include "marshall.h"

#include "assets.h"
#include "outputStream.h"

int marshallQUILL(OutputStream* os, int level, AgentStatus* status)
{
    if (os == nullptr || status == nullptr)
        return -1;
    printIndented(os, level, "<QUILL\r\n");
    printTextAttr(os, level + 1, "InterfaceVersion", status->interfaceVersion);
    printTextAttr(os, level + 1, "ImplVersion", status->implVersion);
    printTextAttr(os, level + 1, "Status", status->status);
    printIndented(os, level, ">\r\n");
    marshallHostAsset(os, level + 1, status->host);
    printIndented(os, level, "</QUILL>\r\n");
    return 0;
}

int marshallHostAsset(OutputStream* os, int level, HostAsset* host)
{
    if (os == nullptr || host == nullptr)
        return -1;
    printIndented(os, level, "<HOST.ASSET\r\n");
    marshallHostAttributes(os, level + 1, host);
    printIndented(os, level, "/>\r\n");
    return 0;
}

int marshallHostAttributes(OutputStream* os, int level, HostAsset* host)
{
    if (os == nullptr || host == nullptr)
        return -1;
    printTextAttr(os, level, "OsName", host->osName);
    printTextAttr(os, level, "HostName", host->hostName);
    printTextAttr(os, level, "OsReleaseVersion", host->osReleaseVersion);
    printTextAttr(os, level, "OsVersion", host->osVersion);
    printTextAttr(os, level, "MachineType", host->machineType);
    printTextAttr(os, level, "UniqueIdentifier", host->uniqueIdentifier);
    return 0;
}
