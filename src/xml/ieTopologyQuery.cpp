#include "ieTopologyQuery.h"

Query* createIETopologyQuery() { return nullptr; }
IETopologyQueryBody* createIETopologyQueryBody() { return nullptr; }
void destroyIETopologyQueryBody(IETopologyQueryBody*) {}
void destroyIETopologyQuery(void*) {}
void invokeIETopologyQuery(void*, ChildContext*) {}
