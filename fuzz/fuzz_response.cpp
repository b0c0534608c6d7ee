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
    ResponseReader* r = xmlr_createResponseReader(a);
    if (r == nullptr)
        return -1;
    int rc = XMLR_RESPONSE_OK;
    for (size_t i = 0; i < size && rc == XMLR_RESPONSE_OK; i += piece)
        rc = xmlr_feedResponse(r, data + i, size - i < piece ? size - i : piece);
    if (rc == XMLR_RESPONSE_OK)
        rc = xmlr_finishResponse(r);
    xmlr_destroyResponseReader(r);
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
    AgentResponse* whole = xmlr_createResponse();
    AgentResponse* parts = xmlr_createResponse();
    if (whole == nullptr || parts == nullptr)
        abort();
    int a = xmlr_parseResponse(whole, data, size);
    int b = readInPieces(parts, data, size, piece);
    if (a != b && a != XMLR_RESPONSE_NO_MEMORY && b != XMLR_RESPONSE_NO_MEMORY)
        abort();
    if (a == XMLR_RESPONSE_OK) {
        PtrVector* lines = args_createQueryArgList(64);
        AssetResults results = {whole->connectivity, whole->ieAssets, whole->fcpTargets};
        lines_generateAdapterLines(lines, &whole->host, whole->adapters);
        lines_generateTargetLines(lines, &results);
        lines_generateLunLines(lines, whole->lunInfos);
        lines_generateMappingLines(lines, whole->mappings);
        lines_generateTopologyLines(lines, whole->topologies);
        vectorDestroy(lines);
    }
    xmlr_destroyResponse(whole);
    xmlr_destroyResponse(parts);
    return 0;
}
