// Test support for pathview's model: builds a Topology from query-argument
// line text the way the program does (read, stable sort by type, build)
// and renders its views to strings.
#ifndef QUILL_TEST_PV_SUPPORT_H
#define QUILL_TEST_PV_SUPPORT_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "args.h"
#include "capture_file.h"
#include "node.h"
#include "topo.h"
#include "topo_data.h"

// Owns the query records, the sorted array of pointers to them and the topology built from it.
// Pointers handed out stay valid until the next build() or destruction.
class PvModel {
public:
    PvModel() = default;
    explicit PvModel(const std::string& lines)
    {
        build(lines);
    }
    ~PvModel()
    {
        reset();
    }
    // A copy would free the same records twice.
    PvModel(const PvModel&) = delete;
    PvModel& operator=(const PvModel&) = delete;

    void build(const std::string& lines)
    {
        reset();
        args_ = vectorCreate(64);
        // fmemopen may reject a zero size, so empty text skips the read and leaves the list empty.
        if (!lines.empty()) {
            FILE* in = fmemopen(const_cast<char*>(lines.data()), lines.size(), "r");
            quillt_readQueryArgLines(in, args_);
            fclose(in);
        }
        unsigned n = vectorSize(args_);
        sorted_ = reinterpret_cast<QueryArgument**>(vectorToArray(args_));
        // The stable sort keeps lines of equal type in input order: types 3, 1, 3 become 1, 3, 3
        // with the first 3 still ahead.
        if (sorted_ != nullptr)
            std::stable_sort(sorted_, sorted_ + n,
                             [](QueryArgument* a, QueryArgument* b) { return a->type < b->type; });
        topo_ = quillt_build_topology(sorted_, n);
    }

    Topology* topo() const
    {
        return topo_;
    }
    // The lines the model was built from, sorted by type.
    QueryArgument** lines() const
    {
        return sorted_;
    }
    unsigned count() const
    {
        return vectorSize(args_);
    }

    // Every host tree, each as quillt_displayTree prints it.
    std::string trees() const
    {
        // Needs a prior build(), because topo_ is dereferenced here.
        return capture([this](FILE* out) {
            for (unsigned i = 0; i < vectorSize(topo_->trees); i++)
                quillt_displayTree(out,
                                   static_cast<Node*>(vectorElementAt(topo_->trees, static_cast<int>(i))));
        });
    }
    std::string switches() const
    {
        return capture([this](FILE* out) { quillt_displayAllSwitchConnectivity(out, topo_); });
    }

    template <typename F>
    static std::string capture(F print)
    {
        return quilltest::captureFile(print);
    }

private:
    // Leaves the members null, so build() and the destructor can both call it. Records are freed
    // once, through args_, since sorted_ holds the same pointers; that must come before the vector
    // is destroyed.
    void reset()
    {
        quillt_destroyTopology(topo_);
        topo_ = nullptr;
        free(sorted_);
        sorted_ = nullptr;
        vectorApply(args_, [](void* a) { quillt_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
        vectorDestroy(args_);
        args_ = nullptr;
    }

    PtrVector* args_ = nullptr;
    QueryArgument** sorted_ = nullptr;
    Topology* topo_ = nullptr;
};

// The caller names T, and nothing checks it against what the table stores.
template <typename T>
T* pvGet(HashMap* table, const char* key)
{
    return static_cast<T*>(htableGet(table, key));
}

template <typename T>
T* pvGet(TextMap* table, const char* key)
{
    return static_cast<T*>(quillt_textMapGet(table, key));
}

#endif
