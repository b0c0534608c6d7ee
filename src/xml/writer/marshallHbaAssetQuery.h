// Writers of the HBA asset query's response: FCPTARGET.ASSET, IE.ASSET and
// ADAPTER.CONNECTIVITY elements. Used by the agent's HBA asset query and by
// the target scan tool's XML output.
//
// Layout, at level n (attributes at n+1, one per line):
//   <FCPTARGET.ASSET / ten port attributes / [six inquiry attributes] / />
//     The inquiry attributes (DeviceType, VendorId, ProductId,
//     ProductRevision, IpAddress, SystemId) only when inquiryValid is set.
//   <IE.ASSET / ten attributes / > / MGMT.ADDRESS lines (n+1) / </IE.ASSET>
//   <ADAPTER.CONNECTIVITY / AdapterPWWN, FabricName / > /
//     <FCPTARGET PortWWN="..." /> lines (n+1) / </ADAPTER.CONNECTIVITY>
// The attributes are the vocabulary's (responseVocab.h); every text goes
// through the text rule and the escaper (markup.h).
//
// Each returns 0, or -1 (writing nothing) for a null stream or argument.
#ifndef QUILL_XML_MARSHALLHBAASSETQUERY_H
#define QUILL_XML_MARSHALLHBAASSETQUERY_H

struct OutputStream;
struct PtrVector;
struct FCPTargetAsset;
struct IEAsset;
struct AdapterConnectivity;

// Every FCPTargetAsset of `targets`, in list order.
int xmlw_marshallFcpTargets(OutputStream* os, int level, PtrVector* targets);
// One FCPTARGET.ASSET element.
int xmlw_marshallFcpTarget(OutputStream* os, int level, FCPTargetAsset* target);

// Every IEAsset of `assets`, in list order.
int xmlw_marshallIEAssets(OutputStream* os, int level, PtrVector* assets);
// One IE.ASSET element.
int xmlw_marshallIEAsset(OutputStream* os, int level, IEAsset* asset);

// Every AdapterConnectivity of `records`, in list order.
int xmlw_marshallAllAdapterConnectivity(OutputStream* os, int level, PtrVector* records);
// One ADAPTER.CONNECTIVITY element.
int xmlw_marshallAdapterConnectivity(OutputStream* os, int level, AdapterConnectivity* record);
// One FCPTARGET line per WWN text of `targets`, in list order.
int xmlw_marshallVisibleTargets(OutputStream* os, int level, PtrVector* targets);

#endif
