// WWN texts, attribute copies, adapter finding and CT requests.
#include "fcadisco.h"
#include "request_tally.h"

#include <cstring>

#include "hex.h"
#include "trace.h"
#include "text.h"

namespace {

// Searches the ports of one open adapter for the WWN. Returns the status of
// the adapter attribute read; *found tells whether a port matched, and then
// *portIndex and *portAttributes describe it.
HBA_STATUS findPortOnAdapter(HBA_HANDLE handle, HBA_WWN wwn, bool* found, HBA_UINT32* portIndex,
                             HBA_PORTATTRIBUTES* portAttributes)
{
    *found = false;
    HBA_ADAPTERATTRIBUTES adapterAttributes;
    memset(&adapterAttributes, 0, sizeof adapterAttributes);
    const HBA_STATUS status = HBA_GetAdapterAttributes(handle, &adapterAttributes);
    if (status != HBA_STATUS_OK)
        return status;
    for (HBA_UINT32 p = 0; p < adapterAttributes.NumberOfPorts; ++p) {
        // Cleared for each port so that nothing from the previous port remains in fields the
        // library leaves unset.
        memset(portAttributes, 0, sizeof *portAttributes);
        // An unreadable port is passed over and the remaining ports are still tried, whereas a
        // failed adapter read above ends the search.
        if (HBA_GetAdapterPortAttributes(handle, p, portAttributes) != HBA_STATUS_OK)
            continue;
        if (fcad_wwnEquals(portAttributes->PortWWN, wwn)) {
            *portIndex = p;
            *found = true;
            break;
        }
    }
    // OK means that the adapter was read, not that the port is there; the caller must look at
    // *found.
    return HBA_STATUS_OK;
}

} // namespace

// ---- WWN and byte texts ----------------------------------------------------

char* fcad_wwnToString(HBA_WWN wwn, char* text)
{
    return hexFromBytes(wwn.wwn, text, static_cast<int>(sizeof wwn.wwn));
}

void fcad_stringToWWN(const char* text, HBA_WWN* wwn)
{
    if (wwn != nullptr)
        hexToBytes(text, wwn->wwn, static_cast<int>(sizeof wwn->wwn));
}

int fcad_wwnEquals(HBA_WWN a, HBA_WWN b)
{
    return memcmp(a.wwn, b.wwn, sizeof a.wwn) == 0 ? 1 : 0;
}

// Tests just the high bit up to the first NUL or length, so control characters pass, and null or
// empty input counts as ASCII.
int fcad_isAscii(const void* bytes, int length)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    if (b == nullptr)
        return 1;
    for (int i = 0; i < length && b[i] != '\0'; ++i)
        if (b[i] & 0x80)
            return 0;
    return 1;
}

// ---- Attribute copies ------------------------------------------------------

AdapterAsset* fcad_populateAdapterAsset(AdapterAsset* asset, const HBA_ADAPTERATTRIBUTES* attrs)
{
    if (asset == nullptr || attrs == nullptr)
        return asset;
    fcad_wwnToString(attrs->NodeWWN, asset->nodeWWN);
    textCopyField(asset->manufacturer, attrs->Manufacturer);
    textCopyField(asset->serialNumber, attrs->SerialNumber);
    textCopyField(asset->model, attrs->Model);
    textCopyField(asset->modelDescription, attrs->ModelDescription);
    textCopyField(asset->hardwareVersion, attrs->HardwareVersion);
    textCopyField(asset->driverVersion, attrs->DriverVersion);
    textCopyField(asset->optionROMVersion, attrs->OptionROMVersion);
    textCopyField(asset->firmwareVersion, attrs->FirmwareVersion);
    asset->vendorSpecificID = attrs->VendorSpecificID;
    asset->numberOfPorts = attrs->NumberOfPorts;
    textCopyField(asset->driverName, attrs->DriverName);
    return asset;
}

PortAttributes* fcad_populatePortAttributes(PortAttributes* asset, const HBA_PORTATTRIBUTES* attrs)
{
    if (asset == nullptr || attrs == nullptr)
        return asset;
    fcad_wwnToString(attrs->PortWWN, asset->portWWN);
    fcad_wwnToString(attrs->NodeWWN, asset->nodeWWN);
    fcad_wwnToString(attrs->FabricName, asset->fabricName);
    textCopyField(asset->osDeviceName, attrs->OSDeviceName);
    asset->portFcID = attrs->PortFcId;
    asset->portType = attrs->PortType;
    asset->portState = attrs->PortState;
    asset->portSupportedSpeed = attrs->PortSupportedSpeed;
    asset->portSpeed = attrs->PortSpeed;
    asset->portMaxFrameSize = attrs->PortMaxFrameSize;
    return asset;
}

// ---- Opening the adapter holding a port ----------------------------------

