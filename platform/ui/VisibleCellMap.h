/*
 * Ordered storage for the cells on screen, with lookup from path to cell by the map's search and
 * from cell to path by a scan.
 */
#pragma once
// The cells a list view shows, by index path, and the queries table and
// collection views answer from them.
#include "platform/ui/NSIndexPath.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

template <class Cell>
using VisibleCellMap = std::map<NSIndexPath, std::shared_ptr<Cell>>;

// Compares addresses, not contents, so only the very same cell object matches; nullopt means it is
// not on screen.
template <class Cell>
std::optional<NSIndexPath> indexPathOfVisibleCell(const VisibleCellMap<Cell>& visible, const Cell& cell) {
    for (const auto& [indexPath, shown] : visible)
        if (shown.get() == &cell) return indexPath;
    return std::nullopt;
}

template <class Cell>
std::shared_ptr<Cell> visibleCellAt(const VisibleCellMap<Cell>& visible, NSIndexPath indexPath) {
    auto it = visible.find(indexPath);
    return it != visible.end() ? it->second : nullptr;
}

// Comes out in index path order, the map's own order, so entries line up with those of
// indexPathsOf.
template <class Cell>
std::vector<std::shared_ptr<Cell>> cellsOf(const VisibleCellMap<Cell>& visible) {
    std::vector<std::shared_ptr<Cell>> cells;
    for (const auto& [indexPath, cell] : visible) cells.push_back(cell);
    return cells;
}

template <class Cell>
std::vector<NSIndexPath> indexPathsOf(const VisibleCellMap<Cell>& visible) {
    std::vector<NSIndexPath> paths;
    for (const auto& [indexPath, cell] : visible) paths.push_back(indexPath);
    return paths;
}
