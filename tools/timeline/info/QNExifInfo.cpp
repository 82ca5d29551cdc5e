/*
 * Turns a video's facts and metadata into row texts, and the edited rows back into metadata items
 * for the output. Two ordered key lists define the rows; the same keys index the dictionary, the
 * lookup of metadata keys and the table used for writing. Reading goes from metadata item to row
 * text, copying formats the dictionary as lines, and writing maps rows to items that are merged
 * with the source's own. No state is kept between calls apart from constant tables built on first
 * use.
 */
#include "tools/timeline/info/QNExifInfo.h"

#include "engine/media/PPVideoUtils.h"
#include "platform/foundation/NSString.h"
#include "shell/app/QNAppCommon.h"
#include "shell/util/PPFileUtils.h"

#include <regex>

namespace {

std::string localized(const std::string& key) { return QNAppCommon::getLocalizedString(key, key); }

}  // namespace

// The order here is the order on screen and, apart from the file size, in the copied text.
const std::vector<std::string>& QNExifInfo::fixedKeys() {
    static const std::vector<std::string> keys{"Resolution", "fps", "bps", "Duration", "Codec", "FileSize"};
    return keys;
}

// These keys drive both the rows and the copied text. Each one except "FileName" also needs an
// entry in metadataKeyOfRow, or its row is skipped when metadata is read.
const std::vector<std::string>& QNExifInfo::editableKeys() {
    static const std::vector<std::string> keys{"FileName", "GPS",    "Make",    "Model",    "Software",
                                               "CreationDate", "Title", "Keywords", "Author",  "Album",
                                               "Artist",   "Artwork", "Copyright", "Description"};
    return keys;
}

AVMetadataKey QNExifInfo::metadataKeyOfRow(const std::string& row) {
    static const std::map<std::string, AVMetadataKey> keys{
        {"GPS", AVMetadataQuickTimeMetadataKeyLocationISO6709},
        {"Make", AVMetadataQuickTimeMetadataKeyMake},
        {"Model", AVMetadataQuickTimeMetadataKeyModel},
        {"Software", AVMetadataQuickTimeMetadataKeySoftware},
        {"CreationDate", AVMetadataQuickTimeMetadataKeyCreationDate},
        {"Title", AVMetadataQuickTimeMetadataKeyTitle},
        {"Keywords", AVMetadataQuickTimeMetadataKeyKeywords},
        {"Author", AVMetadataQuickTimeMetadataKeyAuthor},
        {"Album", AVMetadataQuickTimeMetadataKeyAlbum},
        {"Artist", AVMetadataQuickTimeMetadataKeyArtist},
        {"Artwork", AVMetadataQuickTimeMetadataKeyArtwork},
        {"Copyright", AVMetadataQuickTimeMetadataKeyCopyright},
        {"Description", AVMetadataQuickTimeMetadataKeyDescription},
    };
    const auto found = keys.find(row);
    return found == keys.end() ? AVMetadataKey() : found->second;
}

std::string QNExifInfo::validUTF8(const std::string& text) { return displayableUTF8(text); }

// The first item with the key decides. If it has no text the result is empty, even when a later
// item with the same key has some.
std::string QNExifInfo::getValFromMetadata(const std::vector<AVMetadataItemPtr>& items, const AVMetadataKey& key) {
    for (const auto& item : items) {
        if (!item || item->key() != key) continue;
        auto text = item->stringValue();
        return text ? validUTF8(*text) : std::string();
    }
    return {};
}

// Looks at the same first match as getValFromMetadata, which lets a caller tell an empty result
// caused by a textless item from a missing item.
bool QNExifInfo::hasValueWithoutText(const std::vector<AVMetadataItemPtr>& items, const AVMetadataKey& key) {
    for (const auto& item : items)
        if (item && item->key() == key) return !item->stringValue().has_value();
    return false;
}

QNExifInfo::InfoDict QNExifInfo::facts(const std::shared_ptr<AVAsset>& asset, const std::string& filePath,
                                       float frameRate, double durationSeconds) {
    const CGSize size = PPVideoUtils::getSizeOfAsset(asset);
    const double bytes = PPFileUtils::getFileSizeAtPath(filePath);
    // Units are decimal: a rate of 1250000 reads "1250.00 Kb/s" and 2500000 bytes read "2.50 MB (
    // 2500000 bytes )".
    return {
        {"Resolution", stringWithFormat("%0.f x %0.f", size.width, size.height)},
        {"fps", stringWithFormat("%0.1f f/s", frameRate)},
        {"bps", stringWithFormat("%0.2f Kb/s", PPVideoUtils::getBps(asset) / 1000)},
        {"Duration", stringWithFormat("%0.2f s", durationSeconds)},
        {"Codec", PPVideoUtils::parseVidCodecType(asset)},
        {"FileSize", stringWithFormat("%0.2f MB ( %0.f bytes )", bytes / 1000000, bytes)},
    };
}