HBA_STATUS fcad_openAdapterHoldingPort(HBA_WWN wwn, HBA_HANDLE* handle, HBA_UINT32* portIndex,
                                       HBA_PORTATTRIBUTES* portAttributes)
{
    HBA_HANDLE unusedHandle = 0;
    HBA_UINT32 unusedIndex = 0;
    HBA_PORTATTRIBUTES scratch;
    if (handle == nullptr)
        handle = &unusedHandle;
    if (portIndex == nullptr)
        portIndex = &unusedIndex;
    if (portAttributes == nullptr)
        portAttributes = &scratch;
    // A failed search leaves no handle behind that a caller could close twice.
    *handle = 0;

    const HBA_UINT32 count = HBA_GetNumberOfAdapters();
    for (HBA_UINT32 a = 0; a < count; ++a) {
        char name[256];
        memset(name, 0, sizeof name);
        HBA_STATUS status = HBA_GetAdapterName(a, name);
        // A failure to name, open or read an adapter ends the whole search, so adapters after it
        // are not tried.
        if (status != HBA_STATUS_OK)
            return status;
        name[sizeof name - 1] = '\0';

        const HBA_HANDLE opened = HBA_OpenAdapter(name);
        if (opened == 0)
            return HBA_STATUS_ERROR;
        // Closes the adapter on each way out of this pass unless released below, also when the
        // port is not on it and the loop moves to the next adapter.
        FcadAdapterCloser guard(opened);

        bool found = false;
        status = findPortOnAdapter(opened, wwn, &found, portIndex, portAttributes);
        if (status != HBA_STATUS_OK)
            return status; // the guard closes the adapter
        // release() takes the handle from the guard, so the adapter stays open and the caller now
        // has to close it.
        if (found) {
            *handle = guard.release();
            return HBA_STATUS_OK;
        }
    }
    // Also reached with no adapters at all; the code is the same as for a failed open, so callers
    // cannot tell the two apart.
    return HBA_STATUS_ERROR;
}

HBA_HANDLE fcad_openAdapterHoldingPortText(const char* portText, const char* failureFormat, HBA_WWN* port)
{
    HBA_WWN wwn;
    fcad_stringToWWN(portText, &wwn);
    // Stored before the search, so the caller gets the converted WWN even when no adapter holds
    // it.
    if (port != nullptr)
        *port = wwn;
    HBA_HANDLE handle = 0;
    if (fcad_openAdapterHoldingPort(wwn, &handle, nullptr, nullptr) != HBA_STATUS_OK) {
        QUILL_TRACE(TRACE_WARN, failureFormat, portText);
        return 0;
    }
    return handle;
}

// ---- CT requests -----------------------------------------------------------

unsigned char* fcad_buildCTHeader(unsigned char* request, uint16_t command, uint16_t maxResponseWords)
{
    if (request == nullptr)
        return request;
    // Bytes not set below stay 0; the buffer must hold at least FCAD_CT_HEADER_SIZE bytes.
    memset(request, 0, FCAD_CT_HEADER_SIZE);
    request[0] = FCAD_CT_REVISION;
    request[4] = FCAD_CT_GS_TYPE_MGMT;
    request[5] = FCAD_CT_GS_SUBTYPE_FCS;
    // Two-byte fields go high byte first whatever the host's byte order: command 0x0123 is stored
    // as 0x01, 0x23.
    request[8] = static_cast<unsigned char>(command >> 8);
    request[9] = static_cast<unsigned char>(command & 0xff);
    request[10] = static_cast<unsigned char>(maxResponseWords >> 8);
    request[11] = static_cast<unsigned char>(maxResponseWords & 0xff);
    return request;
}

unsigned char* fcad_buildNameRequest(unsigned char* request, uint16_t command, const void* name)
{
    if (request == nullptr)
        return request;
    fcad_buildCTHeader(request, command, 0);
    memset(request + FCAD_CT_HEADER_SIZE, 0, FCAD_CT_NAME_REQUEST_SIZE - FCAD_CT_HEADER_SIZE);
    // The name is 8 raw bytes, not hex text. With a null name the zeros written above stay in its
    // place.
    if (name != nullptr)
        memcpy(request + FCAD_CT_HEADER_SIZE, name, 8);
    return request;
}

HBA_STATUS fcad_sendCTPassThru(HBA_HANDLE handle, HBA_WWN port, void* request, HBA_UINT32 requestSize,
                               void* response, HBA_UINT32 responseSize)
{
    // The size the V2 call gives back is not passed on: callers read a
    // response by its CT header within their buffer's size, as with V1.
    HBA_UINT32 size = responseSize;
    HBA_STATUS status = HBA_SendCTPassThruV2(handle, port, request, requestSize, response, &size);
    if (status == HBA_STATUS_ERROR_NOT_SUPPORTED)
        status = HBA_SendCTPassThru(handle, request, requestSize, response, responseSize);
    fcad_tallyRequest(port, FCAD_REQUEST_CT, status);
    return status;
}

HBA_STATUS fcad_sendIEInfoRequest(HBA_HANDLE handle, HBA_WWN port, const void* name, uint16_t command,
                                  void* response, HBA_UINT32 responseSize)
{
    unsigned char request[FCAD_CT_NAME_REQUEST_SIZE];
    fcad_buildNameRequest(request, command, name);
    return fcad_sendCTPassThru(handle, port, request, sizeof request, response, responseSize);
}

HBA_STATUS fcad_sendPortInfoRequest(HBA_HANDLE handle, HBA_WWN port, const void* name, uint16_t command,
                                    void* response, HBA_UINT32 responseSize)
{
    // Both request kinds are a CT header followed by one name, so only the command differs.
    return fcad_sendIEInfoRequest(handle, port, name, command, response, responseSize);
}
