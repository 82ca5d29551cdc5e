// The Splice+ time line laid out on records alone: begins, own parts, ends,
// overlaps and totals for lines of one to six clips at several timescales;
// the clip's time lookup at its edges; the transition catalogue's reader.
#include <gtest/gtest.h>

#include "engine/media/KKCryptor.h"
#include "platform/foundation/NSBundle.h"
#include "platform/media/AVComposition.h"
#include "tests/support/TestHome.h"
#include "tools/timeline/splice_plus/QNSpliceTimeline.h"
#include "tools/timeline/transitions/QNTransSectionInfo.h"
#include "tools/timeline/transitions/QNTranstionUtils.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using Clips = std::vector<std::shared_ptr<QNAssetSectionInfo>>;
using Slots = std::vector<std::shared_ptr<QNTransSectionInfo>>;

// "V<value>" a video of value/timescale seconds, "S" a still.
struct ClipSpec {
    // The value counts units of the case's timescale: 1800 at 600 is 3 s. It is not used for a
    // still.
    bool still = false;
    CMTimeValue value = 0;
};

// A video brings its duration as input. A still has neither video nor duration, and the layout has
// to work out its length.
std::shared_ptr<QNAssetSectionInfo> clipOf(const ClipSpec& spec, CMTimeScale timescale) {
    auto clip = std::make_shared<QNAssetSectionInfo>();
    if (!spec.still) {
        clip->video = AVMutableComposition::composition();  // stands for any video
        clip->durationCMTime = CMTimeMake(spec.value, timescale);
    }
    return clip;
}

// Only the name is set. That is enough for the layout, which tells "nothing" from a real effect
// without a shader.
std::shared_ptr<QNTransInfo> effect(const std::string& name) {
    auto info = std::make_shared<QNTransInfo>();
    info->name = name;
    return info;
}

double seconds(CMTime t) { return CMTimeGetSeconds(t); }

