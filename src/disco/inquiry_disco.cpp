// Inquiry discovery: the INQUIRY commands named by LunSpecifier records,
// their raw pages kept in the InquirySpecifier records.
#include "inquiry_disco.h"

#include <cstring>

#include "assets.h"
#include "fcadisco.h"
#include "trace.h"

namespace {

constexpr char kOpenFailure[] = "fcad_discoveryInquiryData: Unable to open adapter with PortWWN %s\n";

// Sends one INQUIRY into the specifier's page and sets `valid` on success.
void sendInquiry(HBA_HANDLE handle, HBA_WWN targetPWWN, uint64_t fcpLunId, InquirySpecifier* inq)
{
    if (inq == nullptr)
        return;
    // The allocation length is one byte wide, so the response always fits
    // the 256-byte page.
    static_assert(sizeof(inq->page) >= 255, "page holds the largest allocation length");
    unsigned char sense[FCAD_SENSE_SIZE];
    const bool answered = fcad_retry([&] {
        memset(sense, 0, sizeof sense);
        return HBA_SendScsiInquiry(handle, targetPWWN, fcad_u64ToHba(fcpLunId), inq->evpd ? 1 : 0,
                                   inq->pageCode, inq->page, inq->length, sense,
                                   FCAD_SENSE_SIZE) == HBA_STATUS_OK;
    });
    if (answered) {
        inq->valid = 1;
        return;
    }
    char wwn[FCA_WWN_TEXT_SIZE];
    QUILL_TRACE(TRACE_WARN, "Unable to get inquiry page for target %s,%016llx\n",
                fcad_wwnToString(targetPWWN, wwn), static_cast<unsigned long long>(fcpLunId));
}

} // namespace

// Each specifier opens and closes its own adapter, so two that name the same adapter port open it
// twice. A null list element is passed on and ignored by the callee.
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
    HBA_WWN targetWWN;
    fcad_stringToWWN(specifier->targetPWWN, &targetWWN);
    FcadAdapterCloser adapter(fcad_openAdapterHoldingPortText(specifier->adapterPWWN, kOpenFailure, nullptr));
    if (adapter.handle() == 0)
        return;
    const int count = static_cast<int>(vectorSize(specifier->inquiries));
    for (int i = 0; i < count; i++) {
        sendInquiry(adapter.handle(), targetWWN, specifier->fcpLunId,
                    static_cast<InquirySpecifier*>(vectorElementAt(specifier->inquiries, i)));
    }
}
