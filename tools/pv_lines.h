// pathview's input: the lines of stdin and of each line file given as an
// operand, made into the one set of distinct lines the model is built from.
//
// Invariants:
//  - the lines handed to the model are canonical: every WWN, LUID and LUN
//    key in lower case with any "0x" prefix dropped (a WWN written as eight
//    colon-separated byte pairs is joined), and a CR that ended the line is
//    gone; a line that is the same as an earlier one in that form is left
//    out, so a repeated line adds nothing to any view.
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
    QueryArgument** lines; // distinct canonical lines, by ascending type; owned array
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

// The canonical form of a WWN, LUID or LUN key text into buf (size
// QUILLT_ARG_MAX + 1); other texts are copied unchanged. Returns buf.
char* pv_canonicalHex(char* buf, const char* text);

#endif
