// Placeholder until the inquiry query lands.
#include "inquiryQuery.h"

Query* createInquiryQuery() { return nullptr; }
InquiryQueryBody* createInquiryQueryBody() { return nullptr; }
void destroyInquiryQueryBody(InquiryQueryBody*) {}
void destroyInquiryQuery(void*) {}
void invokeInquiryQuery(void*, ChildContext*) {}
