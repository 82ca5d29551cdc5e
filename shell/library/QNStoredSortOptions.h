#pragma once
// The fetch options of the pickers' photo queries: the sort order stored in the
// app's settings, over the user's own library and synced media.
#include "platform/library/PHAsset.h"
#include "shell/app/QNAppCommon.h"

inline PHFetchOptions storedSortOptions() {
    PHFetchOptions options;
    for (const auto& descriptor : QNAppCommon::getSortPHAssetSortDescriptors())
        options.sortDescriptors.push_back({descriptor.key, descriptor.ascending});
    options.includeAssetSourceTypes = PHAssetSourceTypeUserLibrary | PHAssetSourceTypeiTunesSynced;
    return options;
}
