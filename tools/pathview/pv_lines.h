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
//  - every distinct line is a copy PvLines owns, in its own blocks, with
//    each text kept once however many lines name it (a WWN, LUID or LUN
//    key is the same pointer in every line that has it): the model points
//    into these copies, so PvLines must outlive it, and the model needs
//    nothing of the records read.
//  - pv_prepareLines leaves the queryArgs vector and its records as they
//    are (-b passes them on as read); pv_takeLines frees each record once
//    it is copied, so the lines are never held twice.
#ifndef QUILL_PV_LINES_H
#define QUILL_PV_LINES_H

#include <cstdio>

#include "args.h"

// The lines [start, start of the next source) of queryArgs came from name.
struct PvSource {
    unsigned start;
    const char* name;
};

// A block of the copies; opaque.
struct PvLineBlock;

struct PvLines {
    QueryArgument** lines; // distinct lines, by ascending type; owned array
    unsigned count;
    PvLineBlock* blocks; // the copies and their texts; owned
};

// Fills *out from the lines of queryArgs, sorted stably by ascending type
// (lines of equal type keep their input order). Where one OS device name
// stands for devices of two hosts (the lines do not tell them apart), says
// so on warn. Returns 0, or -1 when memory is short (*out is then empty).
int pv_prepareLines(PtrVector* queryArgs, const PvSource* sources, unsigned nsources, FILE* warn,
                    PvLines* out);
// As pv_prepareLines, taking the records of *queryArgs (a vector that does
// not own them): each is freed as soon as it is copied, and the vector as
// soon as it is not needed; *queryArgs is null on return, even when memory
// is short (what was read is then lost; *out is empty).
int pv_takeLines(PtrVector** queryArgs, const PvSource* sources, unsigned nsources, FILE* warn, PvLines* out);
// Frees what pv_prepareLines or pv_takeLines made; accepts an empty or null record.
void pv_releaseLines(PvLines* lines);

#endif
