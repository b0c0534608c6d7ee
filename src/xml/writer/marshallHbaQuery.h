// Writers of the HBA query's response: one ADAPTER.ASSET element per
// adapter, each with one PORT.ASSET element per port. Used by the agent's
// HBA query and by the adapter scan tool's XML output.
//
// Layout, at level n:
//   <ADAPTER.ASSET / adapter attributes (n+1) / > / PORT.ASSET elements (n+1)
//   / </ADAPTER.ASSET>
//   <PORT.ASSET / port attributes (n+1) / > / </PORT.ASSET>
// The attributes are the vocabulary's (responseVocab.h); text values go
// through the text rule and the escaper (markup.h); counters equal to
// FCA_COUNTER_UNAVAILABLE are left out.
//
// Each returns 0, or -1 (writing nothing) for a null stream or record.
#ifndef QUILL_XML_MARSHALLHBAQUERY_H
#define QUILL_XML_MARSHALLHBAQUERY_H

struct OutputStream;
struct PtrVector;
struct AdapterAsset;
struct PortAsset;
struct PortAttributes;

// Every AdapterAsset of `adapters`, in list order.
int xmlw_marshallAdapterAssets(OutputStream* os, int level, PtrVector* adapters);
// One ADAPTER.ASSET element.
int xmlw_marshallAdapterAsset(OutputStream* os, int level, AdapterAsset* adapter);
// The eleven adapter attribute lines (firmware version is not written).
int xmlw_marshallAdapterAttributes(OutputStream* os, int level, AdapterAsset* adapter);
// Every PortAsset of `ports`, in list order.
int xmlw_marshallAdapterPorts(OutputStream* os, int level, PtrVector* ports);
// One PORT.ASSET element.
int xmlw_marshallAdapterPort(OutputStream* os, int level, PortAsset* port);
// The ten port attribute lines, shared by PORT.ASSET and FCPTARGET.ASSET
// (marshallHbaAssetQuery.h).
int xmlw_marshallPortAttributes(OutputStream* os, int level, const PortAttributes* attributes);

#endif
