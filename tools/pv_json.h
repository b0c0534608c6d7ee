// The pathview model as a JSON value, shared by -J (the model) and -d (the
// changes between two models). The document's layout is described by
// docs/pathview.schema.json.
//
// Every text of the model goes through the text rule (text.h) before it
// becomes a JSON string, so the values are always valid UTF-8. Every list
// is sorted by its key (hosts by name, ports and targets by WWN, LUNs by
// LUID or LUN key, paths by adapter port then target port), so the same
// lines always give the same document.
//
// The builders allocate through nlohmann::ordered_json and std containers: when
// memory runs out they throw std::bad_alloc, which the printers of
// pv_views.h catch and turn into status 2.
#ifndef QUILL_PV_JSON_H
#define QUILL_PV_JSON_H

#include <nlohmann/json.hpp>

#include "args.h"
#include "topo_data.h"

// The model of one scan: the topology and the sorted lines it was built
// from (the lines give the LUN key of each OS device and the LUNs
// without a LUID). A null topology gives an empty model.
nlohmann::ordered_json pv_modelJson(Topology* topo, QueryArgument** lines, unsigned count);

// The changes from one model (as pv_modelJson makes it) to another, as the
// document that -d -J writes: {"changed", "summary", "changes"}; the
// changes that lose redundancy come first.
nlohmann::ordered_json pv_diffJson(const nlohmann::ordered_json& before, const nlohmann::ordered_json& after);

#endif
