#pragma once
// A position in a sectioned list: the section and the row (tables) or item
// (collection views; the same number under another name). A plain value,
// ordered by section then row.
#include <compare>

struct NSIndexPath {
    long section = 0;
    long row = 0;

    static NSIndexPath indexPathForRow(long row, long section) { return {section, row}; }
    static NSIndexPath indexPathForItem(long item, long section) { return {section, item}; }
    long item() const { return row; }

    friend auto operator<=>(const NSIndexPath&, const NSIndexPath&) = default;
};
