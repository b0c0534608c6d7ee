// What the model's tests reach inside node.cpp and topo_data.cpp: bare
// nodes, the entry life cycle and the text maps' and lists' own helpers.
#ifndef QUILL_PV_INTERNAL_H
#define QUILL_PV_INTERNAL_H

#include "node.h"
#include "topo_data.h"

// --- Entry life cycle ---
// Each create zero-fills the record, copies the name cut to its field and
// sets every text field to ""; null when memory is short. Each destroy
// accepts null.

HostEntry* pv_createHostEntry(const char* name);
HBAEntry* pv_createHBAEntry(const char* wwn);
SwitchEntry* pv_createSwitchEntry(const char* wwn);
// portNumber starts at -1; owner is stored as given.
SwitchPortEntry* pv_createSwitchPortEntry(const char* wwn, SwitchEntry* owner);
DeviceEntry* pv_createDeviceEntry(const char* wwn);
LunEntry* pv_createLunEntry(const char* luid);
// A LUN without a LUID: empty luid, lunKey the LUN key cut to its field.
LunEntry* pv_createKeyedLunEntry(const char* lunKey);

void pv_destroyHostEntry(HostEntry* e);
void pv_destroyHBAEntry(HBAEntry* e);
void pv_destroySwitchEntry(SwitchEntry* e);
void pv_destroySwitchPortEntry(SwitchPortEntry* e);
void pv_destroyDeviceEntry(DeviceEntry* e);
void pv_destroyLunEntry(LunEntry* e);

// --- Nodes, text maps and lists ---

// A zero-filled node (empty label, no sibling, no child), or null.
Node* pv_createNode(void);

// Sets the label with a printf format, cutting it to PV_LABEL_LEN.
// Returns 0, or -1 when memory is short (the label is then empty).
int pv_setNodeLabel(Node* node, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Number of keys; 0 for null.
unsigned pv_textMapSize(const TextMap* map);

// Calls fn(key, value) for every key, in no fixed order.
void pv_textMapApply(TextMap* map, void (*fn)(void* key, void* value));

// 1 when an element of list has this key, else 0. Scans short lists and
// uses (building it on first need) *index for long ones.
int pv_listHasKey(PtrVector* list, TextMap** index, ListKeyFn keyOf, const char* key);

// Appends element (making *list on the first one) and records its key in
// *index when there is one. Returns 0, or -1 when memory is short (the
// element stays the caller's).
int pv_listAppend(PtrVector** list, TextMap** index, ListKeyFn keyOf, void* element);

#endif
