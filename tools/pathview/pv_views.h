// pathview's views over the topology beside the display trees: the
// switch view, the redundancy audit (-r) and the topology as a Graphviz DOT
// document (-g, LUNs too with -g -g).
//
// Each reads the Topology built from the sorted lines and never change it.
// A host's LUNs are those behind the target ports its adapter ports see
// (`a`, `t`, `l` lines); a LUN's OS devices on a host are its `P` paths that
// an `x` line maps to one of that host's adapter ports, so the devices of
// hosts that share an array stay with their own host.
#ifndef QUILL_PV_VIEWS_H
#define QUILL_PV_VIEWS_H

#include <cstdio>

#include "args.h"
#include "topo_data.h"

// The switch physical connectivity view: one block per switch, in switch
// table order; nothing when either is null.
void pv_displayAllSwitchConnectivity(FILE* out, Topology* topo);

// qsort-style order of two SwitchPortEntry references: ports without a
// number first, by WWN text; then by ascending number.
int pv_compareSwitchPorts(const void* a, const void* b);

// The audit: for every host and LUN, its OS devices and the number of
// distinct paths (adapter port to target port), adapter ports, fabrics and
// target ports of those paths, with the verdict of the redundancy rule
// (audit.h) judged on the paths that are up: a path is down when its
// adapter port's state (u line) or its target port's state as that adapter
// port sees it (r line) is known and not online. When any state line was
// read a column of the paths up follows the paths; without one the table
// is the one the lines always gave. A port without a fabric name (no `A`
// line) is in no fabric: paths through it share none. A LUN without a
// LUID is listed by its LUN key as "not audited". Rows flagged first, then
// the redundant ones, then the ones not audited, each by host and LUN;
// then one summary line: the LUNs with a single point of failure (not the
// degraded ones) of those audited, and the count not audited. A null
// topology (no line at all) gives the heading and a summary of nothing.
// Returns the number of LUNs flagged (any verdict but redundant).
int pv_printAudit(FILE* out, Topology* topo);

// The DOT document: hosts, their adapter ports, the fabrics (clusters)
// with their switches and inter-switch links, target ports, and with
// withLuns the LUNs behind each target port; labels as the views show
// them. Every text is written as a DOT quoted string.
void pv_printDot(FILE* out, Topology* topo, int withLuns);

// Writes a text as a DOT quoted string: the quotes around it, '"' and '\'
// escaped with a backslash, line breaks as \n, other control bytes left out.
void pv_dotString(FILE* out, const char* text);

// One scan as pathview reads it: the topology and the lines (sorted by
// type) it was built from, both borrowed.
struct PvScan {
    Topology* topo;
    QueryArgument** lines;
    unsigned count;
};

// -J: the whole model (hosts, adapter ports, targets, LUNs with their
// paths and audit verdicts, switches) as one JSON document, laid out as
// docs/pathview.schema.json says. Returns 0, or 2 when memory ran out.
int pv_printJson(FILE* out, Topology* topo, QueryArgument** lines, unsigned count);

// -d: what changed from one scan to the other, per host (hosts, adapter
// ports and their states, speeds, fabrics and switches, the targets each
// port sees and their states, LUNs, capacities, verdicts, paths, OS
// devices), then target products and switches; the LUNs that lost
// redundancy first. One line per change and a summary line, nothing when
// nothing changed; with asJson the changes as one JSON document. out may
// be null (-s: the status alone). Returns 0 when nothing changed, 7 when
// something did, 2 when memory ran out.
int pv_printDiff(FILE* out, const PvScan* before, const PvScan* after, int asJson);

// Appends the lines of a line file ("-": stdin) to lines. Returns 0, or -1
// after saying on stderr why the file could not be read.
int pv_readLineFile(const char* path, PtrVector* lines);

// -J and -d, counted by pv_takeOptions.
extern int pv_jsonWanted, pv_diffWanted;

// Whether the modes go together: -J takes neither -r nor -g; -d takes two
// operands (at most one of them "-") and neither -i, -b, -r nor -g.
bool pv_modesValid(const ToolArguments* args, int operands, char** operand, int audit, int graph);

// pathview -d OLD NEW: reads both files, prints the changes (-J: as JSON;
// -s: nothing) on stdout. Returns the exit status: 0 nothing changed, 7
// something did, 4 a file could not be read, 2 memory ran out.
int pv_runDiff(const ToolArguments* args, const char* beforePath, const char* afterPath);

// pathview's own options, -r (audit), -g (graph; twice: with LUNs) and -o
// (natural order), taken out of the command line before the options all tools share are
// parsed. They may stand alone or among other option letters ("-ig");
// the value of -t is never read as options. Returns the new argc; argv is
// rewritten in place (option texts that keep other letters are rewritten
// into `store`, which must hold argc texts of ARGS_VALUE_MAX + 1 bytes).
int pv_takeOptions(int argc, char** argv, char (*store)[ARGS_VALUE_MAX + 1], int* audit, int* graph,
                   int* order);

// The lines of pathview's help for its own options, after the shared text.
void pv_usage(FILE* out);

// -o: orders every tree's siblings (by kind, then the WWN in brackets,
// then the label, digit runs as numbers) and the hosts (by name), in
// place. Returns 0, or -1 when memory ran short (what could not be ordered
// keeps its order).
int pv_orderTopology(Topology* topo);

#endif
