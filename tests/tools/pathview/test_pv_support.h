// Test support for pathview's model: builds a Topology from query-argument
// line text the way the program does (read each source, make the distinct
// canonical lines, build) and renders its views to strings.
#ifndef QUILL_TEST_PV_SUPPORT_H
#define QUILL_TEST_PV_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "args.h"
#include "capture_file.h"
#include "node.h"
#include "pv_lines.h"
#include "pv_views.h"
#include "topo_data.h"

class PvModel {
public:
    PvModel() = default;
    explicit PvModel(const std::string& lines)
    {
        build(lines);
    }
    explicit PvModel(const std::vector<std::pair<std::string, std::string>>& sources)
    {
        build(sources);
    }
    ~PvModel()
    {
        reset();
    }
    PvModel(const PvModel&) = delete;
    PvModel& operator=(const PvModel&) = delete;

    void build(const std::string& lines)
    {
        build(std::vector<std::pair<std::string, std::string>> {{"-", lines}});
    }

    // Lines of several sources (name, text), as pathview reads stdin and
    // its operands: each source's lines after the ones before; warnings
    // are kept for warnings().
    void build(const std::vector<std::pair<std::string, std::string>>& sources)
    {
        reset();
        args_ = vectorCreate(64);
        names_.clear();
        for (const auto& s : sources)
            names_.push_back(s.first);
        std::vector<PvSource> starts;
        for (size_t i = 0; i < sources.size(); i++) {
            starts.push_back(PvSource {vectorSize(args_), names_[i].c_str()});
            const std::string& text = sources[i].second;
            if (text.empty())
                continue;
            FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
            args_readQueryArgLines(in, args_);
            fclose(in);
        }
        warnings_ = capture([&](FILE* warn) {
            if (pv_takeLines(&args_, starts.data(), static_cast<unsigned>(starts.size()), warn, &lines_) != 0)
                lines_ = PvLines {};
        });
        topo_ = pv_buildTopology(lines_.lines, lines_.count);
    }

    const std::string& warnings() const
    {
        return warnings_;
    }

    Topology* topo() const
    {
        return topo_;
    }
    // The lines the model was built from: distinct, sorted by type.
    QueryArgument** lines() const
    {
        return lines_.lines;
    }
    unsigned count() const
    {
        return lines_.count;
    }

    // Every host tree, each as pv_displayTree prints it.
    std::string trees() const
    {
        return capture([this](FILE* out) {
            for (unsigned i = 0; i < vectorSize(topo_->trees); i++)
                pv_displayTree(out, static_cast<Node*>(vectorElementAt(topo_->trees, static_cast<int>(i))));
        });
    }
    std::string switches() const
    {
        return capture([this](FILE* out) { pv_displayAllSwitchConnectivity(out, topo_); });
    }

    template <typename F>
    static std::string capture(F print)
    {
        return quilltest::captureFile(print);
    }

private:
    void reset()
    {
        pv_destroyTopology(topo_);
        topo_ = nullptr;
        pv_releaseLines(&lines_);
        vectorApply(args_, [](void* a) { args_destroyQueryArgument(static_cast<QueryArgument*>(a)); });
        vectorDestroy(args_);
        args_ = nullptr;
    }

    PtrVector* args_ = nullptr;
    PvLines lines_ {};
    std::vector<std::string> names_;
    std::string warnings_;
    Topology* topo_ = nullptr;
};

template <typename T>
T* pvGet(HashMap* table, const char* key)
{
    return static_cast<T*>(htableGet(table, key));
}

template <typename T>
T* pvGet(TextMap* table, const char* key)
{
    return static_cast<T*>(pv_textMapGet(table, key));
}

#endif
