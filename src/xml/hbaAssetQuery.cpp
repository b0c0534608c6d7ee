// HBA asset query (being written: no query is made yet).
#include "hbaAssetQuery.h"

Query* createHbaAssetQuery() { return nullptr; }
HbaAssetQueryBody* createHbaAssetQueryBody() { return nullptr; }
void destroyHbaAssetQueryBody(HbaAssetQueryBody*) {}
void destroyHbaAssetQuery(void*) {}
void invokeHbaAssetQuery(void*, ChildContext*) {}
