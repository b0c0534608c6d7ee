// Placeholder until the LUN query lands.
#include "lunQuery.h"

Query* createLunQuery() { return nullptr; }
LunQueryBody* createLunQueryBody() { return nullptr; }
void destroyLunQueryBody(LunQueryBody*) {}
void destroyLunQuery(void*) {}
void invokeLunQuery(void*, ChildContext*) {}
