// The inquiry query: the INQUIRY commands of an INQUIRY.QUERY, answered with
// one INQUIRY.RESPONSE element carrying the specifiers and their pages.
#include "inquiryQuery.h"

#include <cstdlib>

#include "assets.h"
#include "inquiry_disco.h"
#include "marshallInquiryQuery.h"
#include "query.h"

// Sends the INQUIRY commands gathered from a request and writes their answers. One list serves as
// both input and output: discovery works on the LUN specifiers and the marshaller then reads the
// same records. The generic helpers create and release the body from a one-row table.
Query* qry_createInquiryQuery()
{
    return qry_createWith(QRY_KIND_INQUIRY, qry_createInquiryQueryBody, qry_invokeInquiryQuery,
                          qry_destroyInquiryQuery);
}

namespace {
using B = InquiryQueryBody;
constexpr QueryBodyList<B> kLists[] = {
    {&B::lunSpecifiers, vectorDestroyAs<LunSpecifier, fca_destroyLunSpecifier>},
};
} // namespace

InquiryQueryBody* qry_createInquiryQueryBody()
{
    return qry_createBody(kLists, FCA_LIST_CAPACITY);
}

void qry_destroyInquiryQueryBody(InquiryQueryBody* body)
{
    qry_destroyBody(body, kLists);
}

void qry_destroyInquiryQuery(void* body)
{
    qry_destroyInquiryQueryBody(static_cast<InquiryQueryBody*>(body));
}

void qry_invokeInquiryQuery(void* body, OutputStream* out, const QueryAgent*)
{
    InquiryQueryBody* iq = static_cast<InquiryQueryBody*>(body);
    if (iq == nullptr)
        return;
    // Must come before the marshalling, which prints the pages that this call stores in the
    // specifiers.
    fcad_discoverAllInquiries(iq->lunSpecifiers);
    xmlw_marshallAllInquiryInfo(out, 1, iq->lunSpecifiers);
}
