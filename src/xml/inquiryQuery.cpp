// The inquiry query: the INQUIRY commands of an INQUIRY.QUERY, answered with
// one INQUIRY.RESPONSE element carrying the specifiers and their pages.
#include "inquiryQuery.h"

#include <cstdlib>

#include "assets.h"
#include "inquiry_disco.h"
#include "marshallInquiryQuery.h"
#include "query.h"

// Runs INQUIRY commands over a single list that is both the request and the answer. The shared
// query helpers build the query and its body, discovery works on the list, and the writer then
// prints that same list.
Query* createInquiryQuery()
{
    return queryCreateWith(QUERY_KIND_INQUIRY, createInquiryQueryBody, invokeInquiryQuery,
                           destroyInquiryQuery);
}

InquiryQueryBody* createInquiryQueryBody()
{
    using B = InquiryQueryBody;
    return queryCreateBody<B>({&B::lunSpecifiers}, FCA_LIST_CAPACITY, destroyInquiryQueryBody);
}

void destroyInquiryQueryBody(InquiryQueryBody* body)
{
    if (body == nullptr)
        return;
    fca_destroyList(body->lunSpecifiers, fca_destroyLunSpecifier);
    free(body);
}

void destroyInquiryQuery(void* body)
{
    destroyInquiryQueryBody(static_cast<InquiryQueryBody*>(body));
}

void invokeInquiryQuery(void* body, OutputStream* out, const QueryAgent*)
{
    InquiryQueryBody* iq = static_cast<InquiryQueryBody*>(body);
    if (iq == nullptr)
        return;
    // Has to finish before the writer runs, which takes its pages from these specifiers.
    fcad_discoverAllInquiries(iq->lunSpecifiers);
    marshallAllInquiryInfo(out, 1, iq->lunSpecifiers);
}
