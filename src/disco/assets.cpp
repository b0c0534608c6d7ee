// Asset records: zero-filled creation and owning destruction.
#include "assets.h"

#include <cstdlib>

namespace {

// A zero-filled record, or null.
template <typename T>
T* allocRecord()
{
    // The memory is zeroed and no constructor runs, so T has to stay a plain record whose all-zero
    // state is valid. It comes from calloc, so the destroy functions release it with free, not
    // delete.
    return static_cast<T*>(calloc(1, sizeof(T)));
}

// A zero-filled record with one owned list made; null (nothing left
// allocated) when either allocation fails.
template <typename T>
T* allocWithList(PtrVector* T::*list, int capacity)
{
    // The member pointer `list` names which field of T receives the list, so one function serves
    // each record type here that owns a single list.
    T* record = allocRecord<T>();
    if (record == nullptr)
        return nullptr;
    record->*list = vectorCreate(capacity);
    // The record goes back to the heap when its list cannot be made, so a caller that gets a
    // record can use the list without testing it.
    if (record->*list == nullptr) {
        free(record);
        return nullptr;
    }
    return record;
}

// Gives free a char* parameter, so that it can be passed to fcad_destroyList for lists whose
// elements are texts.
void releaseText(char* text)
{
    free(text);
}

}  // namespace

// Copies at most size - 1 characters and ends the text with a NUL. With size 5, "abcdef" is stored
// as "abcd". Bytes after the NUL keep their old content.
char* fcad_copyText(char* dst, int size, const char* src)
{
    // Without room for even the NUL nothing is written, and dst is returned as it came.
    if (dst == nullptr || size < 1)
        return dst;
    int n = 0;
    // A null source leaves n at 0, so the result is the empty text.
    if (src != nullptr)
        while (n < size - 1 && src[n] != '\0') {
            dst[n] = src[n];
            ++n;
        }
    // The loop stops with n at size - 1 or lower, so the NUL lands inside the buffer.
    dst[n] = '\0';
    return dst;
}

HostAsset* fcad_createHostAsset()
{
    return allocRecord<HostAsset>();
}

void fcad_destroyHostAsset(HostAsset* host)
{
    free(host);
}

AdapterAsset* fcad_createAdapterAsset()
{
    return allocWithList(&AdapterAsset::ports, FCAD_LIST_CAPACITY);
}

void fcad_destroyAdapterAsset(AdapterAsset* adapter)
{
    if (adapter == nullptr)
        return;
    // The ports go first, because the only pointer to their list is inside the adapter record.
    fcad_destroyList(adapter->ports, fcad_destroyPortAsset);
    free(adapter);
}

PortAsset* fcad_createPortAsset()
{
    PortAsset* port = allocRecord<PortAsset>();
    if (port == nullptr)
        return nullptr;
    // Zero would read as a real count of no errors, so the counters leave their zero fill and
    // start at the marker until a value is stored.
    port->linkFailureCount = FCAD_COUNTER_UNAVAILABLE;
    port->lossOfSyncCount = FCAD_COUNTER_UNAVAILABLE;
    port->lossOfSignalCount = FCAD_COUNTER_UNAVAILABLE;
    port->primitiveSeqProtocolErrCount = FCAD_COUNTER_UNAVAILABLE;
    port->invalidTxWordCount = FCAD_COUNTER_UNAVAILABLE;
    port->invalidCRCCount = FCAD_COUNTER_UNAVAILABLE;
    return port;
}

void fcad_destroyPortAsset(PortAsset* port)
{
    free(port);   // never its adapter
}

FCPTargetAsset* fcad_createFCPTargetAsset()
{
    return allocRecord<FCPTargetAsset>();
}

void fcad_destroyFCPTargetAsset(FCPTargetAsset* target)
{
    free(target);
}

AdapterConnectivity* fcad_createAdapterConnectivity()
{
    return allocWithList(&AdapterConnectivity::visibleTargets, FCAD_LIST_CAPACITY);
}

void fcad_destroyAdapterConnectivity(AdapterConnectivity* connectivity)
{
    if (connectivity == nullptr)
        return;
    // The elements are plain texts, so releaseText is enough; nothing hangs below them.
    fcad_destroyList(connectivity->visibleTargets, releaseText);
    free(connectivity);
}

