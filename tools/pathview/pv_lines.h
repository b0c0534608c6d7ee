// pathview's input: the lines of stdin and of each line file given as an
// operand, made into the one set of distinct lines the model is built from.
//
// Invariants:
//  - a line that is the same as an earlier one (after the reader has made
//    its WWNs canonical and dropped a CR that ended it) is left out, so a
//    repeated line adds nothing to any view.
//  - with more than one source, each source's unqualified OS device names
//    (x and P lines) are written "HOST:NAME" with the host whose adapter
//    port the source maps them to, as sanscan writes the lines of many
//    hosts; and a host name that two sources report is written
//    "NAME@SOURCE" (the operand as given, "-" for stdin) in each, so the
//    hosts stay apart.
//  - the queryArgs vector is never changed (-b passes it on as read); the
//    records made here are owned by PvLines, the others are borrowed, so
//    queryArgs must outlive PvLines and the model built from it.
#ifndef QUILL_PV_LINES_H
#define QUILL_PV_LINES_H

#include <cstdio>

#include "args.h"

// The lines [start, start of the next source) of queryArgs came from name.
struct PvSource {
    unsigned start;
    const char* name;
};

struct PvLines {
    QueryArgument** lines; // distinct lines, by ascending type; owned array
    unsigned count;
    PtrVector* made; // of QueryArgument: the rewritten lines; owned
};

// Fills *out from the lines of queryArgs, sorted stably by ascending type
// (lines of equal type keep their input order). Where one OS device name
// stands for devices of two hosts (the lines do not tell them apart), says
// so on warn. Returns 0, or -1 when memory is short (*out is then empty).
int pv_prepareLines(PtrVector* queryArgs, const PvSource* sources, unsigned nsources, FILE* warn,
                    PvLines* out);
// Frees what pv_prepareLines made; accepts an empty or null record.
void pv_releaseLines(PvLines* lines);

#endif
