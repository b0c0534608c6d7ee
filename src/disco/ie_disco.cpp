// Interconnect element discovery through one open adapter port: GIEL, then
// six per-element requests to the fabric configuration server.
#include "ie_disco.h"
#include "ie_disco_internal.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "assets.h"
#include "text.h"
#include "fcadisco.h"
#include "hex.h"
#include "vector.h"

namespace {

constexpr size_t kCtHeader = FCAD_CT_HEADER_SIZE;

constexpr uint16_t kGIEL = 0x0101;
constexpr uint16_t kGDID = 0x0112;
constexpr uint16_t kGMID = 0x0113;
constexpr uint16_t kGFN = 0x0114;
constexpr uint16_t kGIELN = 0x0115;
constexpr uint16_t kGMAL = 0x0116;
constexpr uint16_t kGIEIL = 0x0117;

constexpr size_t kGielSize = 65520;
constexpr size_t kGielEntry = 12;
constexpr size_t kGmalSize = 65536;
constexpr size_t kGmalEntry = 256;
constexpr size_t kNameRspSize = 272; // GIELN, GIEIL

bool isAccept(const unsigned char* rsp)
{
    return fcad_ctResponseCode(rsp) == FCAD_CT_ACCEPT;
}

HBA_STATUS sendGIEL(HBA_HANDLE handle, HBA_WWN port, unsigned char* rsp, size_t size)
{
    unsigned char req[kCtHeader];
    // Maximum response size in 4-byte words, less the header.
    fcad_buildCTHeader(req, kGIEL, static_cast<uint16_t>(size / 4 - 4));
    memset(rsp, 0, size);
    return fcad_sendCTPassThru(handle, port, req, sizeof req, rsp, static_cast<HBA_UINT32>(size));
}

// Readers of the per-element accepts: `payload` just past the CT header,
// `length` payload bytes received.
void takeDomainId(const unsigned char* payload, size_t, IEAsset* asset)
{
    asset->domainId = payload[1];
}

void takeMgmtId(const unsigned char* payload, size_t, IEAsset* asset)
{
    asset->mgmtId = payload[1] * 65536u + payload[2] * 256u + payload[3];
}

void takeFabricName(const unsigned char* payload, size_t, IEAsset* asset)
{
    hexFromBytes(payload, asset->fabricName, 8);
}

void takeLogicalName(const unsigned char* payload, size_t, IEAsset* asset)
{
    size_t n = payload[0]; // at most 255, and 1 + 255 payload bytes were received
    memset(asset->logicalName, 0, sizeof asset->logicalName);
    if (n > sizeof asset->logicalName - 1)
        n = sizeof asset->logicalName - 1;
    memcpy(asset->logicalName, payload + 1, n);
}

// One per-element request: its command, the response size asked for, and
// the reader of its accept.
struct ElementRequest {
    uint16_t command;
    size_t responseSize;
    void (*take)(const unsigned char* payload, size_t length, IEAsset* asset);
};

// Sent in this order for every new element.
constexpr ElementRequest kElementRequests[] = {
    {kGDID, 20, takeDomainId},
    {kGMID, 20, takeMgmtId},
    {kGFN, 24, takeFabricName},
    {kGIELN, kNameRspSize, takeLogicalName},
    {kGMAL, kGmalSize, fcad_processGMALResponse},
    {kGIEIL, kNameRspSize, fcad_processGIEILResponse},
};

constexpr size_t largestElementResponse()
{
    size_t most = 0;
    for (const ElementRequest& r : kElementRequests)
        most = r.responseSize > most ? r.responseSize : most;
    return most;
}

// Sends the per-element requests about the element named by the 8 bytes
// at `name`; each accepted answer fills its fields. `rsp` holds the largest
// response.
void askElement(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name,
                unsigned char* rsp)
{
    for (const ElementRequest& r : kElementRequests) {
        memset(rsp, 0, r.responseSize);
        const HBA_STATUS status = fcad_sendIEInfoRequest(handle, port, name, r.command, rsp,
                                                         static_cast<HBA_UINT32>(r.responseSize));
        if (status == HBA_STATUS_OK && isAccept(rsp))
            r.take(rsp + kCtHeader, r.responseSize - kCtHeader, asset);
    }
}

// Records every element of an accepted GIEL response not yet in the results.
void takeElements(AssetResults* results, HBA_HANDLE handle, HBA_WWN port, const unsigned char* gielRsp,
                  size_t size)
{
    if (!isAccept(gielRsp))
        return;
    // Short of memory for the answers, the elements are still recorded.
    auto* rsp = static_cast<unsigned char*>(malloc(largestElementResponse()));
    const unsigned char* payload = gielRsp + kCtHeader;
    size_t count = fcad_be32(payload);
    // Only entries that lie inside the response buffer are read.
    size_t room = (size - kCtHeader - 4) / kGielEntry;
    if (count > room)
        count = room;
    for (size_t i = 0; i < count; i++) {
        const unsigned char* entry = payload + 4 + i * kGielEntry;
        char wwn[FCA_WWN_TEXT_SIZE];
        hexFromBytes(entry, wwn, 8);
        if (fca_findIEAsset(results, wwn) != nullptr)
            continue;
        IEAsset* asset = fca_createIEAsset();
        if (asset == nullptr)
            continue;
        textCopy(asset->wwn, sizeof asset->wwn, wwn);
        asset->type = entry[11];
        if (rsp != nullptr)
            askElement(handle, port, asset, entry, rsp);
        if (fca_addIEAsset(results, asset) == nullptr)
            fca_destroyIEAsset(asset);
    }
    free(rsp);
}

// The string of a GIEIL list starting at `pos`: it runs to its NUL or to the
// end of the list. Copies it (cut to the field) and returns where the next
// string begins (just past the NUL, or the end of the list).
size_t takeListString(const unsigned char* list, size_t length, size_t pos, char* dst, size_t dstSize)
{
    std::string_view rest(reinterpret_cast<const char*>(list) + pos, length - pos);
    size_t nul = rest.find('\0');
    std::string_view text = rest.substr(0, nul);
    size_t n = text.size() < dstSize - 1 ? text.size() : dstSize - 1;
    memcpy(dst, text.data(), n);
    dst[n] = '\0';
    return nul == std::string_view::npos ? length : pos + nul + 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Payload parsers

void fcad_processGMALResponse(const unsigned char* payload, size_t length, IEAsset* asset)
{
    if (payload == nullptr || asset == nullptr || length < 4)
        return;
    size_t count = fcad_be32(payload);
    size_t room = (length - 4) / kGmalEntry;
    if (count > room)
        count = room;
    for (size_t i = 0; i < count; i++) {
        auto* text = static_cast<char*>(malloc(kGmalEntry));
        if (text == nullptr)
            continue;
        memcpy(text, payload + 4 + i * kGmalEntry, kGmalEntry);
        text[kGmalEntry - 1] = '\0';
        if (vectorAppend(asset->mgmtAddresses, text) == nullptr)
            free(text);
    }
}

void fcad_processGIEILResponse(const unsigned char* payload, size_t length, IEAsset* asset)
{
    if (payload == nullptr || asset == nullptr || length < 4)
        return;
    size_t listLength = payload[3];
    if (listLength > length - 4)
        listLength = length - 4; // the list is read only as far as it was received
    if (listLength == 0)
        return;
    const unsigned char* list = payload + 4;
    char* fields[] = {asset->vendorName, asset->modelName, asset->releaseCode, asset->vendorSpecificInfo};
    constexpr size_t fieldSize = sizeof asset->vendorName;
    static_assert(sizeof asset->modelName == fieldSize && sizeof asset->releaseCode == fieldSize &&
                  sizeof asset->vendorSpecificInfo == fieldSize);
    size_t pos = 0;
    for (char* field : fields) {
        if (pos >= listLength)
            break;
        pos = takeListString(list, listLength, pos, field, fieldSize);
    }
}

// ---------------------------------------------------------------------------
// Interconnect elements

void fcad_discoverIEInfo(HBA_HANDLE handle, HBA_WWN port, AssetResults* results)
{
    if (results == nullptr)
        return;
    auto* rsp = static_cast<unsigned char*>(malloc(kGielSize));
    if (rsp == nullptr)
        return;
    if (sendGIEL(handle, port, rsp, kGielSize) == HBA_STATUS_OK)
        takeElements(results, handle, port, rsp, kGielSize);
    free(rsp);
}
