// The program frame shared by the five query tools.
//
// Each tool is one run: parse the command line (and stdin with -i), check
// for root, load the FC-HBA library, select the input from the query
// arguments, discover, append the lines of its findings, write the report
// or the XML document, with -b write every line to stdout, clean up.
// A tool supplies what varies in a ToolProgram table; the frame does the
// rest, the same way for all five.
//
// Output routing: the report (text or XML) goes to stderr when -i or -b was
// given, else to stdout; stdout then carries only query-argument lines.
// Every message goes to stderr.
//
// Exit status of quillt_runTool: 0 after a query run, 1 after a usage error,
// 2 when not run by the super-user or when memory runs out while reading
// the command line, 3 when the FC-HBA library cannot be loaded (with -b the
// lines read are still passed on, so later stages keep them), 5 when every
// SCSI or CT request of one kind failed for an adapter port (the report and
// lines are still written; one message per port and kind says which).
//
// stderr is written in blocks; every message flushes it, so messages and
// the report keep their order and a message is seen when it is made.
#ifndef QUILL_QUILLT_FRAME_H
#define QUILL_QUILLT_FRAME_H

#include <cstdio>

#include "args.h"
#include "outputStream.h"
#include "request_tally.h"

// Most result vectors a tool uses (targetscan: connectivity, elements,
// targets).
#define QUILLT_MAX_RESULTS 3

// Capacity of every working vector.
#define QUILLT_WORK_CAPACITY 64

// Exit status when the FC-HBA library cannot be loaded.
#define QUILLT_EXIT_NO_LIBRARY 3

// Exit status when every request of a kind failed for an adapter port.
#define QUILLT_EXIT_REQUESTS_FAILED 5

// The working state of one query run. The frame creates `input` (when the
// program has an input step) and `resultCount` result vectors, each owning
// its elements when the program gives their destructor, and destroys them
// (elements and vectors); the program's hooks fill them.
struct ToolRun {
    ToolArguments* args;
    PtrVector* input;
    PtrVector* results[QUILLT_MAX_RESULTS];
};

// What one tool puts into the frame. Hooks left null are skipped.
struct ToolProgram {
    const char* name; // given to args_usage
    int toolKind;     // TOOL_*
    int hasInput;     // 1: the frame creates run->input
    int resultCount;  // 1 to QUILLT_MAX_RESULTS result vectors
    // Destructor of the input's elements; null when they are borrowed
    // (pointers into the query arguments).
    VectorDestroyFn destroyInput;
    // Destructor of each result vector's elements.
    VectorDestroyFn destroyResult[QUILLT_MAX_RESULTS];
    // Selection of the input from run->args->queryArgs.
    void (*selectInput)(ToolRun* run);
    // The discovery call into the result vectors.
    void (*discover)(ToolRun* run);
    // Appends the lines of the findings to run->args->queryArgs.
    void (*generateQueryArgs)(ToolRun* run);
    // The text report.
    void (*humanOutput)(FILE* out, ToolRun* run);
    // The marshalling of the results at indentation level 1.
    void (*marshall)(OutputStream* os, ToolRun* run);
    // Optional, for tools whose findings are large: discovery of one part
    // of the input (part 0, 1, ... in input order) into the result vectors,
    // as `discover` would have found them. Returns 1 when it discovered that
    // part, 0 when there is no such part, -1 when memory ran out (no later
    // part is tried). With it the frame generates the lines of each part
    // and writes its report, then empties the result vectors (destroying
    // the part's findings), so only the lines are held. The bytes are those
    // of a whole run: discovery writes no message, only traces.
    int (*discoverPart)(ToolRun* run, unsigned part);
};

// A vector holding only element `part` of `input` (borrowed), for a
// discovery call on one part; null when there is no such part or memory
// ran out (*noMemory set then). Destroy it with vectorDestroy.
PtrVector* quillt_takeOnePart(PtrVector* input, unsigned part, bool* noMemory);

// --- Program ---

// The whole program: main's steps, the query run, exit status.
int quillt_runTool(int argc, char** argv, const ToolProgram* program);

#endif
