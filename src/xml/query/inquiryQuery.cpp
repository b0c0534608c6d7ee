// The inquiry query: the INQUIRY commands of an INQUIRY.QUERY, answered with
// one INQUIRY.RESPONSE element carrying the specifiers and their pages.
#include "inquiryQuery.h"

#include <cstdlib>

#include "assets.h"
#include "inquiry_disco.h"
#include "marshallInquiryQuery.h"
#include "query.h"

Query* qry_createInquiryQuery()
{
    return qry_createWith(QRY_KIND_INQUIRY, qry_createInquiryQueryBody, qry_invokeInquiryQuery,
                          qry_destroyInquiryQuery);
}

InquiryQueryBody* qry_createInquiryQueryBody()
{
    using B = InquiryQueryBody;
    return qry_createBody<B>({&B::lunSpecifiers}, FCA_LIST_CAPACITY, qry_destroyInquiryQueryBody);
}

void qry_destroyInquiryQueryBody(InquiryQueryBody* body)
{
    if (body == nullptr)
        return;
    fca_destroyList(body->lunSpecifiers, fca_destroyLunSpecifier);
    free(body);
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
    fcad_discoverAllInquiries(iq->lunSpecifiers);
    xmlw_marshallAllInquiryInfo(out, 1, iq->lunSpecifiers);
}
