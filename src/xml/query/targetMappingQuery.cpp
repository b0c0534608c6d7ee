// Target mapping query: mapping discovery and its response.
#include "targetMappingQuery.h"

#include <cstdlib>

#include "assets.h"
#include "marshallTargetMappingQuery.h"
#include "query.h"
#include "target_mapping_disco.h"

namespace {
using B = TargetMappingQueryBody;
// Both the create and the destroy function of the body use this table. The WWN copies are plain
// malloc'd strings, so free releases them, while each mapping record needs its own destructor.
constexpr QueryBodyList<B> kLists[] = {
    {&B::adapterPortWWNs, free},
    {&B::targetMappings, vectorDestroyAs<TargetMapping, fca_destroyTargetMapping>},
};
} // namespace

Query* qry_createTargetMappingQuery()
{
    return qry_createWith(QRY_KIND_TARGET_MAPPING, qry_createTargetMappingQueryBody,
                          qry_invokeTargetMappingQuery, qry_destroyTargetMappingQuery);
}

TargetMappingQueryBody* qry_createTargetMappingQueryBody()
{
    return qry_createBody(kLists, FCA_LIST_CAPACITY);
}

void qry_destroyTargetMappingQueryBody(TargetMappingQueryBody* body)
{
    qry_destroyBody(body, kLists);
}

void qry_destroyTargetMappingQuery(void* body)
{
    qry_destroyTargetMappingQueryBody(static_cast<TargetMappingQueryBody*>(body));
}

void qry_invokeTargetMappingQuery(void* body, OutputStream* out, const QueryAgent*)
{
    TargetMappingQueryBody* query = static_cast<TargetMappingQueryBody*>(body);
    // Without a body there are no lists to read, and without a stream no place for the answer, so
    // discovery is not even started.
    if (query == nullptr || out == nullptr)
        return;
    // Fills the body's own mapping list, so the records live until the query is destroyed.
    fcad_discoverAllTargetMappings(query->adapterPortWWNs, query->targetMappings);
    xmlw_marshallAllTargetMappings(out, 1, query->targetMappings);
}
