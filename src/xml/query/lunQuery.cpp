// The LUN query: LUN discovery for the adapter-target pairs of a LUN.QUERY,
// answered with one FCPTARGET.LUNINFO element per pair.
#include "lunQuery.h"

#include <cstdlib>

#include "assets.h"
#include "lun_disco.h"
#include "marshallLunQuery.h"
#include "query.h"

// Runs LUN discovery for the adapter-target pairs of a request and writes the results. The pairs
// are the input list and the LUN records the output list of one body, which the generic helpers
// build and release from a shared table.
Query* qry_createLunQuery()
{
    return qry_createWith(QRY_KIND_LUN, qry_createLunQueryBody, qry_invokeLunQuery, qry_destroyLunQuery);
}

namespace {
using B = LunQueryBody;
// qry_createBody makes the lists in this order; if the second fails, the first is released with
// the body.
constexpr QueryBodyList<B> kLists[] = {
    {&B::adapterTargets, vectorDestroyAs<AdapterTarget, fca_destroyAdapterTarget>},
    {&B::lunInfos, vectorDestroyAs<TargetLunInfo, fca_destroyTargetLunInfo>},
};
} // namespace

LunQueryBody* qry_createLunQueryBody()
{
    return qry_createBody(kLists, FCA_LIST_CAPACITY);
}

void qry_destroyLunQueryBody(LunQueryBody* body)
{
    qry_destroyBody(body, kLists);
}

void qry_destroyLunQuery(void* body)
{
    qry_destroyLunQueryBody(static_cast<LunQueryBody*>(body));
}

void qry_invokeLunQuery(void* body, OutputStream* out, const QueryAgent*)
{
    LunQueryBody* lq = static_cast<LunQueryBody*>(body);
    if (lq == nullptr)
        return;
    fcad_discoverAllLunInfo(lq->adapterTargets, lq->lunInfos);
    xmlw_marshallAllLunInfo(out, 1, lq->lunInfos);
}
