// FCP target discovery with array-specific information, and interconnect
// element discovery, behind one open adapter port.
#include "asset_disco.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "assets.h"
#include "defs.h"
#include "fcadisco.h"
#include "hba_asset_disco.h"
#include "inqtext.h"
#include "lun_disco.h"
#include "vector.h"

namespace {

constexpr HBA_UINT32 kSenseSize = 18;
constexpr HBA_STATUS kScsiCheckCondition = 9;

// ---------------------------------------------------------------------------
// SCSI helpers

// One INQUIRY through the FC-HBA library; `allocation` is the response
// buffer size passed, which is the allocation length of the command.
HBA_STATUS sendInquiry(HBA_HANDLE handle, HBA_WWN wwn, uint64_t lun, int evpd,
                       unsigned pageCode, unsigned char* buf, HBA_UINT32 allocation)
{
    unsigned char sense[kSenseSize] = {};
    return HBA_SendScsiInquiry(handle, wwn, u64ToHba(lun), static_cast<HBA_UINT8>(evpd),
                               pageCode, buf, allocation, sense, kSenseSize);
}

// At most two attempts; the first success ends them. Returns the status of
// the last attempt.
HBA_STATUS inquiryTwice(HBA_HANDLE handle, HBA_WWN wwn, uint64_t lun, int evpd,
                        unsigned pageCode, unsigned char* buf, HBA_UINT32 allocation)
{
    HBA_STATUS status = sendInquiry(handle, wwn, lun, evpd, pageCode, buf, allocation);
    if (status != HBA_STATUS_OK)
        status = sendInquiry(handle, wwn, lun, evpd, pageCode, buf, allocation);
    return status;
}

LunAsset* lunAt(TargetLunInfo* info, int i)
{
    return static_cast<LunAsset*>(vectorElementAt(info->luns, i));
}

int lunCount(TargetLunInfo* info)
{
    return static_cast<int>(vectorSize(info->luns));
}

// Copies a fixed-width INQUIRY text field when it holds printable
// characters only; otherwise the field is left empty.
void copyInquiryText(char* dst, size_t dstSize, const unsigned char* src, int width)
{
    dst[0] = '\0';
    if (!isValidInquiryText(src, width) || static_cast<size_t>(width) >= dstSize)
        return;
    memcpy(dst, src, static_cast<size_t>(width));
    dst[width] = '\0';
}

void formatIPv4(char* dst, size_t dstSize, const unsigned char* b)
{
    snprintf(dst, dstSize, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// ---------------------------------------------------------------------------
// Array-family handlers

// Searches the LUNs in order for a vital product data page that passes the
// page checks; at most two attempts per LUN, the buffer cleared before each.
// Returns 1 with the page in buf when found.
int findVpdPage(HBA_HANDLE handle, HBA_WWN wwn, TargetLunInfo* info, unsigned pageCode,
                HBA_UINT32 allocation, unsigned minPageLength, unsigned char* buf,
                size_t bufSize)
{
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        for (int attempt = 0; attempt < 2; attempt++) {
            memset(buf, 0, bufSize);
            HBA_STATUS status = sendInquiry(handle, wwn, lun->fcpLunId, 1, pageCode, buf, allocation);
            if (status == HBA_STATUS_OK && buf[1] == pageCode && buf[3] >= minPageLength)
                return 1;
        }
    }
    return 0;
}

void getSpecificInfo_Kestrel(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target,
                             TargetLunInfo* info)
{
    unsigned char page[20];
    target->deviceType = 0;

    // Address page: a 16-byte text from byte 4.
    if (findVpdPage(handle, wwn, info, 0xD1, 20, 16, page, sizeof page)) {
        if (fcad_isAscii(page + 4, 16)) {
            memcpy(target->ipAddress, page + 4, 16);
            target->ipAddress[16] = '\0';
        } else {
            target->ipAddress[0] = '\0';
        }
    }
    // System page: 8 bytes from byte 4, written as hexadecimal digits.
    if (findVpdPage(handle, wwn, info, 0xD0, 16, 12, page, sizeof page))
        fcad_bytesToString(page + 4, target->systemId, 8);
}

// RNID accept payload, general topology discovery format: bytes 24-39 the
// vendor-specific identification, 56-71 the IP address field (IPv4 in the
// last four bytes), 74-75 the topology discovery flags.
constexpr size_t kRnidSize = 76;
constexpr size_t kRnidVendorId = 24;
constexpr size_t kRnidVendorIdLen = 16;
constexpr size_t kRnidIPv4 = 68;
constexpr size_t kRnidFlags = 74;

void getSpecificInfo_Lark(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target,
                          TargetLunInfo* info, int fallback)
{
    unsigned char rnid[kRnidSize] = {};
    HBA_UINT32 size = kRnidSize;
    HBA_STATUS status = HBA_SendRNID(handle, wwn, PORT_WWN, rnid, &size);
    if (status == HBA_STATUS_OK && rnid[kRnidFlags] == 0x80 && rnid[kRnidFlags + 1] == 0x00) {
        formatIPv4(target->ipAddress, sizeof target->ipAddress, rnid + kRnidIPv4);
        fcad_bytesToString(rnid + kRnidVendorId, target->systemId, kRnidVendorIdLen);
        return;
    }
    if (fallback)
        getSpecificInfo_Kestrel(handle, wwn, target, info);
}

constexpr size_t kDevIdBufSize = 255;

// Walks the identification descriptors of a device identification page for
// the one carrying the management address (identifier length 0x14, first
// identifier byte 0x11; the IPv4 address in descriptor bytes 20-23). Reads
// only the `received` bytes of the page.
void findWrenAddress(const unsigned char* page, size_t received, FCPTargetAsset* target)
{
    size_t end = 4 + static_cast<size_t>(page[3]);
    if (end > received)
        end = received;
    size_t pos = 4;
    while (pos + 4 <= end) {
        size_t idLen = page[pos + 3];
        if (pos + 4 + idLen > end)
            break;
        if (idLen == 0x14 && page[pos + 4] == 0x11) {
            formatIPv4(target->ipAddress, sizeof target->ipAddress, page + pos + 20);
            return;
        }
        pos += idLen + 4;
    }
}

void getSpecificInfo_Wren(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target,
                          TargetLunInfo* info)
{
    unsigned char page[kDevIdBufSize] = {};
    HBA_STATUS status = HBA_STATUS_ERROR;
    LunAsset* last = nullptr;
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        last = lun;
        status = inquiryTwice(handle, wwn, lun->fcpLunId, 1, 0x83, page, 4);
    }
    if (last == nullptr || status != HBA_STATUS_OK)
        return;

    // The page length byte may ask for up to 259 bytes; the buffer holds 255.
    size_t allocation = static_cast<size_t>(page[3]) + 4;
    if (allocation > sizeof page)
        allocation = sizeof page;
    if (inquiryTwice(handle, wwn, last->fcpLunId, 1, 0x83, page,
                     static_cast<HBA_UINT32>(allocation)) == HBA_STATUS_OK)
        findWrenAddress(page, allocation, target);

    quillCopyText(target->systemId, sizeof target->systemId, target->nodeWWN);
}

void getSpecificInfo_Plum(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target,
                          TargetLunInfo* info)
{
    unsigned char data[44];
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        memset(data, 0, sizeof data);
        // Bytes 36-43 as text: at most 8 characters, ending early at a NUL;
        // the last LUN that answers decides.
        if (inquiryTwice(handle, wwn, lun->fcpLunId, 0, 0, data, sizeof data) == HBA_STATUS_OK)
            snprintf(target->systemId, sizeof target->systemId, "%8.8s",
                     reinterpret_cast<const char*>(data + 36));
    }
}