// Collects each run of digits and dots that follows a sign. "+27.5916+086.5640+8850/" yields three
// parts, shown as latitude, longitude and altitude, and the closing slash is dropped. One part, or
// more than three, returns the text as it came.
std::string QNExifInfo::parseGPSString(const std::string& text) {
    static const std::regex number("[+-][\\d\\.]+");
    std::vector<std::string> parts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        parts.push_back(it->str());
    if (parts.size() == 2)
        return localized("Latitude") + ": " + parts[0] + " \n" + localized("Longitude") + ": " + parts[1];
    if (parts.size() == 3)
        return localized("Latitude") + ": " + parts[0] + " \n" + localized("Longitude") + ": " + parts[1] + " \n" +
               localized("Altitude") + ": " + parts[2];
    return text;
}

// Name and size lead, followed by the other five facts and the other thirteen editable rows. A key
// missing from the dictionary still gets its line, with nothing after the colon.
std::string QNExifInfo::copyText(const InfoDict& info) {
    auto value = [&](const std::string& key) {
        const auto found = info.find(key);
        return found == info.end() ? std::string() : found->second;
    };
    std::string text;
    auto line = [&](const std::string& key, const std::string& shown) { text += localized(key) + ": " + shown + "\n"; };
    line("FileName", value("FileName"));
    line("FileSize", value("FileSize"));
    for (const auto& key : fixedKeys())
        if (key != "FileSize") line(key, value(key));
    for (const auto& key : editableKeys()) {
        if (key == "FileName") continue;
        if (key == "GPS") {
            std::string gps = parseGPSString(value(key));
            // The location is joined into one line so that each key keeps exactly one: "Latitude:
            // +1 \nLongitude: +2" becomes "Latitude: +1 ; Longitude: +2". Moving on by two steps
            // past the inserted "; ".
            for (size_t at = 0; (at = gps.find('\n', at)) != std::string::npos;) gps.replace(at, 1, "; "), at += 2;
            line(key, gps);
        } else {
            line(key, value(key));
        }
    }
    return text;
}

// Counts whole sequences, so the cut does not split a character. For "aéb", four bytes long, a
// limit of 2 moves the index 0, 1, 3 and returns "aé". A shorter text comes back whole.
std::string QNExifInfo::cutToCharacters(const std::string& text, size_t characters) {
    size_t i = 0;
    for (size_t count = 0; i < text.size() && count < characters; ++count) {
        const size_t length = utf8SequenceLength(text, i);
        // A length of 0 still counts as one character of one byte; without that step the index
        // would stand still.
        i += length == 0 ? 1 : length;
    }
    return text.substr(0, i);
}

std::string QNExifInfo::cleanFileName(const std::string& typed) {
    static const std::regex refused("[/\\\\:*\"<>|?]+");
    // The extension goes first, then the refused characters: "Trip: day 1.mov" becomes "Trip day
    // 1".
    std::string name = std::regex_replace(stringByDeletingPathExtension(typed), refused, "");
    std::string kept;
    // Control characters are dropped. The unsigned cast matters where char is signed: bytes of
    // non-ASCII letters would be negative there, fail the comparison and vanish from the name.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) kept += c;
    // Dots alone name no file.
    if (kept.find_first_not_of('.') == std::string::npos) return {};
    return kept;
}

std::vector<AVMetadataItemPtr> QNExifInfo::buildMetadata(const InfoDict& info, const std::string& creationDate,
                                                         const std::set<std::string>& leftOut,
                                                         const std::vector<AVMetadataItemPtr>& sourceItems) {
    struct Entry {
        const AVMetadataKeySpace& keySpace;
        const AVMetadataKey& key;
        const char* row;
    };
    // One row can feed several items: the date fills three, description and software two each, so
    // thirteen rows give seventeen entries. "FileName" has none, as it is not metadata.
    const Entry entries[] = {
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyTitle, "Title"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyKeywords, "Keywords"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyDescription, "Description"},
        {AVMetadataKeySpaceCommon, AVMetadataCommonKeyDescription, "Description"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyCreationDate, "CreationDate"},
        {AVMetadataKeySpaceCommon, AVMetadataCommonKeyCreationDate, "CreationDate"},
        {AVMetadataKeySpaceCommon, AVMetadataCommonKeyLastModifiedDate, "CreationDate"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyLocationISO6709, "GPS"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyCopyright, "Copyright"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyAuthor, "Author"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtist, "Artist"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyAlbum, "Album"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyArtwork, "Artwork"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyMake, "Make"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeySoftware, "Software"},
        {AVMetadataKeySpaceCommon, AVMetadataCommonKeySoftware, "Software"},
        {AVMetadataKeySpaceQuickTimeMetadata, AVMetadataQuickTimeMetadataKeyModel, "Model"},
    };
    std::vector<AVMetadataItemPtr> items;
    for (const Entry& entry : entries) {
        const std::string row = entry.row;
        // Skipping adds no item for the row, which leaves the merge nothing to put over the
        // source's one.
        if (leftOut.count(row)) continue;
        std::string value;
        // The date is taken from its own argument because the dictionary may hold a form meant for
        // display.
        if (row == "CreationDate") {
            value = creationDate;
        } else if (const auto found = info.find(row); found != info.end()) {
            value = found->second;
        }
        // An emptied row, or one absent from the dictionary, is still passed on, with an empty
        // value.
        PPVideoUtils::addMetadataItem(&items, entry.keySpace, entry.key, value);
    }
    // The new items are merged with the source's list as the last step, so metadata that no row
    // stands for takes part in the result as well.
    return PPVideoUtils::mergeMetadata(items, &sourceItems);
}
