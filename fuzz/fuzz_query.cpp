// One agent query run whole (discovery, then its XML written to a
// connection) against devices that answer with the fuzzer's bytes through
// the fake FC-HBA library (fake_hbaapi.h). Built once per query kind with
// FUZZ_REQUEST naming the request body below:
//   lun       REPORT LUNS, the page 0x83 walk of each LUN, READ CAPACITY
//   asset     discovered ports, INQUIRY, the array families' pages and
//             RNID (the page 0x83 walk of one family), then GIEL, GIEIL,
//             GMAL and the other interconnect element requests
//   topology  GPL, GPPN, GPS and GAPNL of one switch
//   mapping   both target mapping calls
//   inquiry   raw INQUIRY pages
//   hba       port statistics
// Beyond the sanitizers it checks that every adapter opened was closed.
#include <cstdlib>
#include <string>

#include "fake_hbaapi.h"
#include "fuzz_support.h"
#include "query.h"
#include "unmarshall.h"
#include "vector.h"

namespace {

#define QUILL_FUZZ_STR2(x) #x
#define QUILL_FUZZ_STR(x) QUILL_FUZZ_STR2(x)

const char* requestBody()
{
    const std::string kind = QUILL_FUZZ_STR(FUZZ_REQUEST);
    const char* a = "AdapterPWWN=\"1000000000000001\"";
    static std::string body;
    if (kind == "lun")
        body = std::string("<LUN.QUERY><TARGET.SPECIFIER ") + a + " TargetPWWN=\"5000000000000001\"/>" +
               "<TARGET.SPECIFIER " + a + " TargetPWWN=\"5000000000000002\"/></LUN.QUERY>";
    else if (kind == "asset")
        body = "<HBA.ASSET.QUERY><HBA.SPECIFIER PortWWN=\"1000000000000001\"/></HBA.ASSET.QUERY>";
    else if (kind == "topology")
        body = std::string("<IE.TOPOLOGY.QUERY><TARGET.SPECIFIER ") + a +
               " TargetPWWN=\"1000000000000abc\"/></IE.TOPOLOGY.QUERY>";
    else if (kind == "mapping")
        body = "<TARGET.MAPPING.QUERY><HBA.SPECIFIER PortWWN=\"1000000000000001\"/></TARGET.MAPPING.QUERY>";
    else if (kind == "inquiry")
        body = std::string("<INQUIRY.QUERY><LUN.SPECIFIER ") + a +
               " TargetPWWN=\"5000000000000001\" FcpLunId=\"0\">" +
               "<INQUIRY.SPECIFIER Evpd=\"true\" PageCode=\"131\" Length=\"255\"/>" +
               "<INQUIRY.SPECIFIER Evpd=\"false\" PageCode=\"0\" "
               "Length=\"96\"/></LUN.SPECIFIER></INQUIRY.QUERY>";
    else
        body = "<HBA.QUERY/>";
    body = "<QUILL.REQUEST>" + body + "</QUILL.REQUEST>";
    return body.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    static const char* body = requestBody();
    PtrVector* list = vectorCreate(64);
    if (list == nullptr)
        abort();
    qry_unmarshallRequest(body, strlen(body), list);
    if (vectorSize(list) != 1)
        abort();

    fakeHbaSetScript(data, size);
    Query* q = static_cast<Query*>(vectorElementAt(list, 0));
    qry_invoke(q, fuzz::nullStream(), fuzz::nullAgent());
    outputStreamFlush(fuzz::nullStream());
    if (fakeHbaOpenAdapters() != 0)
        abort();
    qry_destroy(q);
    vectorDestroy(list);
    return 0;
}