// ---------------------------------------------------------------------------
// Interconnect elements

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
constexpr size_t kNameRspSize = 272;  // GIELN, GIEIL

bool isAccept(const unsigned char* rsp)
{
    return fcad_ctResponseCode(rsp) == FCAD_CT_ACCEPT;
}

// Sends one per-element request; true when it was sent and accepted.
bool askElement(HBA_HANDLE handle, HBA_WWN port, const unsigned char* name, uint16_t code,
                unsigned char* rsp, size_t size)
{
    memset(rsp, 0, size);
    HBA_STATUS status = fcad_sendIEInfoRequest(handle, port, name, code,
                                               rsp, static_cast<HBA_UINT32>(size));
    return status == HBA_STATUS_OK && isAccept(rsp);
}

HBA_STATUS sendGIEL(HBA_HANDLE handle, HBA_WWN port, unsigned char* rsp, size_t size)
{
    unsigned char req[kCtHeader] = {};
    req[0] = 0x01;  // revision
    req[4] = 0xFA;  // management service
    req[5] = 0x01;  // fabric configuration server
    req[8] = kGIEL >> 8;
    req[9] = kGIEL & 0xFF;
    // Maximum response size in 4-byte words, less the header.
    uint16_t words = static_cast<uint16_t>(size / 4 - 4);
    req[10] = static_cast<unsigned char>(words >> 8);
    req[11] = static_cast<unsigned char>(words & 0xFF);
    memset(rsp, 0, size);
    return fcad_sendCTPassThru(handle, port, req, sizeof req, rsp, static_cast<HBA_UINT32>(size));
}

