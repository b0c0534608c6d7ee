// Generated SANs of a chosen size, for demos and benchmarks. Every target is
// reachable from exactly one adapter port and all its LUNs are mapped; with
// paths=2, adapter ports pair up across the two fabrics (ports 0 and 1, 2
// and 3, ...) and each target of a pair has one port in each fabric, so
// every LUN is seen through two adapter ports, fabrics and target ports.
// SANs generated with different host numbers (host=H) are the views of
// different hosts on one SAN: their adapter ports, and the switch ports
// these plug into, differ; the switches, the target ports and the LUNs are
// the same.
#include "sim_generate.h"
#include "sim_model.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace fcsim {

namespace {

bool parseSize(const std::string& sizes, const char* key, uint64_t& out, uint64_t max, std::string& error,
               uint64_t min = 0)
{
    std::string k = std::string(key) + "=";
    size_t pos = 0;
    while (pos <= sizes.size()) {
        size_t end = sizes.find(',', pos);
        if (end == std::string::npos)
            end = sizes.size();
        std::string item = sizes.substr(pos, end - pos);
        if (item.compare(0, k.size(), k) == 0) {
            std::string v = item.substr(k.size());
            char* stop = nullptr;
            unsigned long long n = std::strtoull(v.c_str(), &stop, 10);
            if (v.empty() || *stop || n > max || n < min) {
                error = "fcsim: --generate: " + std::string(key) + " must be a number from " +
                        std::to_string(min) + " to " + std::to_string(max);
                return false;
            }
            out = n;
        }
        pos = end + 1;
    }
    return true;
}

std::string w(uint64_t v)
{
    return "\"" + wwnText(v) + "\"";
}

} // namespace

