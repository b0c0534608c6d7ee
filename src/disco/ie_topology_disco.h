// Interconnect element (switch) topology discovery.
//
// For each wanted element, named by an IESpecifier (the element's WWN and
// the adapter port through which the fabric configuration server is asked),
// the ports of the element are listed with GPL and each port is then asked
// for its physical port number (GPPN), its state (GPS) and the ports attached
// to it (GAPNL), in that order, before the next port is asked.
//
// Invariants:
//  - One IETopology per specifier whose adapter port could be opened, in
//    specifier order; specifiers are never merged.
//  - A topology is recorded even when the element answers no port list; a
//    port keeps 0 in every field the fabric did not answer.
//  - Entry counts are never trusted beyond the bytes of the response buffer.
//  - One run (all specifiers of one call) keeps at most 65536 port records
//    and 65536 attached-port records; beyond either, the rest is left out
//    with one level-2 trace message, and elements after the port records
//    are spent are recorded without asking their port list.
//  - Each adapter is closed before the next specifier's adapter is opened.
#ifndef QUILL_IE_TOPOLOGY_DISCO_H
#define QUILL_IE_TOPOLOGY_DISCO_H

#include "quill_hbaapi.h"

struct PtrVector;

// Discovers one topology per IESpecifier of `specifiers`, in list order,
// appending each to `topologies` (a list of IETopology). A specifier whose
// adapter port no adapter has is traced at level 2 and skipped. Either list
// null: level-2 trace and no library call.
void fcad_discoverAllIETopology(PtrVector* specifiers, PtrVector* topologies);

// Creates the topology of element `ieWWN`, appends it to `topologies` and
// fills its ports with requests sent through the adapter port `adapterPort`
// of the open adapter `handle`.
void fcad_discoverIETopology(HBA_HANDLE handle, HBA_WWN adapterPort, HBA_WWN ieWWN, PtrVector* topologies);

#endif
