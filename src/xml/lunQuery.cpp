// The LUN query: LUN discovery for the adapter-target pairs of a LUN.QUERY,
// answered with one FCPTARGET.LUNINFO element per pair.
#include "lunQuery.h"

#include <cstdlib>

#include "assets.h"
#include "lun_disco.h"
#include "marshallLunQuery.h"
#include "query.h"

Query* createLunQuery()
{
    return queryCreateWith(QUERY_KIND_LUN, createLunQueryBody, invokeLunQuery, destroyLunQuery);
}

LunQueryBody* createLunQueryBody()
{
    using B = LunQueryBody;
    return queryCreateBody<B>({&B::adapterTargets, &B::lunInfos}, FCA_LIST_CAPACITY, destroyLunQueryBody);
}

void destroyLunQueryBody(LunQueryBody* body)
{
    if (body == nullptr)
        return;
    fca_destroyList(body->adapterTargets, fca_destroyAdapterTarget);
    fca_destroyList(body->lunInfos, fca_destroyTargetLunInfo);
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
