// The inquiry query: the INQUIRY commands of an INQUIRY.QUERY, answered with
// one INQUIRY.RESPONSE element carrying the specifiers and their pages.
#include "inquiryQuery.h"

#include <cstdlib>

#include "assets.h"
#include "inquiry_disco.h"
#include "marshallInquiryQuery.h"
#include "query.h"

Query* createInquiryQuery()
{
    Query* query = static_cast<Query*>(calloc(1, sizeof(Query)));
    if (query == nullptr)
        return nullptr;
    query->body = createInquiryQueryBody();
    if (query->body == nullptr) {
        free(query);
        return nullptr;
    }
    query->invoke = invokeInquiryQuery;
    query->destroy = destroyInquiryQuery;
    query->kind = QUERY_KIND_INQUIRY;
    return query;
}

InquiryQueryBody* createInquiryQueryBody()
{
    InquiryQueryBody* body = static_cast<InquiryQueryBody*>(calloc(1, sizeof(InquiryQueryBody)));
    if (body == nullptr)
        return nullptr;
    body->lunSpecifiers = vectorCreate(FCAD_LIST_CAPACITY);
    if (body->lunSpecifiers == nullptr) {
        free(body);
        return nullptr;
    }
    return body;
}

void destroyInquiryQueryBody(InquiryQueryBody* body)
{
    if (body == nullptr)
        return;
    fcad_destroyList(body->lunSpecifiers, fcad_destroyLunSpecifier);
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
    fcad_discoverAllInquiries(iq->lunSpecifiers);
    marshallAllInquiryInfo(out, 1, iq->lunSpecifiers);
}
