// HBA asset discovery (being written: discovers nothing yet).
#include "hba_asset_disco.h"

PtrVector* fcad_discoverAllAdapterAssetInfo(PtrVector* wwns, AssetResults*) { return wwns; }
HBA_WWN fcad_discoverAdapterAssetInfo(HBA_WWN wwn, AssetResults*) { return wwn; }
FCPTargetAsset* fcad_findFCPTargetAsset(AssetResults*, const char*) { return nullptr; }
IEAsset* fcad_findIEAsset(AssetResults*, const char*) { return nullptr; }
FCPTargetAsset* fcad_addFCPTargetAsset(AssetResults*, FCPTargetAsset*) { return nullptr; }
IEAsset* fcad_addIEAsset(AssetResults*, IEAsset*) { return nullptr; }
AdapterConnectivity* fcad_addAdapterConnectivity(AssetResults*, AdapterConnectivity*) { return nullptr; }
