#pragma once
// The catalogue's four lists as the rows of a table test, so that a test over
// every entry runs as four tests side by side, and the number of entries each
// list holds.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/filters/QNFilterResHandler.h"

namespace filtertest {

enum class CatalogueList { Colour, Effect, Distortion, Mirror };

inline constexpr CatalogueList kCatalogueLists[] = {CatalogueList::Colour, CatalogueList::Effect,
                                                    CatalogueList::Distortion, CatalogueList::Mirror};

inline std::vector<QNFilterEffectPtr> catalogueList(CatalogueList list) {
    switch (list) {
        case CatalogueList::Colour: return QNFilterResHandler::getFilterEffectListOfColor();
        case CatalogueList::Effect: return QNFilterResHandler::getFilterEffectListOfEffect();
        case CatalogueList::Distortion: return QNFilterResHandler::getFilterEffectListOfDistortion();
        case CatalogueList::Mirror: return QNFilterResHandler::getFilterEffectListOfMirror();
    }
    return {};
}

inline size_t catalogueListSize(CatalogueList list) {
    switch (list) {
        case CatalogueList::Colour: return 25;
        case CatalogueList::Effect: return 27;
        case CatalogueList::Distortion: return 6;
        case CatalogueList::Mirror: return 6;
    }
    return 0;
}

inline std::string catalogueListName(CatalogueList list) {
    switch (list) {
        case CatalogueList::Colour: return "Colour";
        case CatalogueList::Effect: return "Effect";
        case CatalogueList::Distortion: return "Distortion";
        case CatalogueList::Mirror: return "Mirror";
    }
    return "";
}

inline std::string catalogueListRowName(const ::testing::TestParamInfo<CatalogueList>& info) {
    return catalogueListName(info.param);
}

}  // namespace filtertest