// The expected figures follow two rules. An overlap is 1.5 s, or half of a neighbouring video
// where that is shorter: 2 s beside 10 s gives 1 s. A still lasts 1.5 s plus another 1.5 s for
// each effect beside it, even where the other neighbour shortens the overlap, so in "six clips"
// the still after the 2 s video lasts 3 s and not 2.5 s.
TEST(SpliceTimeline, LaysOutClipsAndOverlaps) {
    struct Case {
        const char* name;
        CMTimeScale timescale;
        // Effects and overlaps have one entry per join, one fewer than the clips.
        std::vector<ClipSpec> clips;
        std::vector<const char*> effects;  // per slot: "" none, "nothing", or an effect
        std::vector<double> overlaps;      // expected slot lengths, seconds
        std::vector<double> durations;     // expected clip durations, seconds
        double total;
    };
    // Three frames make 3003 units, an odd number, so half of them is not a whole count in this
    // timescale.
    const CMTimeScale ntsc = 30000;
    const std::vector<Case> cases = {
        {"one video", 600, {{false, 1800}}, {}, {}, {3}, 3},
        {"one still", 600, {{true}}, {}, {}, {1.5}, 1.5},
        {"two long videos", 600, {{false, 6000}, {false, 6000}}, {"crossfade"}, {1.5}, {10, 10}, 18.5},
        {"2 s and 10 s", 1000, {{false, 2000}, {false, 10000}}, {"crossfade"}, {1}, {2, 10}, 11},
        {"still beside 10 s", 90000, {{true}, {false, 900000}}, {"wipe"}, {1.5}, {3, 10}, 11.5},
        {"a cut and nothing", 600, {{false, 600}, {false, 600}, {false, 600}}, {"", "nothing"}, {0, 0}, {1, 1, 1}, 3},
        {"still between two effects", 600, {{false, 6000}, {true}, {false, 6000}}, {"crossfade", "crossfade"},
         {1.5, 1.5}, {10, 4.5, 10}, 21.5},
        {"3 s video between two effects", 600, {{false, 6000}, {false, 1800}, {false, 6000}}, {"crossfade", "crossfade"},
         {1.5, 1.5}, {10, 3, 10}, 20},
        {"three frames of 29.97", ntsc, {{false, 3 * 1001}, {false, 300 * 1001}}, {"crossfade"}, {1.5 * 1001 / ntsc},
         {3.0 * 1001 / ntsc, 300.0 * 1001 / ntsc}, (3.0 * 1001 + 300 * 1001) / ntsc - 1.5 * 1001 / ntsc},
        {"six clips", 600, {{false, 1200}, {true}, {false, 3000}, {true}, {true}, {false, 600}},
         {"crossfade", "", "wipe", "crossfade", "crossfade"}, {1, 0, 1.5, 1.5, 0.5}, {2, 3, 5, 4.5, 4.5, 1},
         2 + 3 + 5 + 4.5 + 4.5 + 1 - 1 - 1.5 - 1.5 - 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clips clips;
        for (const ClipSpec& spec : c.clips) clips.push_back(clipOf(spec, c.timescale));
        Slots slots;
        for (const char* name : c.effects) {
            // Every join gets a slot, with or without an effect; for "" its transInfo stays unset.
            slots.push_back(std::make_shared<QNTransSectionInfo>());
            if (*name) slots.back()->transInfo = effect(name);
        }
        // The results are written into the same clip and slot records that were passed in, and the
        // total comes back in seconds.
        const double total = QNSpliceTimeline::layout(clips, slots, c.timescale);
        EXPECT_NEAR(total, c.total, 1e-9);
        double sum = 0;
        for (size_t j = 0; j < clips.size(); ++j) {
            const auto& clip = *clips[j];
            SCOPED_TRACE("clip " + std::to_string(j));
            EXPECT_NEAR(seconds(clip.durationCMTime), c.durations[j], 1e-9);
            sum += seconds(clip.durationCMTime);
            // The first clip has no overlap before it and the last none after it.
            const double before = j > 0 ? c.overlaps[j - 1] : 0, after = j + 1 < clips.size() ? c.overlaps[j] : 0;
            // A clip starts where the own part of the one before it ends. For two 10 s videos the
            // first runs from 0 to 10 with its own part ending at 8.5; the second begins at 8.5,
            // its own part begins at 10, and the line ends at 18.5. The comparison is exact,
            // because rounding here would leave a gap or a double frame between the parts.
            if (j == 0) EXPECT_EQ(clip.beginCMTime, kCMTimeZero);
            else EXPECT_EQ(clip.beginCMTime, clips[j - 1]->endCMTimeWithoutTrans);  // exact
            EXPECT_EQ(clip.endCMTime, clip.beginCMTime + clip.durationCMTime);
            EXPECT_NEAR(seconds(clip.beginCMTimeWithoutTrans - clip.beginCMTime), before, 1e-9);
            EXPECT_NEAR(seconds(clip.endCMTime - clip.endCMTimeWithoutTrans), after, 1e-9);
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            SCOPED_TRACE("slot " + std::to_string(i));
            EXPECT_NEAR(seconds(slots[i]->durationOfCMTime), c.overlaps[i], 1e-9);
            // The slots come in without neighbours, so these links are the layout's work.
            EXPECT_EQ(slots[i]->from, clips[i]);
            EXPECT_EQ(slots[i]->to, clips[i + 1]);
            // A slot without an overlap has a begin of zero, not the time of its join.
            if (c.overlaps[i] > 0) EXPECT_EQ(slots[i]->beginCMTimeOfTrans, clips[i]->endCMTimeWithoutTrans);
            else EXPECT_EQ(slots[i]->beginCMTimeOfTrans, kCMTimeZero);
            // Both clips of an overlap count it in their durations, so it is taken off once.
            sum -= c.overlaps[i];
        }
        EXPECT_NEAR(total, sum, 1e-9);  // durations less overlaps
        EXPECT_EQ(clips.back()->endCMTimeWithoutTrans, clips.back()->endCMTime);
    }
}

// The half of a video is exact in any timescale: a three-frame clip at 1/25
// s, timescale 25, gives an overlap of 3/50 s, not a rounded one.
TEST(SpliceTimeline, HalvesAreExactAndSlotsFollowTheirNeighbours) {
    // 3/25 s is an odd number of units, so its half, 1.5 units, can be held only in a finer
    // timescale, here 3/50.
    Clips clips = {clipOf({false, 3}, 25), clipOf({false, 250}, 25)};
    Slots slots = {std::make_shared<QNTransSectionInfo>()};
    slots[0]->transInfo = effect("crossfade");
    QNSpliceTimeline::layout(clips, slots, 25);
    EXPECT_EQ(slots[0]->durationOfCMTime, CMTimeMake(3, 50));
    EXPECT_EQ(clips[1]->beginCMTime, CMTimeMake(3, 50));

    // The long neighbour removed and a short one in its place: the slot's
    // length follows the new neighbour instead of outlasting it.
    Clips joined = {clipOf({false, 250}, 25), clipOf({false, 10}, 25)};
    // The slot still holds the 3/50 s of the first layout, so this run has to replace it. Half of
    // the 10/25 s clip is 10/50 s.
    QNSpliceTimeline::layout(joined, slots, 25);
    EXPECT_EQ(slots[0]->durationOfCMTime, CMTimeMake(10, 50));
    // "nothing" turns it back into a cut.
    slots[0]->transInfo = effect("nothing");
    // Without an overlap the durations simply add up: 10 s and 0.4 s.
    EXPECT_NEAR(QNSpliceTimeline::layout(joined, slots, 25), 10.4, 1e-9);
    EXPECT_EQ(slots[0]->durationOfCMTime, kCMTimeZero);
}

// The clip lies from 2 s to 5 s on the line, and the lookup returns the offset from its begin, so
// 3.5 s gives 1.5 s. Both ends are inside; a single unit of 1/600 s beyond either must give an
// invalid time.
TEST(SpliceTimeline, TimeInAssetCountsBothEndsAsInside) {
    QNAssetSectionInfo clip;
    clip.beginCMTime = CMTimeMake(1200, 600);
    clip.durationCMTime = CMTimeMake(1800, 600);
    clip.endCMTime = clip.beginCMTime + clip.durationCMTime;
    struct Case {
        double seconds;
        bool valid;
        double inside;
    };
    for (const Case& c : {Case{2, true, 0}, Case{5, true, 3}, Case{3.5, true, 1.5}, Case{2 - 1.0 / 600, false, 0},
                          Case{5 + 1.0 / 600, false, 0}}) {
        SCOPED_TRACE(c.seconds);
        const CMTime t = clip.getTimeInAsset(c.seconds);
        EXPECT_EQ(CMTIME_IS_VALID(t), c.valid);
        // For an invalid time the expected offset has no meaning and is not compared.
        if (c.valid) EXPECT_NEAR(CMTimeGetSeconds(t), c.inside, 1e-9);
    }
}

TEST(TransitionCatalogue, IsReadOnceAndFailuresAreNotKept) {
    const auto first = QNTranstionUtils::getAllTranstionGLSL();
    ASSERT_TRUE(first);
    // The same pointer, not just equal content, shows that the second call did not read the
    // catalogue again.
    EXPECT_EQ(QNTranstionUtils::getAllTranstionGLSL().get(), first.get());
    EXPECT_GE(first->size(), 25u);
    EXPECT_EQ((*first)[0]["name"], "nothing");

    const auto folder = quillon::test::makeScratchDir("catalogue");
    // Binary mode keeps encrypted bytes from being changed as line ends. The temporary stream
    // closes at the end of its statement, so the file is complete before its path is returned.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    const std::string path = NSBundle::mainBundle().pathForResource("mordelquist", "res");
    // The shipped file with the right key has to be read first; the failures that follow then come
    // from the one thing each of them changes.
    EXPECT_TRUE(QNTranstionUtils::readTransitions(path, "mordelquist"));
    EXPECT_FALSE(QNTranstionUtils::readTransitions((folder / "missing.res").string(), "mordelquist"));
    EXPECT_FALSE(QNTranstionUtils::readTransitions(path, "wrongkey"));
    // The right kind of JSON, but stored without encryption.
    EXPECT_FALSE(QNTranstionUtils::readTransitions(write("plain.res", "[{\"name\":\"x\"}]"), "mordelquist"));
    // Encrypted with the right key, so decryption succeeds and the parser has to refuse the text.
    const std::string notJSON = KKCryptor::encryptData("not json at all", kCCEncrypt, "mordelquist");
    EXPECT_FALSE(QNTranstionUtils::readTransitions(write("text.res", notJSON), "mordelquist"));
    // Decrypts and parses, but the top level is an object where a list of effects is needed.
    const std::string object = KKCryptor::encryptData("{\"name\":\"x\"}", kCCEncrypt, "mordelquist");
    EXPECT_FALSE(QNTranstionUtils::readTransitions(write("object.res", object), "mordelquist"));
}

}  // namespace