HBA_HANDLE getGDID(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name)
{
    unsigned char rsp[20];
    if (askElement(handle, port, name, kGDID, rsp, sizeof rsp))
        asset->domainId = rsp[kCtHeader + 1];
    return handle;
}

HBA_HANDLE getGMID(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name)
{
    unsigned char rsp[20];
    if (askElement(handle, port, name, kGMID, rsp, sizeof rsp)) {
        const unsigned char* p = rsp + kCtHeader;
        asset->mgmtId = p[1] * 65536u + p[2] * 256u + p[3];
    }
    return handle;
}

HBA_HANDLE getGFN(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name)
{
    unsigned char rsp[24];
    if (askElement(handle, port, name, kGFN, rsp, sizeof rsp))
        fcad_bytesToString(rsp + kCtHeader, asset->fabricName, 8);
    return handle;
}

HBA_HANDLE getGIELN(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name)
{
    unsigned char rsp[kNameRspSize];
    if (askElement(handle, port, name, kGIELN, rsp, sizeof rsp)) {
        const unsigned char* p = rsp + kCtHeader;
        size_t n = p[0];  // at most 255, and 1 + 255 payload bytes were received
        memset(asset->logicalName, 0, sizeof asset->logicalName);
        if (n > sizeof asset->logicalName - 1)
            n = sizeof asset->logicalName - 1;
        memcpy(asset->logicalName, p + 1, n);
    }
    return handle;
}

HBA_HANDLE getGMAL(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name)
{
    auto* rsp = static_cast<unsigned char*>(malloc(kGmalSize));
    if (rsp == nullptr)
        return handle;
    if (askElement(handle, port, name, kGMAL, rsp, kGmalSize))
        processGMALResponse(rsp + kCtHeader, kGmalSize - kCtHeader, asset);
    free(rsp);
    return handle;
}

HBA_HANDLE getGIEIL(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* name)
{
    unsigned char rsp[kNameRspSize];
    if (askElement(handle, port, name, kGIEIL, rsp, sizeof rsp))
        processGIEILResponse(rsp + kCtHeader, sizeof rsp - kCtHeader, asset);
    return handle;
}