IESpecifier* fcad_createIESpecifier()
{
    return allocRecord<IESpecifier>();
}

void fcad_destroyIESpecifier(IESpecifier* specifier)
{
    free(specifier);
}

IEAsset* fcad_createIEAsset()
{
    return allocWithList(&IEAsset::mgmtAddresses, FCAD_MGMT_ADDRESS_CAPACITY);
}

void fcad_destroyIEAsset(IEAsset* ie)
{
    if (ie == nullptr)
        return;
    fcad_destroyList(ie->mgmtAddresses, releaseText);
    free(ie);
}

IETopology* fcad_createIETopology()
{
    return allocWithList(&IETopology::ports, FCAD_LIST_CAPACITY);
}

void fcad_destroyIETopology(IETopology* topology)
{
    if (topology == nullptr)
        return;
    // Destruction cascades: each port passed to fcad_destroyIEPortAsset releases its own
    // attachedPorts before itself. Freeing the ports directly would leak those inner lists.
    fcad_destroyList(topology->ports, fcad_destroyIEPortAsset);
    free(topology);
}

IEPortAsset* fcad_createIEPortAsset()
{
    return allocWithList(&IEPortAsset::attachedPorts, FCAD_LIST_CAPACITY);
}

void fcad_destroyIEPortAsset(IEPortAsset* port)
{
    if (port == nullptr)
        return;
    // The attached ports are leaves without lists of their own, so this is the last level of the
    // topology cascade.
    fcad_destroyList(port->attachedPorts, fcad_destroyIEAttachedPortAsset);
    free(port);
}

IEAttachedPortAsset* fcad_createIEAttachedPortAsset()
{
    return allocRecord<IEAttachedPortAsset>();
}

void fcad_destroyIEAttachedPortAsset(IEAttachedPortAsset* port)
{
    free(port);
}

AdapterTarget* fcad_createAdapterTarget()
{
    return allocWithList(&AdapterTarget::targets, FCAD_LIST_CAPACITY);
}

void fcad_destroyAdapterTarget(AdapterTarget* at)
{
    if (at == nullptr)
        return;
    // These are copies of target names as text, not target records, so no FCPTargetAsset is
    // touched.
    fcad_destroyList(at->targets, releaseText);
    free(at);
}

TargetLunInfo* fcad_createTargetLunInfo()
{
    return allocWithList(&TargetLunInfo::luns, FCAD_LIST_CAPACITY);
}

void fcad_destroyTargetLunInfo(TargetLunInfo* info)
{
    if (info == nullptr)
        return;
    fcad_destroyList(info->luns, fcad_destroyLunAsset);
    free(info);
}

LunAsset* fcad_createLunAsset()
{
    return allocRecord<LunAsset>();
}

void fcad_destroyLunAsset(LunAsset* lun)
{
    free(lun);
}

LunSpecifier* fcad_createLunSpecifier()
{
    return allocWithList(&LunSpecifier::inquiries, FCAD_INQUIRY_CAPACITY);
}

void fcad_destroyLunSpecifier(LunSpecifier* specifier)
{
    if (specifier == nullptr)
        return;
    // The destroyer has to match what was put in the list: InquirySpecifier records here, not
    // texts.
    fcad_destroyList(specifier->inquiries, fcad_destroyInquirySpecifier);
    free(specifier);
}

InquirySpecifier* fcad_createInquirySpecifier()
{
    return allocRecord<InquirySpecifier>();
}

void fcad_destroyInquirySpecifier(InquirySpecifier* inquiry)
{
    free(inquiry);
}

TargetMapping* fcad_createTargetMapping()
{
    return allocWithList(&TargetMapping::mapEntries, FCAD_LIST_CAPACITY);
}

void fcad_destroyTargetMapping(TargetMapping* mapping)
{
    if (mapping == nullptr)
        return;
    fcad_destroyList(mapping->mapEntries, fcad_destroyTargetMappingEntry);
    free(mapping);
}

TargetMappingEntry* fcad_createTargetMappingEntry()
{
    return allocRecord<TargetMappingEntry>();
}

void fcad_destroyTargetMappingEntry(TargetMappingEntry* entry)
{
    free(entry);
}
