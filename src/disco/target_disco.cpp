// FCP target discovery with array-specific information behind one open
// adapter port.
#include "target_disco.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "assets.h"
#include "fcadisco.h"
#include "hex.h"
#include "text.h"
#include "lun_disco.h"
#include "lun_disco_internal.h"
#include "request_tally.h"
#include "vector.h"

namespace {

constexpr HBA_STATUS kScsiCheckCondition = 9;

// ---------------------------------------------------------------------------
// SCSI helpers

// One INQUIRY through the FC-HBA library; `allocation` is the response
// buffer size passed, which is the allocation length of the command.
HBA_STATUS sendInquiry(HBA_HANDLE handle, HBA_WWN wwn, uint64_t lun, int evpd, unsigned pageCode,
                       unsigned char* buf, HBA_UINT32 allocation)
{
    unsigned char sense[FCAD_SENSE_SIZE] = {};
    const HBA_STATUS status =
        HBA_SendScsiInquiry(handle, wwn, fcad_u64ToHba(lun), static_cast<HBA_UINT8>(evpd), pageCode, buf,
                            allocation, sense, FCAD_SENSE_SIZE);
    fcad_tallyScsi(FCAD_REQUEST_INQUIRY, status);
    return status;
}

// The same, retried (fcad_retry) until it succeeds. Returns the status of
// the last attempt.
HBA_STATUS inquireWithRetry(HBA_HANDLE handle, HBA_WWN wwn, uint64_t lun, int evpd, unsigned pageCode,
                            unsigned char* buf, HBA_UINT32 allocation)
{
    HBA_STATUS status = HBA_STATUS_ERROR;
    fcad_retry([&] {
        status = sendInquiry(handle, wwn, lun, evpd, pageCode, buf, allocation);
        return status == HBA_STATUS_OK;
    });
    return status;
}

LunAsset* lunAt(TargetLunInfo* info, int i)
{
    return vectorAt<LunAsset>(info->luns, i);
}

int lunCount(TargetLunInfo* info)
{
    return static_cast<int>(vectorSize(info->luns));
}

// Copies a fixed-width INQUIRY text field under the text rule (text.h):
// a byte that is not printable ASCII costs that character, not the field.
void copyInquiryText(char* dst, size_t dstSize, const unsigned char* src, int width)
{
    textCleanInto(std::string_view(reinterpret_cast<const char*>(src), static_cast<size_t>(width)), dst,
                  dstSize);
}

void formatIPv4(char* dst, size_t dstSize, const unsigned char* b)
{
    snprintf(dst, dstSize, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// ---------------------------------------------------------------------------
// Array-family handlers

// Searches the LUNs in order for a vital product data page that passes the
// page checks; each LUN retried (fcad_retry), the buffer cleared before each
// attempt. Returns 1 with the page in buf when found.
int findVpdPage(HBA_HANDLE handle, HBA_WWN wwn, TargetLunInfo* info, unsigned pageCode, HBA_UINT32 allocation,
                unsigned minPageLength, unsigned char* buf, size_t bufSize)
{
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        const bool found = fcad_retry([&] {
            memset(buf, 0, bufSize);
            HBA_STATUS status = sendInquiry(handle, wwn, lun->fcpLunId, 1, pageCode, buf, allocation);
            return status == HBA_STATUS_OK && buf[1] == pageCode && buf[3] >= minPageLength;
        });
        if (found)
            return 1;
    }
    return 0;
}

void getKestrelInfo(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target, TargetLunInfo* info,
                    bool /*fallback*/)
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
        hexFromBytes(page + 4, target->systemId, 8);
}

// RNID accept payload, general topology discovery format: bytes 24-39 the
// vendor-specific identification, 56-71 the IP address field (IPv4 in the
// last four bytes), 74-75 the topology discovery flags.
constexpr size_t kRnidSize = 76;
constexpr size_t kRnidVendorId = 24;
constexpr size_t kRnidVendorIdLen = 16;
constexpr size_t kRnidIPv4 = 68;
constexpr size_t kRnidFlags = 74;

// With `fallback`, a target whose RNID gives nothing is asked for the
// vital product data pages of the KESTREL family instead.
void getLarkInfo(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target, TargetLunInfo* info, bool fallback)
{
    unsigned char rnid[kRnidSize] = {};
    HBA_UINT32 size = kRnidSize;
    HBA_STATUS status = HBA_SendRNID(handle, wwn, PORT_WWN, rnid, &size);
    if (status == HBA_STATUS_OK && rnid[kRnidFlags] == 0x80 && rnid[kRnidFlags + 1] == 0x00) {
        formatIPv4(target->ipAddress, sizeof target->ipAddress, rnid + kRnidIPv4);
        hexFromBytes(rnid + kRnidVendorId, target->systemId, kRnidVendorIdLen);
        return;
    }
    if (fallback)
        getKestrelInfo(handle, wwn, target, info, false);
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

void getWrenInfo(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target, TargetLunInfo* info,
                 bool /*fallback*/)
{
    unsigned char page[kDevIdBufSize] = {};
    HBA_STATUS status = HBA_STATUS_ERROR;
    LunAsset* last = nullptr;
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        last = lun;
        status = inquireWithRetry(handle, wwn, lun->fcpLunId, 1, 0x83, page, 4);
    }
    if (last == nullptr || status != HBA_STATUS_OK)
        return;

    // The page length byte may ask for up to 259 bytes; the buffer holds 255.
    size_t allocation = static_cast<size_t>(page[3]) + 4;
    if (allocation > sizeof page)
        allocation = sizeof page;
    if (inquireWithRetry(handle, wwn, last->fcpLunId, 1, 0x83, page, static_cast<HBA_UINT32>(allocation)) ==
        HBA_STATUS_OK)
        findWrenAddress(page, allocation, target);

    textCopy(target->systemId, sizeof target->systemId, target->attributes.nodeWWN);
}

void getPlumInfo(HBA_HANDLE handle, HBA_WWN wwn, FCPTargetAsset* target, TargetLunInfo* info,
                 bool /*fallback*/)
{
    unsigned char data[44];
    for (int i = 0; i < lunCount(info); i++) {
        LunAsset* lun = lunAt(info, i);
        if (lun == nullptr)
            continue;
        memset(data, 0, sizeof data);
        // Bytes 36-43 as text: at most 8 characters, ending early at a NUL;
        // the last LUN that answers decides.
        if (inquireWithRetry(handle, wwn, lun->fcpLunId, 0, 0, data, sizeof data) == HBA_STATUS_OK)
            snprintf(target->systemId, sizeof target->systemId, "%8.8s",
                     reinterpret_cast<const char*>(data + 36));
    }
}

// ---------------------------------------------------------------------------
// Array families

enum class Match { Whole, Prefix };

// One array family: the product identification that names it, how it is
// compared, the handler that asks for the array's information, and whether
// that handler falls back to another way when its own gives nothing.
struct ArrayFamily {
    const char* productId;
    Match match;
    void (*handler)(HBA_HANDLE, HBA_WWN, FCPTargetAsset*, TargetLunInfo*, bool fallback);
    bool fallback;
};

// Whole identifications are compared over all 16 characters, trailing spaces
// included. The first row that matches decides.
constexpr ArrayFamily kArrayFamilies[] = {
    {"KESTREL         ", Match::Whole, getKestrelInfo, false},
    {"LARK            ", Match::Whole, getLarkInfo, true},
    {"WREN 2200       ", Match::Whole, getWrenInfo, false},
    {"PLUM-", Match::Prefix, getPlumInfo, false},
    {"FINCH           ", Match::Whole, getLarkInfo, false},
};

const ArrayFamily* familyOf(const char* productId)
{
    for (const ArrayFamily& family : kArrayFamilies) {
        const bool matches = family.match == Match::Whole
                                 ? strcmp(productId, family.productId) == 0
                                 : strncmp(productId, family.productId, strlen(family.productId)) == 0;
        if (matches)
            return &family;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// FCP targets

int fcad_getTargetSpecificInfo(HBA_HANDLE handle, FCPTargetAsset* target, TargetLunInfo* info)
{
    if (target == nullptr || info == nullptr || vectorSize(info->luns) == 0)
        return 0;
    const ArrayFamily* family = familyOf(target->productId);
    if (family == nullptr)
        return 0;
    HBA_WWN wwn;
    fcad_stringToWWN(target->attributes.portWWN, &wwn);
    family->handler(handle, wwn, target, info, family->fallback);
    return 1;
}

FCPTargetAsset* fcad_discoverFcpTargetAsset(HBA_HANDLE handle, HBA_PORTATTRIBUTES* attributes)
{
    if (attributes == nullptr)
        return nullptr;
    TargetLunInfo* info = fca_createTargetLunInfo();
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
        const HBA_STATUS status =
            inquireWithRetry(handle, attributes->PortWWN, lun->fcpLunId, 0, 0, data, sizeof data);
        if (status == HBA_STATUS_OK) {
            answered = true;
            memcpy(answer, data, sizeof answer);
        } else if (status == kScsiCheckCondition) {
            checkCondition = true;
        }
    }
    FCPTargetAsset* target = (answered || checkCondition) ? fca_createFCPTargetAsset() : nullptr;
    if (target == nullptr) {
        fca_destroyTargetLunInfo(info);
        return nullptr;
    }
    fcad_populatePortAttributes(&target->attributes, attributes);
    if (answered) {
        target->inquiryValid = 1;
        target->deviceType = answer[0] & 0x1F;
        copyInquiryText(target->vendorId, sizeof target->vendorId, answer + 8, 8);
        copyInquiryText(target->productId, sizeof target->productId, answer + 16, 16);
        copyInquiryText(target->productRevision, sizeof target->productRevision, answer + 32, 4);
        fcad_getTargetSpecificInfo(handle, target, info);
    }
    fca_destroyTargetLunInfo(info);
    return target;
}

void fcad_discoverFcpTargetAssets(AssetResults* results, AdapterConnectivity* connectivity, HBA_HANDLE handle,
                                  HBA_UINT32 portIndex, HBA_UINT32 numDiscoveredPorts)
{
    if (results == nullptr || connectivity == nullptr || handle == 0)
        return;
    for (HBA_UINT32 i = 0; i < numDiscoveredPorts; i++) {
        HBA_PORTATTRIBUTES attributes;
        memset(&attributes, 0, sizeof attributes);
        if (HBA_GetDiscoveredPortAttributes(handle, portIndex, i, &attributes) != HBA_STATUS_OK)
            continue;
        char wwn[17];
        fcad_wwnToString(attributes.PortWWN, wwn);

        if (fca_findFCPTargetAsset(results, wwn) == nullptr) {
            FCPTargetAsset* target = fcad_discoverFcpTargetAsset(handle, &attributes);
            if (target == nullptr)
                continue;
            if (fca_addFCPTargetAsset(results, target) == nullptr) {
                fca_destroyFCPTargetAsset(target);
                continue;
            }
        }
        fca_addVisibleTarget(connectivity, wwn, attributes.PortState);
    }
}
