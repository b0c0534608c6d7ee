// The LUN query: LUN discovery for the adapter-target pairs of a LUN.QUERY,
// answered with one FCPTARGET.LUNINFO element per pair.
#include "lunQuery.h"

#include <cstdlib>

#include "assets.h"
#include "lun_disco.h"
#include "marshallLunQuery.h"
#include "query.h"

// Turns adapter-target pairs into LUN records by way of a body with one input and one result list.
// The pairs must be in the body before the invoke; discovery reads them and fills the result list,
// and the writer sees only that. A failed allocation releases what was made before it and gives
// null.
Query* createLunQuery()
{
    Query* query = static_cast<Query*>(calloc(1, sizeof(Query)));
    if (query == nullptr)
        return nullptr;
    query->body = createLunQueryBody();
    if (query->body == nullptr) {
        free(query);
        return nullptr;
    }
    query->invoke = invokeLunQuery;
    query->destroy = destroyLunQuery;
    query->kind = QUERY_KIND_LUN;
    return query;
}

LunQueryBody* createLunQueryBody()
{
    LunQueryBody* body = static_cast<LunQueryBody*>(calloc(1, sizeof(LunQueryBody)));
    if (body == nullptr)
        return nullptr;
    body->adapterTargets = vectorCreate(FCAD_LIST_CAPACITY);
    body->lunInfos = vectorCreate(FCAD_LIST_CAPACITY);
    // Either list may be missing here while the other exists; the zeroed body lets the destroy
    // function handle both cases, with null for the missing one.
    if (body->adapterTargets == nullptr || body->lunInfos == nullptr) {
        destroyLunQueryBody(body);
        return nullptr;
    }
    return body;
}

void destroyLunQueryBody(LunQueryBody* body)
{
    if (body == nullptr)
        return;
    // Both lists go before the body, which holds the only pointers to them kept here.
    fcad_destroyList(body->adapterTargets, fcad_destroyAdapterTarget);
    fcad_destroyList(body->lunInfos, fcad_destroyTargetLunInfo);
    free(body);
}

void destroyLunQuery(void* body)
{
    destroyLunQueryBody(static_cast<LunQueryBody*>(body));
}

void invokeLunQuery(void* body, OutputStream* out, const QueryAgent*)
{
    LunQueryBody* lq = static_cast<LunQueryBody*>(body);
    if (lq == nullptr)
        return;
    // Must precede the writer, as lunInfos is empty until discovery has run.
    fcad_discoverAllLunInfo(lq->adapterTargets, lq->lunInfos);
    marshallAllLunInfo(out, 1, lq->lunInfos);
}
