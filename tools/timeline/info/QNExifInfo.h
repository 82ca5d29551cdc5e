#pragma once
// What the Info tool reads, shows, copies and writes, apart from its screen:
// the row keys, the metadata key each row stands for, the facts of a source,
// the location text, file-name cleaning and the output metadata. Pure
// functions; the dictionary is the screen's allInfoDict (row key to text).
#include "platform/media/AVMetadataItem.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class AVAsset;

class QNExifInfo {
public:
    using InfoDict = std::map<std::string, std::string>;

    // "Resolution", "fps", "bps", "Duration", "Codec", "FileSize".
    static const std::vector<std::string>& fixedKeys();
    // "FileName", "GPS", ... "Description": the fourteen editable rows in order.
    static const std::vector<std::string>& editableKeys();
    // The QuickTime metadata key a row is read from; empty for "FileName".
    static AVMetadataKey metadataKeyOfRow(const std::string& rowKey);

    // The text of the first item with the key (invalid UTF-8 as U+FFFD), or
    // empty when there is none or it has no text.
    static std::string getValFromMetadata(const std::vector<AVMetadataItemPtr>& items, const AVMetadataKey& key);
    // Whether an item with the key is there but carries no text (a picture).
    static bool hasValueWithoutText(const std::vector<AVMetadataItemPtr>& items, const AVMetadataKey& key);

    // The six facts of a source, by row key.
    static InfoDict facts(const std::shared_ptr<AVAsset>& asset, const std::string& filePath, float frameRate,
                          double durationSeconds);

    // Two or three signed numbers as latitude, longitude (and altitude) on
    // their own lines, labels localised; any other text unchanged.
    static std::string parseGPSString(const std::string& text);
    // The 20 lines of the copy button.
    static std::string copyText(const InfoDict& info);

    // The text's first `characters` characters (code points).
    static std::string cutToCharacters(const std::string& text, size_t characters);
    // A typed file name without its extension and without the characters
    // file systems refuse; empty when nothing usable is left.
    static std::string cleanFileName(const std::string& typed);

    // The output's metadata: the seventeen items from the rows, over the
    // source's own items. `creationDate` is the text to write into the three
    // date items; rows in `leftOut` are not written, so the source's item stays.
    static std::vector<AVMetadataItemPtr> buildMetadata(const InfoDict& info, const std::string& creationDate,
                                                        const std::set<std::string>& leftOut,
                                                        const std::vector<AVMetadataItemPtr>& sourceItems);

    // Invalid UTF-8 sequences replaced by U+FFFD.
    static std::string validUTF8(const std::string& text);
};