bool sanGenerate(const std::string& sizes, std::string& out, std::string& error)
{
    static const char* keys[] = {"adapters", "ports", "targets", "luns", "switches", "host", "paths"};
    size_t pos = 0;
    while (pos < sizes.size()) {
        size_t end = sizes.find(',', pos);
        if (end == std::string::npos)
            end = sizes.size();
        std::string item = sizes.substr(pos, end - pos);
        bool known = false;
        for (const char* k : keys)
            known = known || item.compare(0, std::string(k).size() + 1, std::string(k) + "=") == 0;
        if (!known) {
            error = "fcsim: --generate: unknown item \"" + item +
                    "\" (expected adapters=A,ports=P,targets=T,luns=L,switches=S,host=H,paths=1|2)";
            return false;
        }
        pos = end + 1;
    }
    uint64_t adapters = 1, ports = 2, targets = 4, luns = 8, switches = 1, host = 0, paths = 1;
    if (!parseSize(sizes, "adapters", adapters, 64, error) || !parseSize(sizes, "ports", ports, 16, error) ||
        !parseSize(sizes, "targets", targets, 4096, error) || !parseSize(sizes, "luns", luns, 16384, error) ||
        !parseSize(sizes, "switches", switches, 64, error) || !parseSize(sizes, "host", host, 255, error) ||
        !parseSize(sizes, "paths", paths, 2, error, 1))
        return false;
    uint64_t totalPorts = adapters * ports;
    if (paths == 2 && totalPorts < 2) {
        error = "fcsim: --generate: paths=2 needs two adapter ports (one per fabric)";
        return false;
    }
    uint64_t fabrics = totalPorts > 1 ? 2 : 1;
    if (switches == 0)
        switches = 1;
    // WWN plan: adapter ports 10:00:00:00:c9:AA:PP:HH (H = host number),
    // switches 10:00:00:05:1e:FF:SS:00 with ports ...:SS:NN (an adapter
    // port's switch port 20:00:HH:00:51:eF:SS:NN, number NN + 256 H),
    // targets 50:0a:09:8P:PP:TT:TT:01 (P = adapter port number).
    auto adapterPort = [host](uint64_t a, uint64_t p) {
        return 0x10000000c9000000ull | a << 16 | p << 8 | host;
    };
    auto switchWwn = [](uint64_t f, uint64_t s) { return 0x1000000051e00000ull | f << 16 | s << 8; };
    auto switchPort = [](uint64_t f, uint64_t s, uint64_t n) {
        return 0x2000000051e00000ull | f << 16 | s << 8 | n;
    };
    auto targetPort = [](uint64_t gp, uint64_t t) { return 0x500a098000000001ull | gp << 24 | t << 8; };

    // Which switch port each N port attaches to: per fabric, targets and
    // adapter ports go round robin over the switches; port numbers count up
    // per switch after the ISL ports (0 and 1).
    std::vector<std::vector<std::vector<uint64_t>>> attached(fabrics,
                                                             std::vector<std::vector<uint64_t>>(switches));
    for (uint64_t gp = 0; gp < totalPorts; gp++) {
        uint64_t f = gp % fabrics;
        attached[f][(gp / fabrics) % switches].push_back(adapterPort(gp / ports, gp % ports));
        for (uint64_t t = 0; t < targets; t++)
            attached[f][(t + gp) % switches].push_back(targetPort(gp, t));
    }

    std::ostringstream o;
    o << "{\n  \"adapters\": [\n";
    for (uint64_t a = 0; a < adapters; a++) {
        o << "    {\"name\": \"fcsim-" << a << "\", \"model\": \"FCSIM-" << ports << "P\", \"ports\": [\n";
        for (uint64_t p = 0; p < ports; p++) {
            uint64_t gp = a * ports + p;
            o << "      {\"portWWN\": " << w(adapterPort(a, p)) << ", \"fabric\": \"fabric-"
              << char('a' + gp % fabrics) << "\", \"discovered\": [";
            for (uint64_t t = 0; t < targets; t++)
                o << (t ? ", " : "") << w(targetPort(gp, t));
            o << "], \"mappings\": \"auto\"}" << (p + 1 < ports ? "," : "") << "\n";
        }
        o << "    ]}" << (a + 1 < adapters ? "," : "") << "\n";
    }
    o << "  ],\n  \"targets\": [\n";
    bool first = true;
    // The adapter port a target port is seen by stays gp; with paths=2 the
    // target of an even gp also has the port its partner gp + 1 sees.
    auto portEntry = [&](uint64_t gp, uint64_t t) {
        o << "{\"portWWN\": " << w(targetPort(gp, t)) << ", \"fabric\": \"fabric-" << char('a' + gp % fabrics)
          << "\"}";
    };
    for (uint64_t gp = 0; gp < totalPorts; gp++) {
        const bool paired = paths == 2 && gp % 2 == 0 && gp + 1 < totalPorts;
        if (paths == 2 && gp % 2 == 1)
            continue; // written with its partner
        for (uint64_t t = 0; t < targets; t++) {
            o << (first ? "" : ",\n") << "    {\"ports\": [";
            portEntry(gp, t);
            if (paired) {
                o << ", ";
                portEntry(gp + 1, t);
            }
            o << "], \"inquiry\": {\"vendor\": \"QUILLSIM\", \"product\": \"GEN DISK\"}, "
              << "\"serialNumber\": \"G" << gp << "T" << t << "L\", \"luns\": [";
            if (luns)
                o << "{\"lun\": 0, \"count\": " << luns << "}";
            o << "]}";
            first = false;
        }
    }
    o << "\n  ],\n  \"fabrics\": [\n";
    for (uint64_t f = 0; f < fabrics; f++) {
        o << "    {\"name\": \"fabric-" << char('a' + f) << "\", \"switches\": [\n";
        for (uint64_t s = 0; s < switches; s++) {
            o << "      {\"wwn\": " << w(switchWwn(f, s)) << ", \"logicalName\": \"gen-" << char('a' + f) << s
              << "\", \"vendor\": \"QUILLSIM\", \"model\": \"GEN-SW\", \"release\": \"1.0\", \"ports\": [";
            uint64_t n = 0;
            // ISL to the next switch in the chain, from port 0.
            if (s + 1 < switches)
                o << "{\"wwn\": " << w(switchPort(f, s, n)) << ", \"number\": " << n << ", \"attached\": ["
                  << w(switchPort(f, s + 1, 1)) << "]}, ";
            n++;
            if (s > 0)
                o << "{\"wwn\": " << w(switchPort(f, s, n)) << ", \"number\": " << n << "}, ";
            n++;
            bool firstPort = true;
            for (uint64_t x : attached[f][s]) {
                if (n > 255)
                    break;
                // The host's own switch ports: where its adapter ports plug in.
                bool own = (x >> 32) == 0x10000000ull;
                uint64_t wwn = switchPort(f, s, n) | (own ? host << 40 : 0);
                uint64_t number = n + (own ? 256 * host : 0);
                o << (firstPort ? "" : ", ") << "{\"wwn\": " << w(wwn) << ", \"number\": " << number
                  << ", \"attached\": [" << w(x) << "]}";
                firstPort = false;
                n++;
            }
            std::string ports_ = o.str();
            if (firstPort && ports_.size() >= 2 && ports_.compare(ports_.size() - 2, 2, ", ") == 0) {
                ports_.resize(ports_.size() - 2);
                o.str(ports_);
                o.seekp(0, std::ios::end);
            }
            o << "]}" << (s + 1 < switches ? "," : "") << "\n";
        }
        o << "    ]}" << (f + 1 < fabrics ? "," : "") << "\n";
    }
    o << "  ]\n}\n";
    out = o.str();
    return true;
}

} // namespace fcsim
