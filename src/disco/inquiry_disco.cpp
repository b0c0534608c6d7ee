// Inquiry discovery: the INQUIRY commands named by LunSpecifier records,
// their raw pages kept in the InquirySpecifier records.
#include "inquiry_disco.h"

#include <cstring>

#include "assets.h"
#include "fcadisco.h"
#include "trace.h"

namespace {

constexpr int kAttempts = 2;
constexpr HBA_UINT32 kSenseSize = 18;

} // namespace

void fcad_discoverAllInquiries(PtrVector* lunSpecifiers)
{
    const int count = static_cast<int>(vectorSize(lunSpecifiers));
    for (int i = 0; i < count; i++)
        fcad_discoverInquiryData(static_cast<LunSpecifier*>(vectorElementAt(lunSpecifiers, i)));
}

void fcad_discoverInquiryData(LunSpecifier* specifier)
{
    if (specifier == nullptr)
        return;
    HBA_WWN adapterWWN;
    HBA_WWN targetWWN;
    fcad_stringToWWN(specifier->adapterPWWN, &adapterWWN);
    fcad_stringToWWN(specifier->targetPWWN, &targetWWN);

    HBA_HANDLE handle = 0;
    HBA_UINT32 portIndex = 0;
    HBA_PORTATTRIBUTES portAttributes;
    if (fcad_simulateOpenAdapterByWWN(adapterWWN, &handle, &portIndex, &portAttributes) != 0) {
        QUILL_TRACE(TRACE_WARN, "fcad_discoveryInquiryData: Unable to open adapter with PortWWN %s\n",
              specifier->adapterPWWN);
        return;
    }
    FcadAdapterCloser closer(handle);
    const int count = static_cast<int>(vectorSize(specifier->inquiries));
    for (int i = 0; i < count; i++) {
        getInquiryPage(handle, targetWWN, specifier->fcpLunId,
                       static_cast<InquirySpecifier*>(vectorElementAt(specifier->inquiries, i)));
    }
}

void getInquiryPage(HBA_HANDLE handle, HBA_WWN targetPWWN, uint64_t fcpLunId, InquirySpecifier* inq)
{
    if (inq == nullptr)
        return;
    // The allocation length is one byte wide, so the response always fits
    // the 256-byte page.
    static_assert(sizeof(inq->page) >= 255, "page holds the largest allocation length");
    unsigned char sense[kSenseSize];
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        memset(sense, 0, sizeof sense);
        if (HBA_SendScsiInquiry(handle, targetPWWN, u64ToHba(fcpLunId), inq->evpd ? 1 : 0,
                                inq->pageCode, inq->page, inq->length, sense,
                                kSenseSize) == HBA_STATUS_OK) {
            inq->valid = 1;
            return;
        }
    }
    char wwn[FCAD_WWN_TEXT_SIZE];
    QUILL_TRACE(TRACE_WARN, "Unable to get inquiry page for target %s,%016llx\n",
                fcad_wwnToString(targetPWWN, wwn), static_cast<unsigned long long>(fcpLunId));
}
