/*
 * Fills a fresh music folder with tagged, untagged, undecodable and non-music files, scans it
 * once, and checks the songs and folder playlists the media queries then give.
 */
#include "platform/library/MPMediaLibrary.h"
#include "tests/support/library/LibraryFixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace quillon::test;

TEST(MusicLibrary, TitlesArtistsAndUnplayableItems) {
    fs::path music = useFreshMusicLibrary("songs");
    const fs::path tone = mediaFixture(MediaFixture::AudioOnly);
    fs::create_directories(music / "Album");
    ASSERT_TRUE(makeCachedConversion(tone, "", "-c copy -metadata title=Zebra -metadata artist=Someone",
                                     music / "Album" / "track1.m4a"));
    copyFixture(MediaFixture::AudioOnly, music / "apple song.m4a");
    // An audio codec no decoder here knows: rename the sample entry.
    std::string bytes = readWhole(tone);
    // The replacement is as long as the tag, so sizes and offsets in the file stay right; it
    // contains neither tag, so each search moves on.
    for (const char* tag : {"mp4a", "esds"})
        for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at)) bytes.replace(at, 4, "qxyz");
    writeText(music / "strange.m4a", bytes);
    copyFixture(MediaFixture::Stamped, music / "video.mp4");
    writeText(music / "notes.txt", "not music");
    MPMediaLibrary::scanNow();

    auto items = MPMediaQuery().items();
    // Five files, three items: the video and the text file are left out. Titles sort without
    // regard to case, or Zebra would come first.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->title(), "apple song");
    EXPECT_EQ(items[0]->assetURL(), (music / "apple song.m4a").string());
    EXPECT_EQ(items[1]->title(), "strange");
    EXPECT_TRUE(items[1]->assetURL().empty());
    EXPECT_EQ(items[2]->title(), "Zebra");
    EXPECT_EQ(items[2]->artist(), "Someone");
    EXPECT_NEAR(items[2]->playbackDuration(), 1.0, 0.1);

    auto playlists = MPMediaQuery::playlistsQuery().collections();
    ASSERT_EQ(playlists.size(), 2u);
    EXPECT_EQ(playlists[0]->name(), music.filename().string());
    // These are apple song and strange; Zebra, one folder down, is not counted here.
    EXPECT_EQ(playlists[0]->count(), 2u);
    EXPECT_EQ(playlists[1]->name(), "Album");
    EXPECT_EQ(playlists[1]->representativeItem()->title(), "Zebra");
}
