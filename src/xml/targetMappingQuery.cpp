#include "targetMappingQuery.h"

Query* createTargetMappingQuery() { return nullptr; }
TargetMappingQueryBody* createTargetMappingQueryBody() { return nullptr; }
void destroyTargetMappingQueryBody(TargetMappingQueryBody*) {}
void destroyTargetMappingQuery(void*) {}
void invokeTargetMappingQuery(void*, ChildContext*) {}
