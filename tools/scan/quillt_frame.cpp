// The program frame of the query tools.
#include "quillt_frame.h"

#include <unistd.h>

#include "fileOutputStream.h"
#include "fcadisco.h"
#include "quill_hbaapi.h"
#include "lines_tables.h"
#include "trace.h"

namespace {

constexpr const char* kNoMemory = "Memory allocation failure, aborting.\n";

void destroyVectors(ToolRun* run)
{
    vectorDestroy(run->input);
    run->input = nullptr;
    for (PtrVector*& v : run->results) {
        vectorDestroy(v);
        v = nullptr;
    }
}

// Creates the vectors the program uses; 0, or -1 (none left) when memory
// runs out.
int createVectors(const ToolProgram* program, ToolRun* run)
{
    if (program->hasInput &&
        (run->input = vectorCreateOwning(QUILLT_WORK_CAPACITY, program->destroyInput)) == nullptr)
        return -1;
    for (int i = 0; i < program->resultCount && i < QUILLT_MAX_RESULTS; i++) {
        if ((run->results[i] = vectorCreateOwning(QUILLT_WORK_CAPACITY, program->destroyResult[i])) ==
            nullptr) {
            destroyVectors(run);
            return -1;
        }
    }
    return 0;
}

// The run by parts: each part's findings become lines and report and are
// destroyed before the next part is discovered. Nothing of ours writes to
// the report stream or stderr during discovery, so the bytes are those of
// the whole run.
void runByParts(const ToolProgram* program, ToolRun* run)
{
    FILE* out = run->args->reportToStderr ? stderr : stdout;
    OutputStream* os = nullptr;
    if (run->args->outputMode == ARGS_OUTPUT_XML) {
        os = fileOutputStreamCreate(out);
        if (os != nullptr) {
            os->utf8 = true; // as the declaration says
            fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n", out);
            fputs("<QUILL.RESPONSE>\r\n", out);
        }
    }
    for (unsigned part = 0;; part++) {
        int found = program->discoverPart(run, part);
        if (found == 0)
            break;
        if (program->generateQueryArgs)
            program->generateQueryArgs(run);
        if (run->args->outputMode == ARGS_OUTPUT_TEXT && program->humanOutput)
            program->humanOutput(out, run);
        else if (os != nullptr && program->marshall)
            program->marshall(os, run);
        for (PtrVector* v : run->results)
            vectorClear(v); // destroys the part's findings
        if (found < 0)
            break;
    }
    if (os != nullptr) {
        fputs("</QUILL.RESPONSE>\r\n", out);
        outputStreamFlush(os);
        fileOutputStreamDestroy(os);
    }
    fflush(out);
    if (run->args->propagate) {
        args_printQueryArgs(stdout, run->args->queryArgs);
        fflush(stdout);
    }
}

// The steps of a run, in the order they are defined below.

// Loads the library, creates the vectors, selects, discovers, generates,
// writes the output, destroys the vectors with their records and frees the
// library. Returns
// the exit status: 0, QUILLT_EXIT_NO_LIBRARY or QUILLT_EXIT_REQUESTS_FAILED.
int runQuery(const ToolProgram* program, ToolArguments* args);

// One message (stderr and the trace log) per adapter port and request kind
// of `tally` whose every attempt failed. Returns the number of messages.
int reportFailedRequests(const char* toolName, RequestTally* tally);

// Report (by output mode) to the report stream, then with -b every query
// argument to stdout.
void writeOutput(const ToolProgram* program, ToolRun* run);

// The tools' XML document on `out`: declaration, QUILL.RESPONSE, the
// program's elements at level 1, end tag.
void writeXml(FILE* out, const ToolProgram* program, ToolRun* run);

} // namespace

PtrVector* quillt_takeOnePart(PtrVector* input, unsigned part, bool* noMemory)
{
    *noMemory = false;
    if (part >= vectorSize(input))
        return nullptr;
    PtrVector* one = vectorCreate(1);
    if (one == nullptr || vectorAppend(one, vectorElementAt(input, static_cast<int>(part))) == nullptr) {
        vectorDestroy(one);
        *noMemory = true;
        return nullptr;
    }
    return one;
}

