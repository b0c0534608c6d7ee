// ADAPTER.ASSET and PORT.ASSET writers.
#include "marshallHbaQuery.h"

#include "assets.h"
#include "marshall.h"
#include "outputStream.h"

namespace {

void printCounter(OutputStream* os, int level, const char* name, uint64_t value)
{
    if (value != FCA_COUNTER_UNAVAILABLE)
        printIndented(os, level, ATTR_FMT_UINT64, name, static_cast<unsigned long long>(value));
}

} // namespace

// Adds no enclosing element of its own, so an empty list writes nothing and returns 0. A null
// entry is refused by marshallAdapterAsset and skipped, because its result is not looked at.
int marshallAdapterAssets(OutputStream* os, int level, PtrVector* adapters)
{
    if (os == nullptr || adapters == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(adapters));
    for (int i = 0; i < size; ++i)
        marshallAdapterAsset(os, level, static_cast<AdapterAsset*>(vectorElementAt(adapters, i)));
    return 0;
}

// Order matters: the attribute lines belong inside the open start tag, the ports after the line
// that ends it. A null port list makes marshallAdapterPorts return -1 without output, which is
// ignored, so the adapter is still written as a complete element without children.
int marshallAdapterAsset(OutputStream* os, int level, AdapterAsset* adapter)
{
    if (os == nullptr || adapter == nullptr)
        return -1;
    printIndented(os, level, "<ADAPTER.ASSET\r\n");
    marshallAdapterAttributes(os, level + 1, adapter);
    printIndented(os, level, ">\r\n");
    marshallAdapterPorts(os, level + 1, adapter->ports);
    printIndented(os, level, "</ADAPTER.ASSET>\r\n");
    return 0;
}

// Writes attribute lines only; the caller has to have opened the start tag and has to end it
// afterwards. A null text gives an empty attribute, so all lines are present for each adapter.
int marshallAdapterAttributes(OutputStream* os, int level, AdapterAsset* adapter)
{
    if (os == nullptr || adapter == nullptr)
        return -1;
    printTextAttr(os, level, "NodeWWN", adapter->nodeWWN);
    printTextAttr(os, level, "Manufacturer", adapter->manufacturer);
    printTextAttr(os, level, "SerialNumber", adapter->serialNumber);
    printTextAttr(os, level, "Model", adapter->model);
    printTextAttr(os, level, "ModelDescription", adapter->modelDescription);
    printTextAttr(os, level, "HardwareVersion", adapter->hardwareVersion);
    printTextAttr(os, level, "DriverVersion", adapter->driverVersion);
    printTextAttr(os, level, "OptionROMVersion", adapter->optionROMVersion);
    printIndented(os, level, ATTR_FMT_UINT32, "VendorSpecificID", adapter->vendorSpecificID);
    // Taken from the adapter's own field, not counted from its port list, so it can differ from
    // the number of PORT.ASSET elements that follow.
    printIndented(os, level, ATTR_FMT_UINT32, "NumberOfPorts", adapter->numberOfPorts);
    printTextAttr(os, level, "DriverName", adapter->driverName);
    return 0;
}

int marshallAdapterPorts(OutputStream* os, int level, PtrVector* ports)
{
    if (os == nullptr || ports == nullptr)
        return -1;
    const int size = static_cast<int>(vectorSize(ports));
    for (int i = 0; i < size; ++i)
        marshallAdapterPort(os, level, static_cast<PortAsset*>(vectorElementAt(ports, i)));
    return 0;
}

// The port attributes come first, then those counters that are available; the number of lines
// therefore varies from port to port. The element has no children but is closed with a separate
// end tag, not with "/>".
int marshallAdapterPort(OutputStream* os, int level, PortAsset* port)
{
    if (os == nullptr || port == nullptr)
        return -1;
    const int a = level + 1;
    printIndented(os, level, "<PORT.ASSET\r\n");
    marshallPortAttributes(os, a, &port->attributes);
    printCounter(os, a, "LinkFailureCount", port->linkFailureCount);
    printCounter(os, a, "LossOfSyncCount", port->lossOfSyncCount);
    printCounter(os, a, "LossOfSignalCount", port->lossOfSignalCount);
    printCounter(os, a, "PrimitiveSeqProtocolErrCount", port->primitiveSeqProtocolErrCount);
    printCounter(os, a, "InvalidTxWordCount", port->invalidTxWordCount);
    printCounter(os, a, "InvalidCRCCount", port->invalidCRCCount);
    printIndented(os, level, ">\r\n");
    printIndented(os, level, "</PORT.ASSET>\r\n");
    return 0;
}

// Like marshallAdapterAttributes, this needs a start tag the caller has already opened. Type,
// state and speed values are written as the plain decimal numbers stored in the record, without
// translation into names.
int marshallPortAttributes(OutputStream* os, int level, const PortAttributes* port)
{
    if (os == nullptr || port == nullptr)
        return -1;
    printTextAttr(os, level, "PortWWN", port->portWWN);
    printTextAttr(os, level, "NodeWWN", port->nodeWWN);
    printIndented(os, level, ATTR_FMT_UINT32, "PortFcID", port->portFcID);
    printIndented(os, level, ATTR_FMT_UINT32, "PortType", port->portType);
    printIndented(os, level, ATTR_FMT_UINT32, "PortState", port->portState);
    printTextAttr(os, level, "OSDeviceName", port->osDeviceName);
    printIndented(os, level, ATTR_FMT_UINT32, "PortSupportedSpeed", port->portSupportedSpeed);
    printIndented(os, level, ATTR_FMT_UINT32, "PortSpeed", port->portSpeed);
    printIndented(os, level, ATTR_FMT_UINT32, "PortMaxFrameSize", port->portMaxFrameSize);
    printTextAttr(os, level, "FabricName", port->fabricName);
    return 0;
}
