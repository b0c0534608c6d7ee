// LUN discovery: REPORT LUNS for the LUN list, the Device Identification
// page for each LUN's identifier and device type, READ CAPACITY (10) for the
// size of direct-access devices, and READ CAPACITY (16) through the V2 call
// for those too large for it.
#include "lun_disco.h"
#include "lun_disco_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assets.h"
#include "text.h"
#include "devid_internal.h"
#include "fcadisco.h"
#include "request_tally.h"
#include "trace.h"

namespace {

constexpr HBA_UINT32 kProbeSize = 16;
constexpr int kLunListHeaderSize = 8;
constexpr int kLunEntrySize = 8;
// Most LUNs read from one target. The list length comes from the device; a
// broken or hostile one could otherwise make this root process allocate
// gigabytes. Real targets stay far below it.
constexpr uint32_t kMaxLunsPerTarget = 65536;
constexpr int kDevIdBufferSize = 255;
constexpr int kDevIdHeaderSize = 4;
constexpr HBA_UINT8 kDevIdPageCode = 0x83;
constexpr HBA_UINT32 kCapacitySize = 8;
// READ CAPACITY (16) parameter data: 8-byte last block address, 4-byte block
// length, then fields not used here.
constexpr HBA_UINT32 kCapacity16Size = 32;
constexpr HBA_UINT32 kCapacity16Used = 12;
// The (10) answer of a LUN with more blocks than it can count.
constexpr uint32_t kCapacitySaturated = 0xFFFFFFFFu;
constexpr unsigned kSenseKeyIllegalRequest = 0x05;
constexpr char kOpenFailure[] = "lun_disco: could not open adapter with PWWN \"%s\"\n";

// INQUIRY of the Device Identification page, at most two attempts.
bool inquireDeviceId(HBA_HANDLE handle, HBA_WWN target, uint64_t lun, unsigned char* buffer,
                     HBA_UINT32 length)
{
    unsigned char sense[FCAD_SENSE_SIZE];
    return fcad_retry([&] {
        memset(sense, 0, sizeof sense);
        const HBA_STATUS status = HBA_SendScsiInquiry(handle, target, fcad_u64ToHba(lun), 1, kDevIdPageCode,
                                                      buffer, length, sense, FCAD_SENSE_SIZE);
        fcad_tallyScsi(FCAD_REQUEST_INQUIRY, status);
        return status == HBA_STATUS_OK;
    });
}

void appendLun(TargetLunInfo* info, uint64_t fcpLunId)
{
    LunAsset* lun = fca_createLunAsset();
    if (lun == nullptr)
        return;
    lun->fcpLunId = fcpLunId;
    if (vectorAppend(info->luns, lun) == nullptr)
        fca_destroyLunAsset(lun);
}

// Reads the Device Identification page of the LUN and fills its LUID.
// `*directAccess` is cleared, then set to 1 when the page names a
// direct-access block device (peripheral device type 0).
void readLunId(HBA_HANDLE handle, HBA_WWN targetPWWN, LunAsset* lun, int* directAccess)
{
    if (directAccess != nullptr)
        *directAccess = 0;
    if (lun == nullptr)
        return;

    unsigned char page[kDevIdBufferSize] = {};
    if (!inquireDeviceId(handle, targetPWWN, lun->fcpLunId, page, kDevIdHeaderSize))
        return;
    // Page length from byte 3 plus the header, but never more than the
    // buffer holds (a length byte above 251 would ask for up to 259).
    int length = page[3] + kDevIdHeaderSize;
    if (length > kDevIdBufferSize)
        length = kDevIdBufferSize;
    if (!inquireDeviceId(handle, targetPWWN, lun->fcpLunId, page, static_cast<HBA_UINT32>(length)))
        return;

    fcad_getDevid(page, length, lun);
    if ((page[0] & 0x1F) == 0 && directAccess != nullptr)
        *directAccess = 1;
}

// READ CAPACITY (10): fills numBlocks (the last block's address, unchanged),
// blockSize and capacityValid. Nothing is recorded on failure. An answer of
// FFFFFFFFh blocks is asked once more through HBA_ScsiReadCapacityV2 on
// `adapterPort` with a 32-byte buffer; when the library answers at least 12
// bytes (READ CAPACITY (16)), its 8-byte last block address and block
// length replace the first answer, else the bound FFFFFFFFh stays.
void readLunCapacity(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN targetPWWN, LunAsset* lun)
{
    if (lun == nullptr)
        return;
    unsigned char data[kCapacity16Size] = {};
    unsigned char sense[FCAD_SENSE_SIZE];
    const bool read = fcad_retry([&] {
        memset(sense, 0, sizeof sense);
        const HBA_STATUS status = HBA_SendReadCapacity(handle, targetPWWN, fcad_u64ToHba(lun->fcpLunId), data,
                                                       kCapacitySize, sense, FCAD_SENSE_SIZE);
        fcad_tallyScsi(FCAD_REQUEST_READ_CAPACITY, status);
        return status == HBA_STATUS_OK;
    });
    if (!read)
        return;
    lun->numBlocks = fcad_be32(data);
    lun->blockSize = fcad_be32(data + 4);
    lun->capacityValid = 1;
    if (lun->numBlocks != kCapacitySaturated)
        return;
    // Too many blocks for READ CAPACITY (10). The V2 call leaves the command
    // to the library: one that answers 32 bytes has sent READ CAPACITY (16);
    // a shorter answer keeps the bound.
    HBA_UINT32 size = 0;
    const bool read16 = fcad_retry([&] {
        memset(data, 0, sizeof data);
        memset(sense, 0, sizeof sense);
        size = kCapacity16Size;
        HBA_UINT32 senseSize = FCAD_SENSE_SIZE;
        HBA_UINT8 scsiStatus = 0;
        const HBA_STATUS status =
            HBA_ScsiReadCapacityV2(handle, adapterPort, targetPWWN, fcad_u64ToHba(lun->fcpLunId), data, &size,
                                   &scsiStatus, sense, &senseSize);
        fcad_tallyScsi(FCAD_REQUEST_READ_CAPACITY, status);
        return status == HBA_STATUS_OK;
    });
    if (read16 && size >= kCapacity16Used && size <= kCapacity16Size) {
        lun->numBlocks = fcad_be64(data);
        lun->blockSize = fcad_be32(data + 8);
    }
}

// Fills LUID and, for direct-access devices, capacity of every LunAsset.
void fillLunDetails(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN targetPWWN, TargetLunInfo* info)
{
    if (info == nullptr)
        return;
    const int luns = static_cast<int>(vectorSize(info->luns));
    for (int i = 0; i < luns; i++) {
        LunAsset* lun = static_cast<LunAsset*>(vectorElementAt(info->luns, i));
        if (lun == nullptr)
            continue;
        int directAccess = 0;
        readLunId(handle, targetPWWN, lun, &directAccess);
        if (directAccess)
            readLunCapacity(handle, adapterPort, targetPWWN, lun);
    }
}

} // namespace

