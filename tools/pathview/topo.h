// Building pathview's topology from query-argument lines, and the switch
// physical connectivity view.
//
// The builder takes the lines sorted by ascending type number and hands
// each to the handler of its type: p lines (11) create the switch ports
// before c (12) and n (13) lines look them up, F lines (14) fill the LUN
// key table before P lines (15) use it; a P line whose key no F line names
// makes a LUN without a LUID under its target port. The state lines come
// last: u (17) and v (18) give an adapter port its state and speed, r (19)
// the state of a target port as one adapter port sees it. Handlers that
// only look up ignore lines whose entries do not exist; the others create
// what they name.
// Then it joins the facts: adapter ports named as attached to a switch port
// learn the switch's name (and fabric), and one display tree per host is
// built (every node goes in as the first child of its parent, so siblings
// show in reverse order of insertion).
//
// The switch view prints one block per switch, in switch table order.
#ifndef QUILL_TOPO_H
#define QUILL_TOPO_H

#include <cstdio>

#include "args.h"
#include "node.h"
#include "sbuf.h"
#include "topo_data.h"

// One handler per type number; type 0 does nothing.
typedef void (*ArgHandler)(Topology* topo, QueryArgument* arg);
#define QUILLT_HANDLER_COUNT 20
extern const ArgHandler ArgHandlerTable[QUILLT_HANDLER_COUNT];

// --- Building ---

// A new Topology filled from count arguments (sorted by ascending type),
// with its display trees built; null when args is null or memory is short.
// The arguments must outlive the Topology.
Topology* quillt_build_topology(QueryArgument** args, unsigned count);

// The entry of this name, created and inserted first when there is none;
// null when it cannot be created (the table is then unchanged). Names are
// cut to the entry's field before the lookup.
HostEntry* addHostEntry(Topology* topo, const char* name);
HBAEntry* addHBAEntry(Topology* topo, const char* wwn);
DeviceEntry* addDeviceEntry(Topology* topo, const char* wwn);
SwitchEntry* addSwitchEntry(Topology* topo, const char* wwn);
LunEntry* addLunEntry(Topology* topo, const char* luid);
// The owner is set only when the port entry is created.
SwitchPortEntry* addSwitchPortEntry(Topology* topo, const char* wwn, SwitchEntry* owner);

// Physical attachment: every adapter port attached to a port of a switch
// gets that switch's logical name, and its fabric name when it has none.
void process_switch_info(Topology* topo);
// One root node per host, in host table order, appended to trees.
void build_trees(Topology* topo);

// --- Switch view ---

// Prints the block of every switch; nothing when either is null.
void quillt_displayAllSwitchConnectivity(FILE* out, Topology* topo);
void displaySwitchConnectivity(FILE* out, Topology* topo, SwitchEntry* sw);
// Appends one label per attached WWN (each ending in a space) to text.
void get_attached_labels(Topology* topo, Sbuf* text, PtrVector* attached);
// qsort-style order of two SwitchPortEntry references: ports without a
// number first, by WWN text; then by ascending number.
int switch_port_cmpf(const void* a, const void* b);
// 1 when the switch's ports hold a port with the same WWN, else 0.
int portInSwitch(SwitchEntry* sw, SwitchPortEntry* port);
// 1 when the text is among the port's attached WWNs, else 0.
int attachedInSwitchPort(SwitchPortEntry* port, const char* wwn);

#endif
