#pragma once
// Metadata items: a key in a key space with a text or number value.
//
// Items are immutable values shared by std::shared_ptr; AVMutableMetadataItem
// adds setters for code that builds metadata to write. identifier() is
// "<keySpace>/<key>" as the platform forms it ("mdta/com.apple.quicktime.title").
//
// Reading a file (AVURLAsset, through FFmpeg's container metadata):
// - keys FFmpeg reports as "com.apple.quicktime.*" (QuickTime metadata 'keys'
//   atoms) become items in AVMetadataKeySpaceQuickTimeMetadata with that key;
// - the user-data keys FFmpeg names (title, comment, date, encoder, artist,
//   album, copyright, description, location, make, model, keywords) become
//   items in AVMetadataKeySpaceQuickTimeUserData keyed by their atom ("©nam",
//   "©cmt", "©day", "©swr", "©ART", "©alb", "©cpy", "©des", "©xyz", "©mak",
//   "©mod", "©key"); FFmpeg reads iTunes 'ilst' tags under the same names, so
//   they land there too and the iTunes key space stays empty on read;
// - "creation_time" (the movie header's date) becomes a common-key-space
//   creationDate item;
// - container bookkeeping (major_brand, minor_version, compatible_brands,
//   handler_name, vendor_id) is not metadata and is skipped; any other key keeps
//   FFmpeg's name in the user-data key space.
// commonKey() names the common key an item answers to (title, description,
// creationDate, software, location, ...), or is empty.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using AVMetadataKeySpace = std::string;
using AVMetadataKey = std::string;
using AVMetadataFormat = std::string;
using AVMetadataIdentifier = std::string;

inline const AVMetadataKeySpace AVMetadataKeySpaceCommon = "comn";
inline const AVMetadataKeySpace AVMetadataKeySpaceQuickTimeMetadata = "mdta";
inline const AVMetadataKeySpace AVMetadataKeySpaceQuickTimeUserData = "udta";
inline const AVMetadataKeySpace AVMetadataKeySpaceiTunes = "itsk";

inline const AVMetadataFormat AVMetadataFormatQuickTimeMetadata = "com.apple.quicktime.mdta";
inline const AVMetadataFormat AVMetadataFormatQuickTimeUserData = "com.apple.quicktime.udta";
inline const AVMetadataFormat AVMetadataFormatiTunesMetadata = "com.apple.itunes";

inline const AVMetadataKey AVMetadataCommonKeyTitle = "title";
inline const AVMetadataKey AVMetadataCommonKeyCreator = "creator";
inline const AVMetadataKey AVMetadataCommonKeySubject = "subject";
inline const AVMetadataKey AVMetadataCommonKeyDescription = "description";
inline const AVMetadataKey AVMetadataCommonKeyPublisher = "publisher";
inline const AVMetadataKey AVMetadataCommonKeyCreationDate = "creationDate";
inline const AVMetadataKey AVMetadataCommonKeyLastModifiedDate = "lastModifiedDate";
inline const AVMetadataKey AVMetadataCommonKeyLocation = "location";
inline const AVMetadataKey AVMetadataCommonKeyCopyrights = "copyrights";
inline const AVMetadataKey AVMetadataCommonKeySoftware = "software";
inline const AVMetadataKey AVMetadataCommonKeyArtist = "artist";
inline const AVMetadataKey AVMetadataCommonKeyAuthor = "author";
inline const AVMetadataKey AVMetadataCommonKeyAlbumName = "albumName";
inline const AVMetadataKey AVMetadataCommonKeyArtwork = "artwork";
inline const AVMetadataKey AVMetadataCommonKeyMake = "make";
inline const AVMetadataKey AVMetadataCommonKeyModel = "model";

inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyTitle = "com.apple.quicktime.title";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyKeywords = "com.apple.quicktime.keywords";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyDescription = "com.apple.quicktime.description";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyCreationDate = "com.apple.quicktime.creationdate";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyLocationISO6709 = "com.apple.quicktime.location.ISO6709";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyCopyright = "com.apple.quicktime.copyright";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyAuthor = "com.apple.quicktime.author";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyArtist = "com.apple.quicktime.artist";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyAlbum = "com.apple.quicktime.album";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyArtwork = "com.apple.quicktime.artwork";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyMake = "com.apple.quicktime.make";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyModel = "com.apple.quicktime.model";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeySoftware = "com.apple.quicktime.software";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyInformation = "com.apple.quicktime.information";
inline const AVMetadataKey AVMetadataQuickTimeMetadataKeyComment = "com.apple.quicktime.comment";

inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyTitle = "\xC2\xA9nam";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyComment = "\xC2\xA9" "cmt";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyCreationDate = "\xC2\xA9" "day";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeySoftware = "\xC2\xA9swr";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyArtist = "\xC2\xA9" "ART";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyAlbum = "\xC2\xA9" "alb";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyCopyright = "\xC2\xA9" "cpy";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyDescription = "\xC2\xA9" "des";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyLocationISO6709 = "\xC2\xA9xyz";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyMake = "\xC2\xA9mak";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyModel = "\xC2\xA9mod";
inline const AVMetadataKey AVMetadataQuickTimeUserDataKeyKeywords = "\xC2\xA9key";

// The value an item carries: text or a number.
using AVMetadataValue = std::variant<std::monostate, std::string, double>;

class AVMetadataItem {
public:
    AVMetadataItem() = default;
    AVMetadataItem(AVMetadataKeySpace keySpace, AVMetadataKey key, AVMetadataValue value);
    virtual ~AVMetadataItem() = default;

    const AVMetadataKeySpace& keySpace() const { return keySpace_; }
    const AVMetadataKey& key() const { return key_; }
    const AVMetadataValue& value() const { return value_; }
    // "<keySpace>/<key>", or empty when either is missing.
    AVMetadataIdentifier identifier() const;
    // The common key this item answers to, or empty.
    AVMetadataKey commonKey() const;
    // "com.apple.metadata.datatype.UTF-8" for text, "...float64" for numbers.
    std::string dataType() const;
    const std::string& extendedLanguageTag() const { return languageTag_; }

    // Text as is, a number in its shortest form; empty when there is no value.
    std::optional<std::string> stringValue() const;
    // A number, or text that reads wholly as one.
    std::optional<double> numberValue() const;

    static std::vector<std::shared_ptr<AVMetadataItem>> metadataItemsFromArray(
        const std::vector<std::shared_ptr<AVMetadataItem>>& items, const AVMetadataKey& key,
        const AVMetadataKeySpace& keySpace);
    static std::vector<std::shared_ptr<AVMetadataItem>> metadataItemsFromArrayWithIdentifier(
        const std::vector<std::shared_ptr<AVMetadataItem>>& items, const AVMetadataIdentifier& identifier);

protected:
    AVMetadataKeySpace keySpace_;
    AVMetadataKey key_;
    AVMetadataValue value_;
    std::string languageTag_;
};

class AVMutableMetadataItem : public AVMetadataItem {
public:
    static std::shared_ptr<AVMutableMetadataItem> metadataItem() { return std::make_shared<AVMutableMetadataItem>(); }

    void setKeySpace(AVMetadataKeySpace keySpace) { keySpace_ = std::move(keySpace); }
    void setKey(AVMetadataKey key) { key_ = std::move(key); }
    void setValue(AVMetadataValue value) { value_ = std::move(value); }
    void setExtendedLanguageTag(std::string tag) { languageTag_ = std::move(tag); }
    // Splits "<keySpace>/<key>"; an identifier without a slash is ignored.
    void setIdentifier(const AVMetadataIdentifier& identifier);
};

using AVMetadataItemPtr = std::shared_ptr<AVMetadataItem>;
using AVMutableMetadataItemPtr = std::shared_ptr<AVMutableMetadataItem>;