void fcad_discoverAllLunInfo(PtrVector* adapterTargets, PtrVector* results)
{
    if (adapterTargets == nullptr || results == nullptr)
        return;
    const int pairs = static_cast<int>(vectorSize(adapterTargets));
    for (int i = 0; i < pairs; i++) {
        AdapterTarget* at = static_cast<AdapterTarget*>(vectorElementAt(adapterTargets, i));
        if (at == nullptr)
            continue;
        HBA_WWN adapterPort;
        FcadAdapterCloser adapter(
            fcad_openAdapterHoldingPortText(at->adapterPWWN, kOpenFailure, &adapterPort));
        if (adapter.handle() == 0)
            continue;
        fcad_tallyPort(adapterPort);
        const int targets = static_cast<int>(vectorSize(at->targets));
        for (int t = 0; t < targets; t++) {
            const char* text = static_cast<const char*>(vectorElementAt(at->targets, t));
            TargetLunInfo* info = fca_createTargetLunInfo();
            if (info == nullptr)
                break;
            textCopy(info->targetPWWN, sizeof info->targetPWWN, text);
            HBA_WWN targetWWN;
            fcad_stringToWWN(info->targetPWWN, &targetWWN);
            if (vectorAppend(results, info) == nullptr) {
                fca_destroyTargetLunInfo(info);
                break;
            }
            fcad_discoverLunInfo(adapter.handle(), adapterPort, targetWWN, info);
        }
    }
}

