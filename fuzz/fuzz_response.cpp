// The response reader (sanscan's side of the protocol): an agent's answer
// document, fed in pieces whose size the first byte chooses, read into
// records, then turned into query-argument lines as sanscan does. Beyond
// the sanitizers it checks that a document read whole and read in pieces
// give the same verdict.
#include <cstdlib>

#include "args.h"
#include "lines.h"
#include "responseReader.h"
#include "vector.h"

namespace {

int readInPieces(AgentResponse* a, const char* data, size_t size, size_t piece)
{
    ResponseReader* r = qresp_createReader(a);
    if (r == nullptr)
        return -1;
    int rc = QRESP_OK;
    for (size_t i = 0; i < size && rc == QRESP_OK; i += piece)
        rc = qresp_feed(r, data + i, size - i < piece ? size - i : piece);
    if (rc == QRESP_OK)
        rc = qresp_finish(r);
    qresp_destroyReader(r);
    return rc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1)
        return 0;
    size_t piece = 1 + bytes[0] % 64;
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    size -= 1;
    AgentResponse* whole = qresp_createResponse();
    AgentResponse* parts = qresp_createResponse();
    if (whole == nullptr || parts == nullptr)
        abort();
    int a = qresp_parse(whole, data, size);
    int b = readInPieces(parts, data, size, piece);
    if (a != b && a != QRESP_NO_MEMORY && b != QRESP_NO_MEMORY)
        abort();
    if (a == QRESP_OK) {
        PtrVector* lines = vectorCreate(64);
        AssetResults results = {whole->connectivity, whole->ieAssets, whole->fcpTargets};
        lines_generateAdapterLines(lines, &whole->host, whole->adapters);
        lines_generateTargetLines(lines, &results);
        lines_generateLunLines(lines, whole->lunInfos);
        lines_generateMappingLines(lines, whole->mappings);
        lines_generateTopologyLines(lines, whole->topologies);
        for (unsigned i = 0; i < vectorSize(lines); ++i)
            args_destroyQueryArgument(
                static_cast<QueryArgument*>(vectorElementAt(lines, static_cast<int>(i))));
        vectorDestroy(lines);
    }
    qresp_destroyResponse(whole);
    qresp_destroyResponse(parts);
    return 0;
}
