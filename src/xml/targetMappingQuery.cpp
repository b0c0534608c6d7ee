// Target mapping query: mapping discovery and its response.
#include "targetMappingQuery.h"

#include <cstdlib>

#include "assets.h"
#include "marshallTargetMappingQuery.h"
#include "query.h"
#include "target_mapping_disco.h"

namespace {

// Supplies the create, invoke and destroy functions that let generic query code handle target
// mapping queries through an untyped body pointer. Creation links a zeroed Query to a body with
// two lists: the request reader fills the WWN list, and invocation reads it, fills the mapping
// list and writes that to the output stream. The body owns both lists until its destroy function
// releases them.
void freeText(char* text)
{
    free(text);
}

}  // namespace

Query* createTargetMappingQuery()
{
    Query* query = static_cast<Query*>(calloc(1, sizeof(Query)));
    if (query == nullptr)
        return nullptr;
    TargetMappingQueryBody* body = createTargetMappingQueryBody();
    if (body == nullptr) {
        // No body is attached yet, so a plain free() releases the whole query.
        free(query);
        return nullptr;
    }
    query->invoke = invokeTargetMappingQuery;
    query->destroy = destroyTargetMappingQuery;
    query->kind = QUERY_KIND_TARGET_MAPPING;
    query->body = body;
    return query;
}

TargetMappingQueryBody* createTargetMappingQueryBody()
{
    TargetMappingQueryBody* body =
        static_cast<TargetMappingQueryBody*>(calloc(1, sizeof(TargetMappingQueryBody)));
    if (body == nullptr)
        return nullptr;
    body->adapterPortWWNs = vectorCreate(FCAD_LIST_CAPACITY);
    body->targetMappings = vectorCreate(FCAD_LIST_CAPACITY);
    if (body->adapterPortWWNs == nullptr || body->targetMappings == nullptr) {
        destroyTargetMappingQueryBody(body);
        return nullptr;
    }
    return body;
}

void destroyTargetMappingQueryBody(TargetMappingQueryBody* body)
{
    if (body == nullptr)
        return;
    fcad_destroyList(body->adapterPortWWNs, freeText);
    fcad_destroyList(body->targetMappings, fcad_destroyTargetMapping);
    free(body);
}

void destroyTargetMappingQuery(void* body)
{
    destroyTargetMappingQueryBody(static_cast<TargetMappingQueryBody*>(body));
}

void invokeTargetMappingQuery(void* body, OutputStream* out, const QueryAgent*)
{
    TargetMappingQueryBody* query = static_cast<TargetMappingQueryBody*>(body);
    if (query == nullptr || out == nullptr)
        return;
    // The order matters: marshalling is given only the mapping list, which discovery has to fill
    // first.
    fcad_discoverAllTargetMappings(query->adapterPortWWNs, query->targetMappings);
    marshallAllTargetMappings(out, 1, query->targetMappings);
}
