// What a query tool was asked about and this host does not have: one line
// on stderr per adapter port or target, and for a host with no adapter at
// all. The run goes on and its exit status does not change; the messages
// only say why a report or a line set is empty.
//
// Messages (program name first):
//   targetscan: adapter port 1111111111111111 is not on this host
//   unitscan: adapter port 10000000c9a00001 does not see target port 5555555555555555
//   adapterscan: this host has no FC adapter
#ifndef QUILL_QUILLT_ASKED_H
#define QUILL_QUILLT_ASKED_H

#include "vector.h"

// Input of targetscan and bindscan: adapter port WWN texts.
void quillt_sayMissingPorts(PtrVector* portTexts, const char* programName);

// unitscan, after discovery: its input (AdapterTarget records) against the
// TargetLunInfo results; only a target that gave no LUN is looked up.
void quillt_sayMissingTargets(PtrVector* adapterTargets, PtrVector* lunInfos, const char* programName);

// Input of switchscan: IESpecifier records (their adapter ports).
void quillt_sayMissingSpecifierPorts(PtrVector* specifiers, const char* programName);

// adapterscan, after discovery: the adapters found.
void quillt_sayNoAdapters(PtrVector* adapters, const char* programName);

#endif