void fcad_discoverLunInfo(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN targetPWWN, TargetLunInfo* info)
{
    if (info == nullptr)
        return;
    fcad_getLunList(handle, targetPWWN, info);
    fillLunDetails(handle, adapterPort, targetPWWN, info);
}

int fcad_reportLunsNotSupported(HBA_STATUS status, const unsigned char* sense)
{
    if (status != HBA_STATUS_SCSI_CHECK_CONDITION || sense == nullptr)
        return 0;
    return (sense[2] & 0x0F) == kSenseKeyIllegalRequest ? 1 : 0;
}

void fcad_getLunList(HBA_HANDLE handle, HBA_WWN targetPWWN, TargetLunInfo* info)
{
    if (info == nullptr)
        return;

    unsigned char probe[kProbeSize] = {};
    unsigned char sense[FCAD_SENSE_SIZE];
    bool rejected = false;
    bool probed = false;
    fcad_retry([&] {
        memset(sense, 0, sizeof sense);
        HBA_STATUS status = HBA_SendReportLUNs(handle, targetPWWN, probe, kProbeSize, sense, FCAD_SENSE_SIZE);
        fcad_tallyScsi(FCAD_REQUEST_REPORT_LUNS, status);
        if (fcad_reportLunsNotSupported(status, sense))
            rejected = true;
        else if (status == HBA_STATUS_OK)
            probed = true;
        return rejected || probed;
    });
    if (rejected) {
        // A target without REPORT LUNS has exactly one LUN, LUN 0.
        appendLun(info, 0);
        return;
    }
    if (!probed) {
        char wwn[FCA_WWN_TEXT_SIZE];
        QUILL_TRACE(TRACE_WARN, "Report LUNs failed on wwn \"%s\"\n", fcad_wwnToString(targetPWWN, wwn));
        return;
    }

    // The whole list: its length from the probe plus the 8-byte header, up to
    // kMaxLunsPerTarget entries (the device cuts its answer to the
    // allocation length, so a longer list is read in part).
    uint64_t wanted = uint64_t(fcad_be32(probe)) + kLunListHeaderSize;
    const uint64_t most = uint64_t(kMaxLunsPerTarget) * kLunEntrySize + kLunListHeaderSize;
    if (wanted > most) {
        char wwn[FCA_WWN_TEXT_SIZE];
        QUILL_TRACE(TRACE_WARN, "Report LUNs on wwn \"%s\" lists %u bytes: reading the first %u LUNs\n",
                    fcad_wwnToString(targetPWWN, wwn), fcad_be32(probe), kMaxLunsPerTarget);
        wanted = most;
    }
    const HBA_UINT32 size = static_cast<HBA_UINT32>(wanted);
    unsigned char* list = static_cast<unsigned char*>(calloc(size, 1));
    if (list == nullptr)
        return;
    const bool read = fcad_retry([&] {
        memset(sense, 0, sizeof sense);
        const HBA_STATUS status = HBA_SendReportLUNs(handle, targetPWWN, list, size, sense, FCAD_SENSE_SIZE);
        fcad_tallyScsi(FCAD_REQUEST_REPORT_LUNS, status);
        return status == HBA_STATUS_OK;
    });
    if (read) {
        // The second answer's length may differ from the probe's: never
        // take more entries than the buffer holds.
        uint32_t count = fcad_be32(list) / kLunEntrySize;
        const uint32_t room = (size - kLunListHeaderSize) / kLunEntrySize;
        if (count > room)
            count = room;
        for (uint32_t e = 0; e < count; e++)
            appendLun(info, fcad_be64(list + kLunListHeaderSize + size_t(e) * kLunEntrySize));
    }
    free(list);
}
