/*
 * Checks what decides the authorization status of the photo and music libraries: their folders, an
 * environment variable, or a value set for testing. It is one long test because its steps build on
 * each other, as variables and set values belong to the whole process and stay until changed. It
 * ends with a request for access, whose answer arrives later on the main queue.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/library/MPMediaLibrary.h"
#include "platform/library/PHPhotoLibrary.h"
#include "tests/support/library/LibraryFixture.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace quillon::test;

TEST(LibraryAuthorization, FoldersEnvironmentAndSetterDecide) {
    fs::path root = useFreshPhotoLibrary("auth");
    useFreshMusicLibrary("authmusic");
    // Values inherited from the surrounding environment would decide the status, so they are
    // removed before the folders are tested.
    unsetenv("QUILLON_PHOTOS_AUTHORIZATION");
    unsetenv("QUILLON_MUSIC_AUTHORIZATION");
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);
    EXPECT_EQ(MPMediaLibrary::authorizationStatus(), MPMediaLibraryAuthorizationStatusAuthorized);

    // A library folder not made yet is an empty library; one that cannot be opened is refused.
    setenv("QUILLON_LIBRARY", (root / "absent").c_str(), 1);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);
    writeText(root / "not-a-folder", "text");
    setenv("QUILLON_LIBRARY", (root / "not-a-folder").c_str(), 1);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusDenied);
    // The music library differs from the photo library here: the same absent folder that photos
    // accept as empty is denied for music.
    setenv("QUILLON_MUSIC", (root / "absent").c_str(), 1);
    EXPECT_EQ(MPMediaLibrary::authorizationStatus(), MPMediaLibraryAuthorizationStatusDenied);

    const struct {
        const char* text;
        PHAuthorizationStatus photos;
        MPMediaLibraryAuthorizationStatus music;
    } table[] = {
        {"notDetermined", PHAuthorizationStatusNotDetermined, MPMediaLibraryAuthorizationStatusNotDetermined},
        {"restricted", PHAuthorizationStatusRestricted, MPMediaLibraryAuthorizationStatusRestricted},
        {"denied", PHAuthorizationStatusDenied, MPMediaLibraryAuthorizationStatusDenied},
        {"authorized", PHAuthorizationStatusAuthorized, MPMediaLibraryAuthorizationStatusAuthorized},
    };
    // Both folders are still in their denied state from above, so the "authorized" row also shows
    // that the variable, and then the set value, win over the folders.
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        // Drops what the previous pass set, so the first pair of checks sees the variables alone.
        // They are removed in turn before the second pair, which sees only the set values.
        PHPhotoLibrary::setAuthorizationStatusForTesting(std::nullopt);
        MPMediaLibrary::setAuthorizationStatusForTesting(std::nullopt);
        setenv("QUILLON_PHOTOS_AUTHORIZATION", row.text, 1);
        setenv("QUILLON_MUSIC_AUTHORIZATION", row.text, 1);
        EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), row.photos);
        EXPECT_EQ(MPMediaLibrary::authorizationStatus(), row.music);
        unsetenv("QUILLON_PHOTOS_AUTHORIZATION");
        unsetenv("QUILLON_MUSIC_AUTHORIZATION");
        PHPhotoLibrary::setAuthorizationStatusForTesting(row.photos);
        MPMediaLibrary::setAuthorizationStatusForTesting(row.music);
        EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), row.photos);
        EXPECT_EQ(MPMediaLibrary::authorizationStatus(), row.music);
    }
    // Limited exists for photos only, so it has no place in the shared table.
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusLimited);
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusLimited);

    // Asking when undetermined answers on the main queue with the folders' status.
    setenv("QUILLON_LIBRARY", root.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTesting(PHAuthorizationStatusNotDetermined);
    // The callback holds a reference to this local, so it must have run before the test returns.
    // The wait below sees to that.
    std::optional<PHAuthorizationStatus> answer;
    PHPhotoLibrary::requestAuthorization([&](PHAuthorizationStatus status) {
        EXPECT_TRUE(NSThreadIsMainThread());
        answer = status;
    });
    EXPECT_FALSE(answer);  // never before the main queue turns
    EXPECT_TRUE(runMainUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, PHAuthorizationStatusAuthorized);
    // The answer also replaces the undetermined state, so a later query agrees with what the
    // callback was told.
    EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);
    // Set values outlive the test within the process, so they are cleared for whatever runs next.
    PHPhotoLibrary::setAuthorizationStatusForTesting(std::nullopt);
    MPMediaLibrary::setAuthorizationStatusForTesting(std::nullopt);
}
