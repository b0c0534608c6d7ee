// Reading a SAN description (JSON) into the model, with every check a person
// writing a file by hand needs: unknown fields, wrong types, duplicate WWNs
// and references to things that do not exist each give one message naming
// the file and the place (a JSON path, or line and column for syntax).
#include "sim_load.h"
#include "sim_load_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

namespace fcsim {
namespace loader {

bool Loader::load(const json& root)
{
    if (!checkObject(root, "", {"adapters", "targets", "otherPorts", "fabrics", "faults"}))
        return false;
    return fabrics(root) && others(root) && targets(root) && adapters(root) && attachments() &&
           portDefaults() && discovered() && mappings() && faults(root);
}

} // namespace loader

using loader::json;
using loader::Loader;

namespace {

// Line and column of a byte offset, for syntax errors.
std::string place(const std::string& text, size_t offset)
{
    size_t line = 1, col = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++) {
        if (text[i] == '\n') {
            line++;
            col = 1;
        } else {
            col++;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Rejects duplicate keys, which the parser would otherwise let the last win.
struct DuplicateKeyCheck {
    std::vector<std::vector<std::string>> open;
    std::string duplicate;
    bool operator()(int depth, json::parse_event_t event, json& parsed)
    {
        (void)depth;
        if (event == json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            if (!open.empty())
                open.pop_back();
        } else if (event == json::parse_event_t::key && !open.empty()) {
            const std::string& k = parsed.get_ref<const std::string&>();
            for (const std::string& s : open.back())
                if (s == k && duplicate.empty())
                    duplicate = k;
            open.back().push_back(k);
        }
        return true;
    }
};

} // namespace

San* sanLoadText(const std::string& text, const std::string& source, std::string& error)
{
    error.clear();
    std::unique_ptr<San> san(new (std::nothrow) San);
    if (!san) {
        error = "fcsim: " + source + ": out of memory";
        return nullptr;
    }
    san->source = source;
    json root;
    DuplicateKeyCheck dup;
    try {
        root = json::parse(text, std::ref(dup));
    } catch (const json::parse_error& e) {
        std::string msg = e.what();
        // The parser quotes what it read: keep the message one clean line.
        for (char& c : msg)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '?';
        size_t colon = msg.find("syntax error");
        error = "fcsim: " + source + ": " + place(text, e.byte ? e.byte - 1 : 0) + ": " +
                (colon != std::string::npos ? msg.substr(colon) : msg);
        return nullptr;
    } catch (const std::exception& e) {
        error = "fcsim: " + source + ": " + e.what();
        return nullptr;
    }
    if (!dup.duplicate.empty()) {
        error = "fcsim: " + source + ": field \"" + dup.duplicate + "\" given twice in one object";
        return nullptr;
    }
    Loader loader(*san, error);
    bool ok;
    try {
        ok = loader.load(root);
    } catch (const std::exception& e) {
        if (error.empty())
            error = "fcsim: " + source + ": " + e.what();
        ok = false;
    }
    if (!ok) {
        if (error.empty())
            error = "fcsim: " + source + ": unusable SAN description";
        return nullptr;
    }
    return san.release();
}

San* sanLoadFile(const std::string& path, std::string& error)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error = "fcsim: " + path + ": the SAN file is not a regular file";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "fcsim: " + path + ": cannot open the SAN file: " + std::strerror(errno);
        return nullptr;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        error = "fcsim: " + path + ": cannot read the SAN file";
        return nullptr;
    }
    return sanLoadText(all.str(), path, error);
}

San* sanLoadPath(const char* path, std::string& error)
{
    return (path && *path) ? sanLoadFile(path, error)
                           : sanLoadText(sanDefaultText(), "built-in default SAN", error);
}

namespace {

void destroySan(San* san, bool)
{
    sanDestroy(san);
}

constexpr SanSource kParseEveryLoad = {sanLoadPath, destroySan};

} // namespace

const SanSource* sanParsingSource()
{
    return &kParseEveryLoad;
}

} // namespace fcsim