HBA_HANDLE get_SwitchInfo(HBA_HANDLE handle, HBA_WWN port, IEAsset* asset, const unsigned char* entry)
{
    getGDID(handle, port, asset, entry);
    getGMID(handle, port, asset, entry);
    getGFN(handle, port, asset, entry);
    getGIELN(handle, port, asset, entry);
    getGMAL(handle, port, asset, entry);
    getGIEIL(handle, port, asset, entry);
    return handle;
}

AssetResults* get_IEInfo(AssetResults* results, HBA_HANDLE handle, HBA_WWN port,
                         const unsigned char* rsp, size_t size)
{
    if (!isAccept(rsp))
        return results;
    const unsigned char* payload = rsp + kCtHeader;
    size_t count = fcad_be32(payload);
    // Only entries that lie inside the response buffer are read.
    size_t room = (size - kCtHeader - 4) / kGielEntry;
    if (count > room)
        count = room;
    for (size_t i = 0; i < count; i++) {
        const unsigned char* entry = payload + 4 + i * kGielEntry;
        char wwn[17];
        fcad_bytesToString(entry, wwn, 8);
        if (fcad_findIEAsset(results, wwn) != nullptr)
            continue;
        IEAsset* asset = fcad_createIEAsset();
        if (asset == nullptr)
            continue;
        quillCopyText(asset->wwn, sizeof asset->wwn, wwn);
        asset->type = entry[11];
        get_SwitchInfo(handle, port, asset, entry);
        if (fcad_addIEAsset(results, asset) == nullptr)
            fcad_destroyIEAsset(asset);
    }
    return results;
}

