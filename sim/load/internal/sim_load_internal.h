// What the files of the SAN loader share: the Loader record that reads one
// parsed SAN description into a San, section by section, and the checked
// JSON readers every section uses.
//
// Invariants:
// - Every reader returns true when the value is absent (an optional field
//   keeps its default) or read; it returns false after one message has been
//   written through `fail`. `fail` keeps the first message of a load: later
//   failures on the way out do not replace it.
// - Paths are JSON paths as the writer of the file sees them
//   ("adapters[0].ports[1].fabric"); the empty path is the top level.
// - The sections run in the order of Loader::load: fabrics, other ports,
//   targets and adapters register every WWN (`wwnPaths_`, San::ports) before
//   the cross-reference passes (attachments, port defaults, discovered
//   ports, mappings) and the faults look any of them up.
// - `pending_` holds one entry per N port (other, target, adapter) in the
//   order read; its `discovered` and `mappings` point into the parsed JSON,
//   which outlives the Loader.
#ifndef FCSIM_SIM_LOAD_INTERNAL_H
#define FCSIM_SIM_LOAD_INTERNAL_H

#include "sim_model.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace fcsim {
namespace loader {

using json = nlohmann::json;

// One name a number may be given by in the SAN file.
struct NameNum {
    const char* name;
    uint32_t value;
};

// Standard INQUIRY settings, merged from target to LUN (sim_load_devices.cpp).
struct InqSpec;

// A switch port's type while loading, before its attachments decide it
// (no FC-GS port type has this code).
constexpr uint8_t kTypeUndecided = 0xFF;

// A port's settings that are defaulted after all ports are known.
struct PendingPort {
    PortRef ref;
    std::string path;
    bool hasFcId = false, hasType = false, hasState = false;
    bool hasNode = false;
    bool hasFabric = false;
    const json* discovered = nullptr; // adapter ports only
    const json* mappings = nullptr;
};

class Loader {
public:
    Loader(San& san, std::string& error) : san_(san), error_(error) { }

    bool load(const json& root);

private:
    San& san_;
    std::string& error_;
    std::vector<PendingPort> pending_;
    std::unordered_map<Wwn, std::string> wwnPaths_;
    uint32_t hostNumber_ = 0;
    uint32_t autoDevices_ = 0;

    // The checked JSON readers (sim_load_json.cpp).
    bool fail(const std::string& path, const std::string& msg);

    static std::string at(const std::string& path, const std::string& key)
    {
        return path.empty() ? key : path + "." + key;
    }
    static std::string at(const std::string& path, size_t i)
    {
        return path + "[" + std::to_string(i) + "]";
    }

    bool checkObject(const json& v, const std::string& path, std::initializer_list<const char*> keys);

    static const json* field(const json& obj, const char* key)
    {
        auto it = obj.find(key);
        return it == obj.end() ? nullptr : &*it;
    }

    bool array(const json& obj, const char* key, const std::string& path, const json*& out);
    bool number(const json& v, const std::string& path, uint64_t& out, uint64_t max);

    template <typename T>
    bool num(const json& obj, const char* key, const std::string& path, T& out, uint64_t max)
    {
        const json* v = field(obj, key);
        if (!v)
            return true;
        uint64_t n;
        if (!number(*v, at(path, key), n, max))
            return false;
        out = static_cast<T>(n);
        return true;
    }

    bool text(const json& obj, const char* key, const std::string& path, std::string& out, size_t max);
    bool boolean(const json& obj, const char* key, const std::string& path, bool& out);

    template <size_t N>
    bool named(const json& v, const std::string& path, const NameNum (&table)[N], uint32_t& out, uint64_t max)
    {
        if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            for (const NameNum& n : table)
                if (s == n.name) {
                    out = n.value;
                    return true;
                }
            if (s.compare(0, 2, "0x") != 0) {
                std::string names;
                for (const NameNum& n : table)
                    names += std::string(names.empty() ? "" : ", ") + n.name;
                return fail(path, "unknown name \"" + s + "\" (one of " + names + ", or a number)");
            }
        }
        uint64_t n;
        if (!number(v, path, n, max))
            return false;
        out = static_cast<uint32_t>(n);
        return true;
    }

    template <size_t N>
    bool namedField(const json& obj, const char* key, const std::string& path, const NameNum (&table)[N],
                    uint32_t& out, uint64_t max, bool* given = nullptr)
    {
        const json* v = field(obj, key);
        if (!v)
            return true;
        if (given)
            *given = true;
        return named(*v, at(path, key), table, out, max);
    }

    bool wwnValue(const json& v, const std::string& path, Wwn& out);
    bool wwnField(const json& obj, const char* key, const std::string& path, Wwn& out, bool required,
                  bool* given = nullptr);
    bool hexBytes(const json& v, const std::string& path, std::vector<uint8_t>& out);
    bool textOrHex(const json& v, const std::string& path, std::vector<uint8_t>& out);
    bool lunValue(const json& v, const std::string& path, uint64_t& fcpLun, bool& isNumber,
                  uint32_t& number_);

    // Ports and fabrics (sim_load_fabrics.cpp).
    bool registerWwn(Wwn w, const std::string& path, PortRef ref);
    PortInfo& info(const PortRef& r);
    bool fabricRef(const json& v, const std::string& path, int& out);
    bool fc4Types(const json& obj, const char* key, const std::string& path, uint8_t bits[32]);
    bool speeds(const json& obj, const char* key, const std::string& path, uint32_t& out);
    bool portInfo(const json& p, const std::string& path, PortInfo& pi, PendingPort& pend);
    bool fabrics(const json& root);
    bool adapters(const json& root);

    // Devices: other ports, targets and their LUNs (sim_load_devices.cpp).
    bool rnid(const json& v, const std::string& path, Rnid& r);
    bool inquiry(const json& v, const std::string& path, InqSpec& q);
    static std::vector<uint8_t> buildInquiry(const InqSpec& q);
    bool vpd(const json& v, const std::string& path, std::map<uint8_t, VpdPage>& pages);
    bool capacity(const json& v, const std::string& path, uint64_t& blocks, uint32_t& blockSize);
    bool designator(const json& v, const std::string& path, Designator& d);
    bool others(const json& root);
    bool targets(const json& root);
    bool target(const json& t, const std::string& path, uint32_t ti);

    // The cross-reference passes (sim_load_refs.cpp).
    bool attachments();
    bool portDefaults();
    bool discovered();
    bool mappings();

    // Faults (sim_load_faults.cpp).
    bool faults(const json& root);
};

} // namespace loader
} // namespace fcsim

#endif