int quillt_runTool(int argc, char** argv, const ToolProgram* program)
{
    // Reports can be long: write stderr in blocks, not a write per line.
    // Every message flushes it (args_message), and so does the end of
    // the report and the exit.
    static char errBuffer[1 << 16];
    setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);

    ToolArguments* args = args_createToolArguments();
    if (args == nullptr) {
        args_message(kNoMemory);
        return 2;
    }
    args->toolKind = program->toolKind;
    // Reads stdin with -i, so the input is consumed before the checks below.
    int parsed = args_processArgs(argc, argv, args);
    if (parsed == -2) {
        args_destroyToolArguments(args);
        return ARGS_EXIT_READ_ERROR;
    }
    if (parsed != 0) {
        args_usage(program->name);
        args_destroyToolArguments(args);
        return 1;
    }
    if (geteuid() != 0) {
        args_message("You must be root to run this tool.\n");
        args_destroyToolArguments(args);
        return 2;
    }
    int status = runQuery(program, args);
    args_destroyToolArguments(args);
    return status;
}

namespace {

int runQuery(const ToolProgram* program, ToolArguments* args)
{
    HBA_STATUS status = HBA_LoadLibrary();
    if (status != HBA_STATUS_OK) {
        args_message("Unable to load FC-HBA API library, error=%d\n", static_cast<int>(status));
        // The stages after this one keep what came before it.
        if (args->propagate) {
            args_printQueryArgs(stdout, args->queryArgs);
            fflush(stdout);
        }
        return QUILLT_EXIT_NO_LIBRARY;
    }
    ToolRun run = {};
    run.args = args;
    if (createVectors(program, &run) != 0) {
        args_message(kNoMemory);
        HBA_FreeLibrary();
        return 0;
    }
    if (program->selectInput)
        program->selectInput(&run);
    // Without memory for the tally the scan runs uncounted.
    RequestTally* tally = fcad_createRequestTally();
    fcad_installRequestTally(tally);
    if (program->discoverPart) {
        runByParts(program, &run);
        fcad_installRequestTally(nullptr);
    } else {
        if (program->discover)
            program->discover(&run);
        fcad_installRequestTally(nullptr);
        if (program->generateQueryArgs)
            program->generateQueryArgs(&run);
        writeOutput(program, &run);
    }
    int failed = reportFailedRequests(program->name, tally);
    fcad_destroyRequestTally(tally);
    destroyVectors(&run);
    HBA_FreeLibrary();
    return failed ? QUILLT_EXIT_REQUESTS_FAILED : 0;
}

int reportFailedRequests(const char* toolName, RequestTally* tally)
{
    if (tally == nullptr)
        return 0;
    int messages = 0;
    const int n = static_cast<int>(vectorSize(tally->entries));
    for (int i = 0; i < n; i++) {
        const RequestTallyEntry* e = static_cast<RequestTallyEntry*>(vectorElementAt(tally->entries, i));
        if (e->sent == 0 || e->failed != e->sent)
            continue;
        char port[FCA_WWN_TEXT_SIZE];
        fcad_wwnToString(e->adapterPort, port);
        const char* status = lines_lookupTable(lines_hbaStatusTable, static_cast<int32_t>(e->lastFailure));
        char text[256];
        snprintf(text, sizeof text,
                 "%s: all %u %s requests through adapter port %s failed, the last with %s (%d): the scan is "
                 "incomplete",
                 toolName, e->sent, fcad_requestKindName(e->kind), port, status,
                 static_cast<int>(e->lastFailure));
        args_message("%s\n", text);
        QUILL_TRACE(TRACE_ERR, "%s\n", text);
        messages++;
    }
    return messages;
}

void writeOutput(const ToolProgram* program, ToolRun* run)
{
    FILE* report = run->args->reportToStderr ? stderr : stdout;
    switch (run->args->outputMode) {
    case ARGS_OUTPUT_TEXT:
        if (program->humanOutput)
            program->humanOutput(report, run);
        break;
    case ARGS_OUTPUT_XML: writeXml(report, program, run); break;
    default: // silent
        break;
    }
    fflush(report);
    if (run->args->propagate) {
        args_printQueryArgs(stdout, run->args->queryArgs);
        fflush(stdout);
    }
}

void writeXml(FILE* out, const ToolProgram* program, ToolRun* run)
{
    OutputStream* os = fileOutputStreamCreate(out);
    if (os == nullptr)
        return;
    os->utf8 = true; // as the declaration says
    fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n", out);
    fputs("<QUILL.RESPONSE>\r\n", out);
    if (program->marshall)
        program->marshall(os, run);
    fputs("</QUILL.RESPONSE>\r\n", out);
    outputStreamFlush(os);
    fileOutputStreamDestroy(os);
}

} // namespace
