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

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "args.h"
#include "topo_data.h"

// The model of one scan made into JSON a host at a time, so that a
// document of many hosts is never held whole. Hosts are in identity
// order. Borrows the topology and the lines, which must outlive it.
class PvModelJson {
public:
    PvModelJson(Topology* topo, QueryArgument** lines, unsigned count);
    ~PvModelJson();
    PvModelJson(const PvModelJson&) = delete;
    PvModelJson& operator=(const PvModelJson&) = delete;

    size_t hostCount() const;
    // The identity of host i (the text rule applied to its name).
    const std::string& identity(size_t i) const;
    // Host i's object; counts its LUNs into audit().
    nlohmann::ordered_json host(size_t i);
    nlohmann::ordered_json targets() const;
    nlohmann::ordered_json switches() const;
    // The audit summary of the hosts made so far.
    nlohmann::ordered_json audit() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The model of one scan: the topology and the sorted lines it was built
// from (the lines give the LUN key of each OS device and the LUNs
// without a LUID). A null topology gives an empty model.
nlohmann::ordered_json pv_modelJson(Topology* topo, QueryArgument** lines, unsigned count);

// The changes from one model to another, as the document that -d -J
// writes: {"version", "changed", "summary", "changes"}; the changes that
// lose redundancy come first. Hosts are compared a pair at a time.
nlohmann::ordered_json pv_diffJson(PvModelJson& before, PvModelJson& after);

#endif