// The string of a GIEIL list starting at `pos`: it runs to its NUL or to the
// end of the list. Copies it (cut to the field) and returns where the next
// string begins (just past the NUL, or the end of the list).
size_t takeListString(const unsigned char* list, size_t length, size_t pos, char* dst,
                      size_t dstSize)
{
    std::string_view rest(reinterpret_cast<const char*>(list) + pos, length - pos);
    size_t nul = rest.find('\0');
    std::string_view text = rest.substr(0, nul);
    size_t n = text.size() < dstSize - 1 ? text.size() : dstSize - 1;
    memcpy(dst, text.data(), n);
    dst[n] = '\0';
    return nul == std::string_view::npos ? length : pos + nul + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Payload parsers

void processGMALResponse(const unsigned char* payload, size_t length, IEAsset* asset)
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

void processGIEILResponse(const unsigned char* payload, size_t length, IEAsset* asset)
{
    if (payload == nullptr || asset == nullptr || length < 4)
        return;
    size_t listLength = payload[3];
    if (listLength > length - 4)
        listLength = length - 4;  // the list is read only as far as it was received
    if (listLength == 0)
        return;
    const unsigned char* list = payload + 4;
    char* fields[] = {asset->vendorName, asset->modelName, asset->releaseCode,
                      asset->vendorSpecificInfo};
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
// FCP targets

HBA_HANDLE fcad_getTargetSpecificInfo(HBA_HANDLE handle, FCPTargetAsset* target,
                                      TargetLunInfo* info)
{
    if (target == nullptr || info == nullptr || vectorSize(info->luns) == 0)
        return handle;
    HBA_WWN wwn;
    fcad_stringToWWN(target->portWWN, &wwn);

    // Product identifications are compared over all 16 characters, trailing
    // spaces included; only the PLUM- family is matched by prefix.
    const char* product = target->productId;
    if (strcmp(product, "KESTREL         ") == 0)
        getSpecificInfo_Kestrel(handle, wwn, target, info);
    else if (strcmp(product, "LARK            ") == 0)
        getSpecificInfo_Lark(handle, wwn, target, info, 1);
    else if (strcmp(product, "WREN 2200       ") == 0)
        getSpecificInfo_Wren(handle, wwn, target, info);
    else if (strncmp(product, "PLUM-", 5) == 0)
        getSpecificInfo_Plum(handle, wwn, target, info);
    else if (strcmp(product, "FINCH           ") == 0)
        getSpecificInfo_Lark(handle, wwn, target, info, 0);
    return handle;
}

FCPTargetAsset* fcad_discoverFcpTargetAsset(HBA_HANDLE handle, HBA_PORTATTRIBUTES* attributes)
{
    if (attributes == nullptr)
        return nullptr;
    TargetLunInfo* info = fcad_createTargetLunInfo();
    if (info == nullptr)
        return nullptr;
    fcad_wwnToString(attributes->PortWWN, info->targetPWWN);
    fcad_getLunList(handle, attributes->PortWWN, info);

    // Every LUN is asked. The last LUN that answers fills the record with
    // its data; a LUN that fails on its own does not take the target away.
    // When none answers but one ends in a check condition, the target is
    // recorded with its port attributes only; otherwise it is left out.
    unsigned char data[36];
    unsigned char answer[36] = {};
    bool answered = false;
    bool checkCondition = false;
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        memset(data, 0, sizeof data);
        const HBA_STATUS status = inquiryTwice(handle, attributes->PortWWN, lun->fcpLunId, 0, 0, data, sizeof data);
        if (status == HBA_STATUS_OK) {
            answered = true;
            memcpy(answer, data, sizeof answer);
        } else if (status == kScsiCheckCondition) {
            checkCondition = true;
        }
    }
    FCPTargetAsset* target = (answered || checkCondition) ? fcad_createFCPTargetAsset() : nullptr;
    if (target == nullptr) {
        fcad_destroyTargetLunInfo(info);
        return nullptr;
    }
    fcad_populateFCPTargetAsset(target, attributes);
    if (answered) {
        target->inquiryValid = 1;
        target->deviceType = answer[0] & 0x1F;
        copyInquiryText(target->vendorId, sizeof target->vendorId, answer + 8, 8);
        copyInquiryText(target->productId, sizeof target->productId, answer + 16, 16);
        copyInquiryText(target->productRevision, sizeof target->productRevision, answer + 32, 4);
        fcad_getTargetSpecificInfo(handle, target, info);
    }
    fcad_destroyTargetLunInfo(info);
    return target;
}

AssetResults* fcad_discoverFcpTargetAssets(AssetResults* results,
                                           AdapterConnectivity* connectivity, HBA_HANDLE handle,
                                           HBA_UINT32 portIndex, HBA_UINT32 numDiscoveredPorts)
{
    if (results == nullptr || connectivity == nullptr || handle == 0)
        return results;
    for (HBA_UINT32 i = 0; i < numDiscoveredPorts; i++) {
        HBA_PORTATTRIBUTES attributes;
        memset(&attributes, 0, sizeof attributes);
        if (HBA_GetDiscoveredPortAttributes(handle, portIndex, i, &attributes) != HBA_STATUS_OK)
            continue;
        char wwn[17];
        fcad_wwnToString(attributes.PortWWN, wwn);

        if (fcad_findFCPTargetAsset(results, wwn) == nullptr) {
            FCPTargetAsset* target = fcad_discoverFcpTargetAsset(handle, &attributes);
            if (target == nullptr)
                continue;
            if (fcad_addFCPTargetAsset(results, target) == nullptr) {
                fcad_destroyFCPTargetAsset(target);
                continue;
            }
        }
        char* copy = strdup(wwn);
        if (copy != nullptr && vectorAppend(connectivity->visibleTargets, copy) == nullptr)
            free(copy);
    }
    return results;
}

// ---------------------------------------------------------------------------
// Interconnect elements

HBA_HANDLE fcad_discoverIEInfo(HBA_HANDLE handle, HBA_WWN port, AssetResults* results)
{
    if (results == nullptr)
        return handle;
    auto* rsp = static_cast<unsigned char*>(malloc(kGielSize));
    if (rsp == nullptr)
        return handle;
    if (sendGIEL(handle, port, rsp, kGielSize) == HBA_STATUS_OK)
        get_IEInfo(results, handle, port, rsp, kGielSize);
    free(rsp);
    return handle;
}
