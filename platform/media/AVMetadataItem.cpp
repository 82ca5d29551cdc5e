/*
 * Stores a metadata entry as a key space, a key and a typed value, and gives several views of it.
 * The key space and key together form the identifier, and a lookup table translates
 * format-specific keys into common ones. Values convert between text and number on request,
 * without changing what is stored. The array filters select items through these same accessors and
 * return shared pointers to the original items in their original order.
 */
#include "platform/media/AVMetadataItem.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

// (key space, key) -> common key.
const std::map<std::pair<std::string, std::string>, std::string>& commonKeys() {
    // Built on the first call and then shared; initialization of a function-local static is
    // thread-safe. Both QuickTime key spaces lead to the same common keys, so a title can be found
    // without knowing which of them held it. A new format-specific key needs a row here before
    // commonKey() can translate it.
    static const std::map<std::pair<std::string, std::string>, std::string> table = {
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle}, AVMetadataCommonKeyTitle},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyDescription}, AVMetadataCommonKeyDescription},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyCreationDate}, AVMetadataCommonKeyCreationDate},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyLocationISO6709}, AVMetadataCommonKeyLocation},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyCopyright}, AVMetadataCommonKeyCopyrights},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyAuthor}, AVMetadataCommonKeyAuthor},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtist}, AVMetadataCommonKeyArtist},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyAlbum}, AVMetadataCommonKeyAlbumName},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtwork}, AVMetadataCommonKeyArtwork},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyMake}, AVMetadataCommonKeyMake},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyModel}, AVMetadataCommonKeyModel},
        {{AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware}, AVMetadataCommonKeySoftware},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyTitle}, AVMetadataCommonKeyTitle},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyDescription}, AVMetadataCommonKeyDescription},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyCreationDate}, AVMetadataCommonKeyCreationDate},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeySoftware}, AVMetadataCommonKeySoftware},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyArtist}, AVMetadataCommonKeyArtist},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyAlbum}, AVMetadataCommonKeyAlbumName},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyCopyright}, AVMetadataCommonKeyCopyrights},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyLocationISO6709}, AVMetadataCommonKeyLocation},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyMake}, AVMetadataCommonKeyMake},
        {{AVMetadataKeySpaceQuickTimeUserData, AVMetadataQuickTimeUserDataKeyModel}, AVMetadataCommonKeyModel},
    };
    return table;
}

}  // namespace

AVMetadataItem::AVMetadataItem(AVMetadataKeySpace keySpace, AVMetadataKey key, AVMetadataValue value)
    : keySpace_(std::move(keySpace)), key_(std::move(key)), value_(std::move(value)) {}

AVMetadataIdentifier AVMetadataItem::identifier() const {
    // Without both parts the identifier is empty rather than half filled. Key space "s" and key
    // "k" give "s/k", the form that setIdentifier takes apart again.
    if (keySpace_.empty() || key_.empty()) return {};
    return keySpace_ + "/" + key_;
}

AVMetadataKey AVMetadataItem::commonKey() const {
    // A key in the common space is its own answer and needs no row in the table. For other spaces,
    // a pair that is not in the table gives an empty key.
    if (keySpace_ == AVMetadataKeySpaceCommon) return key_;
    const auto& table = commonKeys();
    const auto found = table.find({keySpace_, key_});
    return found == table.end() ? AVMetadataKey() : found->second;
}

std::string AVMetadataItem::dataType() const {
    if (std::holds_alternative<std::string>(value_)) return "com.apple.metadata.datatype.UTF-8";
    if (std::holds_alternative<double>(value_)) return "com.apple.metadata.datatype.float64";
    // A value that holds neither text nor a number has no type name, so the result is empty.
    return {};
}

std::optional<std::string> AVMetadataItem::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&value_)) return *text;
    if (const auto* number = std::get_if<double>(&value_)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", *number);
        // Shortest form that reads back as the same number.
        for (int precision = 1; precision <= 17; ++precision) {
            char candidate[32];
            std::snprintf(candidate, sizeof candidate, "%.*g", precision, *number);
            if (std::strtod(candidate, nullptr) == *number) return std::string(candidate);
        }
        return std::string(buffer);
    }
    return std::nullopt;
}

std::optional<double> AVMetadataItem::numberValue() const {
    if (const auto* number = std::get_if<double>(&value_)) return *number;
    if (const auto* text = std::get_if<std::string>(&value_)) {
        // Empty text must be refused here: strtod would return 0 with end at the terminator, and
        // the test below would accept that as a number.
        if (text->empty()) return std::nullopt;
        char* end = nullptr;
        const double parsed = std::strtod(text->c_str(), &end);
        // The whole text has to be a number, so "12.5" gives 12.5 but "12px" gives nothing. The
        // finite test turns away "nan", "inf" and text that overflows, such as "1e999". A value
        // stored as a double is returned above without this test.
        if (end && *end == '\0' && std::isfinite(parsed)) return parsed;
    }
    return std::nullopt;
}

std::vector<std::shared_ptr<AVMetadataItem>> AVMetadataItem::metadataItemsFromArray(
    const std::vector<std::shared_ptr<AVMetadataItem>>& items, const AVMetadataKey& key,
    const AVMetadataKeySpace& keySpace) {
    std::vector<std::shared_ptr<AVMetadataItem>> matches;
    for (const auto& item : items) {
        if (!item) continue;
        // An empty key or key space works as a wildcard, so leaving both empty returns the
        // non-null items unfiltered. Given both, an item has to match both.
        if ((key.empty() || item->key() == key) && (keySpace.empty() || item->keySpace() == keySpace))
            matches.push_back(item);
    }
    return matches;
}

std::vector<std::shared_ptr<AVMetadataItem>> AVMetadataItem::metadataItemsFromArrayWithIdentifier(
    const std::vector<std::shared_ptr<AVMetadataItem>>& items, const AVMetadataIdentifier& identifier) {
    std::vector<std::shared_ptr<AVMetadataItem>> matches;
    // The comparison is exact, and an empty identifier is no wildcard here: it selects the items
    // that lack a key space or a key, because their identifier() is empty.
    for (const auto& item : items)
        if (item && item->identifier() == identifier) matches.push_back(item);
    return matches;
}

void AVMutableMetadataItem::setIdentifier(const AVMetadataIdentifier& identifier) {
    // Splits at the first slash, so the key may contain more of them: "a/b/c" becomes key space
    // "a" and key "b/c", which identifier() joins back to "a/b/c". Text without a slash is ignored
    // and the item keeps its old key space and key. The value is not touched in either case.
    const size_t slash = identifier.find('/');
    if (slash == std::string::npos) return;
    keySpace_ = identifier.substr(0, slash);
    key_ = identifier.substr(slash + 1);
}
