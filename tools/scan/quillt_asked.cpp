// The query tools' messages for what they were asked about and did not
// find (adapter ports, targets, adapters).
#include "quillt_asked.h"

#include <ctime>
#include <strings.h>

#include "assets.h"
#include "fcadisco.h"
#include "args.h"

namespace {

// Whether the adapter port is on this host; when it is and target is not
// null, also whether that port sees the target port.
enum Found { PORT_MISSING, TARGET_MISSING, FOUND };

// Opens the adapter that holds the port and, if a target is given, compares its WWN with that of
// each port discovered there. Any open status other than OK counts as PORT_MISSING. TARGET_MISSING
// means that no entry whose attributes could be read matched.
Found look(const char* portText, const char* targetText)
{
    HBA_WWN port;
    fcad_stringToWWN(portText, &port);
    HBA_HANDLE handle = 0;
    HBA_UINT32 portIndex = 0;
    HBA_PORTATTRIBUTES attributes {};
    if (fcad_openAdapterHoldingPort(port, &handle, &portIndex, &attributes) != HBA_STATUS_OK)
        return PORT_MISSING;
    // Takes over the open handle, so the returns below need no close of their own; it comes after
    // the status test because a failed open leaves nothing to close.
    FcadAdapterCloser adapter(handle);
    if (targetText == nullptr)
        return FOUND;
    HBA_WWN target;
    fcad_stringToWWN(targetText, &target);
    // The count was filled in by the open call, and the index runs over the ports seen through
    // portIndex, not over the adapter's own ports.
    for (HBA_UINT32 i = 0; i < attributes.NumberofDiscoveredPorts; i++) {
        HBA_PORTATTRIBUTES seen {};
        if (HBA_GetDiscoveredPortAttributes(handle, portIndex, i, &seen) == HBA_STATUS_OK &&
            fcad_wwnEquals(seen.PortWWN, target))
            return FOUND;
    }
    return TARGET_MISSING;
}

void sayPort(const char* portText, const char* programName)
{
    // With no target given, the answer can only be PORT_MISSING or FOUND.
    if (look(portText, nullptr) == PORT_MISSING)
        args_message("%s: adapter port %s is not on this host\n", programName, portText);
}

} // namespace

void quillt_sayMissingPorts(PtrVector* portTexts, const char* programName)
{
    const unsigned n = vectorSize(portTexts);
    // Null entries are skipped, but repeats are not filtered here: a missing port listed twice is
    // reported twice.
    for (unsigned i = 0; i < n; i++)
        if (auto* text = static_cast<const char*>(vectorElementAt(portTexts, static_cast<int>(i))))
            sayPort(text, programName);
}

void quillt_sayMissingSpecifierPorts(PtrVector* specifiers, const char* programName)
{
    const unsigned n = vectorSize(specifiers);
    for (unsigned i = 0; i < n; i++)
        if (auto* s = static_cast<const IESpecifier*>(vectorElementAt(specifiers, static_cast<int>(i))))
            sayPort(s->adapterPWWN, programName);
}

namespace {

// Whether discovery found LUNs behind this target port.
bool hasLuns(PtrVector* lunInfos, const char* target)
{
    const unsigned n = vectorSize(lunInfos);
    for (unsigned i = 0; i < n; i++) {
        auto* info = static_cast<const TargetLunInfo*>(vectorElementAt(lunInfos, static_cast<int>(i)));
        // WWN texts are hex and may differ in case, so 10000000c9a00001 must match
        // 10000000C9A00001. A record with an empty LUN list does not count, and the search goes on
        // past it.
        if (info != nullptr && vectorSize(info->luns) > 0 && strcasecmp(info->targetPWWN, target) == 0)
            return true;
    }
    return false;
}

} // namespace

void quillt_sayMissingTargets(PtrVector* adapterTargets, PtrVector* lunInfos, const char* programName)
{
    const unsigned n = vectorSize(adapterTargets);
    for (unsigned i = 0; i < n; i++) {
        auto* at = static_cast<const AdapterTarget*>(vectorElementAt(adapterTargets, static_cast<int>(i)));
        if (at == nullptr)
            continue;
        const unsigned targets = vectorSize(at->targets);
        for (unsigned t = 0; t < targets; t++) {
            auto* target = static_cast<const char*>(vectorElementAt(at->targets, static_cast<int>(t)));
            // Only a target that gave nothing is looked up again.
            if (target == nullptr || hasLuns(lunInfos, target))
                continue;
            Found found = look(at->adapterPWWN, target);
            if (found == PORT_MISSING) {
                args_message("%s: adapter port %s is not on this host\n", programName, at->adapterPWWN);
                // Leaves only the inner loop: the port's other targets would get the same answer,
                // so three targets behind one absent port give one message. The next record is
                // still checked.
                break;
            }
            // A target that is seen but gave no LUNs comes back as FOUND and gets no message.
            if (found == TARGET_MISSING)
                args_message("%s: adapter port %s does not see target port %s\n", programName,
                             at->adapterPWWN, target);
        }
    }
}

void quillt_sayNoAdapters(PtrVector* adapters, const char* programName)
{
    if (vectorSize(adapters) == 0)
        args_message("%s: this host has no FC adapter\n", programName);
}
