// The redundancy rule over one LUN's paths.
#include "audit.h"

#include <cstring>

namespace {

// Distinct values of one field over the chosen paths; a LUN has few
// paths, so a scan over the ones before is enough.
template <typename Field>
unsigned distinct(const AuditPath* paths, size_t count, bool upOnly, Field field, bool* anyEmpty)
{
    unsigned n = 0;
    for (size_t i = 0; i < count; ++i) {
        // Only the down state is skipped, so a path of unknown state is counted as up.
        if (upOnly && paths[i].state == AUDIT_STATE_DOWN)
            continue;
        std::string_view v = field(paths[i]);
        // An empty value adds nothing to the count and is only reported through anyEmpty; for
        // fabrics it marks a path outside any fabric.
        if (v.empty()) {
            if (anyEmpty != nullptr)
                *anyEmpty = true;
            continue;
        }
        bool seen = false;
        // A down path before this one must not hide its value, as it was never counted itself.
        // With port A down at index 0 and A up at index 1, an upOnly count has to give 1, not 0.
        for (size_t j = 0; j < i && !seen; ++j)
            seen = !(upOnly && paths[j].state == AUDIT_STATE_DOWN) && field(paths[j]) == v;
        n += seen ? 0 : 1;
    }
    return n;
}

std::string_view portOf(const AuditPath& p)
{
    return p.adapterPort;
}
std::string_view fabricOf(const AuditPath& p)
{
    return p.fabric;
}
std::string_view targetOf(const AuditPath& p)
{
    return p.targetPort;
}

void setText(AuditResult* r, const char* text)
{
    strncpy(r->text, text, sizeof r->text - 1);
    r->text[sizeof r->text - 1] = '\0';
}

} // namespace

// Fills the totals over all paths first, so they are set whatever the verdict, then tests the
// verdicts in order and returns at the first that fits.
int audit_judge(const AuditPath* paths, size_t count, AuditResult* out)
{
    if (out == nullptr || (paths == nullptr && count > 0))
        return -1;
    // The zeroed text is what lets the reason words be appended below, and the early verdicts
    // leave reasons at 0.
    memset(out, 0, sizeof *out);
    out->paths = static_cast<unsigned>(count);
    for (size_t i = 0; i < count; ++i)
        out->pathsUp += paths[i].state == AUDIT_STATE_DOWN ? 0 : 1;
    out->ports = distinct(paths, count, false, portOf, nullptr);
    out->fabrics = distinct(paths, count, false, fabricOf, nullptr);
    out->targets = distinct(paths, count, false, targetOf, nullptr);

    if (count == 0) {
        out->verdict = AUDIT_NO_PATH;
        setText(out, "no path");
        return 0;
    }
    if (out->pathsUp == 0) {
        out->verdict = AUDIT_NO_PATH_UP;
        setText(out, "no path up");
        return 0;
    }
    // Tested before the shared check, because a lone path with all three names set would count 1
    // for each and be judged as shared.
    if (out->pathsUp == 1) {
        out->verdict = AUDIT_SINGLE_PATH;
        setText(out, "single path");
        return 0;
    }
    bool direct = false;
    unsigned upPorts = distinct(paths, count, true, portOf, nullptr);
    unsigned upFabrics = distinct(paths, count, true, fabricOf, &direct);
    unsigned upTargets = distinct(paths, count, true, targetOf, nullptr);
    // Two up paths P1/F1/T1 and P2/F1/T2 give counts 2, 1 and 2, so only the fabric bit is set.
    // Were the second path's fabric empty, the count would still be 1 but direct would clear the
    // bit.
    out->reasons = (upPorts == 1 ? unsigned {AUDIT_ONE_ADAPTER_PORT} : 0u) |
                   (upFabrics == 1 && !direct ? unsigned {AUDIT_ONE_FABRIC} : 0u) |
                   (upTargets == 1 ? unsigned {AUDIT_ONE_TARGET_PORT} : 0u);
    if (out->reasons != 0) {
        static constexpr struct {
            unsigned bit;
            const char* words;
        } reasonWords[] = {
            {AUDIT_ONE_ADAPTER_PORT, "one adapter port"},
            {AUDIT_ONE_FABRIC, "one fabric"},
            {AUDIT_ONE_TARGET_PORT, "one target port"},
        };
        out->verdict = AUDIT_SHARED;
        for (const auto& w : reasonWords) {
            if ((out->reasons & w.bit) == 0)
                continue;
            // All three reasons with their separators take 45 characters and a NUL, within the 64
            // bytes of text; a new or longer reason must keep to that.
            if (out->text[0] != '\0')
                strcat(out->text, ", ");
            strcat(out->text, w.words);
        }
        return 0;
    }
    out->verdict = out->pathsUp < out->paths ? AUDIT_DEGRADED : AUDIT_REDUNDANT;
    setText(out, out->verdict == AUDIT_DEGRADED ? "degraded" : "redundant");
    return 0;
}

bool audit_flagged(const AuditResult* r)
{
    return r != nullptr && r->verdict != AUDIT_REDUNDANT;
}

bool audit_singlePointOfFailure(const AuditResult* r)
{
    // A degraded result passes because its up paths already met the shared check.
    return r != nullptr && r->verdict != AUDIT_REDUNDANT && r->verdict != AUDIT_DEGRADED;
}

int audit_stateOfWord(std::string_view word)
{
    if (word.empty())
        return AUDIT_STATE_UNKNOWN;
    return word == "online" ? AUDIT_STATE_UP : AUDIT_STATE_DOWN;
}
