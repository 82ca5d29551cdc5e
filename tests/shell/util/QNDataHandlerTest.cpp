/*
 * Runs the asset preparation steps of QNDataHandler on scratch folders: renaming images, scaling,
 * building GIFs, enciphering text, decoding Base64 images and splitting particle emitters from
 * their textures. Inputs are generated in code, and results are read back from disk through the
 * matching decoder or parser. The steps return an error pointer, so ASSERT_FALSE on a call means
 * it succeeded. Failure tests also check that the message names the file at fault or that no
 * output was left behind.
 */
#include "shell/util/QNDataHandler.h"

#include "engine/media/KKCryptor.h"
#include "engine/media/PPImageUtils.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/ImageCoding.h"
#include "platform/kit/Base64.h"
#include "platform/kit/Gzip.h"
#include "platform/kit/XMLElement.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;
using quillon::test::makeScratchDir;

namespace {

// A PNG of the size whose pixel (x, y) is (x, y, 40, 255) in RGBA, so a mix-up of frames or rows shows.
std::string pngOfSize(size_t width, size_t height, uint8_t blue = 40) {
    std::vector<uint8_t> bgra(width * height * 4);
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(y * width + x) * 4];
            // Bytes lie in BGRA order, so blue comes first and red, which holds x, is third. The
            // casts wrap at 256: in a 300 pixel wide image, x = 299 is stored as 43.
            p[0] = blue;
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x);
            p[3] = 255;
        }
    }
    return encodePNG(CGImage::createWithBGRAPixels(width, height, std::move(bgra)));
}

// ASSERT_FALSE leaves only this helper, not the calling test, and needs a function that returns
// void.
void writeFile(const fs::path& path, std::string_view bytes) { ASSERT_FALSE(writeDataAtomically(path, bytes)); }

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

CGSize pngSize(const fs::path& path) {
    // A missing file is treated as empty bytes, and anything that does not decode yields a size of
    // 0 by 0, so the caller's comparison fails instead of a null image being used.
    CGImageRef image = decodePNG(dataWithContentsOfFile(path).value_or(""));
    if (!image) return {0, 0};
    return {double(image->width()), double(image->height())};
}

TEST(QNDataHandler, RenamesStickerGifsByTheirListingPosition) {
    const fs::path folder = makeScratchDir();
    writeFile(folder / "abcde.gif", "a");
    writeFile(folder / "fghij.gif", "b");
    ASSERT_FALSE(QNDataHandler::renameImages(folder.string()));
    // The number is 100020 for the first entry and grows by 20 per position. It goes between the
    // first three and the last two characters of the name: abcde becomes abc_100020_de.
    EXPECT_EQ(entries(folder), (std::set<std::string>{"abc_100020_de.gif", "fgh_100040_ij.gif"}));

    // Every entry counts for the position, GIF or not.
    const fs::path emoji = makeScratchDir();
    writeFile(emoji / "a.png", "x");
    writeFile(emoji / "b.gif", "y");
    ASSERT_FALSE(QNDataHandler::renameImages3(emoji.string()));
    // Here the count starts at 100026, so b.gif as the second entry gets 100046. a.png uses up the
    // first position but keeps its name.
    EXPECT_EQ(entries(emoji), (std::set<std::string>{"a.png", "emo_100046_cz.gif"}));

    const fs::path festive = makeScratchDir();
    writeFile(festive / "fes_1.png", "x");
    writeFile(festive / "other.png", "y");
    ASSERT_FALSE(QNDataHandler::tempRenameImages(festive.string()));
    EXPECT_EQ(entries(festive), (std::set<std::string>{"a_fes_1.png", "other.png"}));
}

TEST(QNDataHandler, AMoveOntoAnExistingNameFailsAndKeepsBothFiles) {
    const fs::path folder = makeScratchDir();
    writeFile(folder / "a.gif", "first");
    writeFile(folder / "b.gif", "moving");
    writeFile(folder / "emo_100046_cz.gif", "kept");  // where b.gif, entry 1, would go
    NSErrorPtr error = QNDataHandler::renameImages3(folder.string());
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("b.gif"), std::string::npos) << error->localizedDescription();
    // Renaming goes in listing order and is not undone on failure: a.gif had already moved when
    // b.gif met the taken name.
    EXPECT_EQ(dataWithContentsOfFile(folder / "emo_100026_cz.gif"), "first");
    EXPECT_EQ(dataWithContentsOfFile(folder / "emo_100046_cz.gif"), "kept");
    EXPECT_EQ(dataWithContentsOfFile(folder / "b.gif"), "moving");
}

TEST(QNDataHandler, ThumbnailsCutTheLongerSideTo150AndCountFrom200010) {
    const fs::path sources = makeScratchDir();
    const fs::path destination = makeScratchDir();
    struct Case {
        const char* name;
        size_t width, height;
        const char* output;
        CGSize expected;
    };
    // The order of the rows matters, because the output number goes up by 10 from one call to the
    // next. The longer side is brought to 150 and the other follows: 300 by 100 is halved to 150
    // by 50, and 90 by 270 becomes 50 by 150. An image already within 150 is not enlarged.
    const Case cases[] = {
        {"wide.png", 300, 100, "s_200010.png", {150, 50}},
        {"square.png", 100, 100, "s_200020.png", {100, 100}},
        {"tall.png", 90, 270, "s_200030.png", {50, 150}},
    };
    for (const Case& c : cases) {
        writeFile(sources / c.name, pngOfSize(c.width, c.height));
        std::string written;
        ASSERT_FALSE(QNDataHandler::scaleImage((sources / c.name).string(), destination.string(), &written)) << c.name;
        EXPECT_EQ(written, (destination / c.output).string());
        const CGSize size = pngSize(destination / c.output);
        EXPECT_EQ(size.width, c.expected.width) << c.name;
        EXPECT_EQ(size.height, c.expected.height) << c.name;
    }
}

TEST(QNDataHandler, ScalingGifFramesDeletesTheCoverAndShrinksTheRestTo60Percent) {
    const fs::path folder = makeScratchDir();
    writeFile(folder / "0.png", pngOfSize(100, 50));
    writeFile(folder / "1.png", pngOfSize(100, 50));
    writeFile(folder / "cover.png", pngOfSize(100, 50));
    writeFile(folder / "notes.txt", "left alone");
    ASSERT_FALSE(QNDataHandler::scaleGIfImages(folder.string()));
    // The frames are replaced under their own names, so the folder gains no files; only the cover
    // disappears, and the text file is passed over.
    EXPECT_EQ(entries(folder), (std::set<std::string>{"0.png", "1.png", "notes.txt"}));
    for (const char* name : {"0.png", "1.png"}) {
        EXPECT_EQ(pngSize(folder / name).width, 60) << name;
        EXPECT_EQ(pngSize(folder / name).height, 30) << name;
    }
}

TEST(QNDataHandler, MakesOneGifFromAFolderOfFramesBesideIt) {
    const fs::path root = makeScratchDir();
    const fs::path frames = root / "wave";
    fs::create_directory(frames);
    // Blue is 0, 60 and 120, so the three frames differ from one another.
    for (int i = 0; i < 3; ++i) writeFile(frames / (std::to_string(i) + ".png"), pngOfSize(16, 16, uint8_t(60 * i)));
    writeFile(frames / "readme.txt", "not a frame");
    // A folder without frames is no error for the whole run; it just gets no GIF, as the last
    // check shows.
    fs::create_directory(root / "empty");

    ASSERT_FALSE(QNDataHandler::tempCreateGifs(root.string()));
    EXPECT_EQ(PPImageUtils::parseGIFToImageArray(root / "wave.gif").size(), 3u);
    EXPECT_FALSE(fs::exists(root / "empty.gif"));
}

TEST(QNDataHandler, AFrameThatDoesNotDecodeFailsTheGifNamingIt) {
    const fs::path root = makeScratchDir();
    const fs::path frames = root / "broken";
    fs::create_directory(frames);
    writeFile(frames / "0.png", pngOfSize(16, 16));
    std::string truncated = pngOfSize(16, 16);
    // Half of a valid PNG keeps the right file name and beginning, so the frame is picked up and
    // fails only when decoded.
    truncated.resize(truncated.size() / 2);
    writeFile(frames / "1.png", truncated);

    NSErrorPtr error = QNDataHandler::createGifFromImagesDir(frames.string());
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("1.png"), std::string::npos) << error->localizedDescription();
    // A failed run must not leave a GIF with just the good frame in it.
    EXPECT_FALSE(fs::exists(root / "broken.gif"));
}

TEST(QNDataHandler, EnciphersTextFilesBesideThemAndRefusesOtherNames) {
    const fs::path folder = makeScratchDir();
    const std::string json = R"([{"name":"nothing","glsl":"void main(){}"}])";
    writeFile(folder / "mordelquist.txt", json);
    ASSERT_FALSE(QNDataHandler::encryptTransFile((folder / "mordelquist.txt").string()));
    const auto enciphered = dataWithContentsOfFile(folder / "mordelquist.res");
    ASSERT_TRUE(enciphered);
    EXPECT_NE(*enciphered, json);
    // Deciphering with the file name stripped of its extension restores the text, so that name
    // serves as the key and renaming the source would change the result.
    EXPECT_EQ(KKCryptor::decryptData(*enciphered, "mordelquist"), json);

    writeFile(folder / "quirtSalve.json", json);
    // This variant takes the key as an argument. It refuses a name that does not end in .txt, and
    // the source must come through unchanged.
    EXPECT_TRUE(QNDataHandler::encryptTextFile((folder / "quirtSalve.json").string(), "quirtSalve"));
    EXPECT_EQ(dataWithContentsOfFile(folder / "quirtSalve.json"), json);
    EXPECT_TRUE(QNDataHandler::encryptTextFile((folder / "missing.txt").string(), "k"));
    // An empty path counts as nothing to do and gives no error, unlike the missing file above.
    EXPECT_FALSE(QNDataHandler::encryptTransFile(""));
}

TEST(QNDataHandler, DecodesBase64ImageTextsIgnoringLineBreaks) {
    const fs::path sources = makeScratchDir();
    const fs::path destination = makeScratchDir();
    std::string text = base64Encode(pngOfSize(20, 10));
    // Puts a line break after every 60 characters. The step is 61 because each inserted break
    // shifts the rest by one: 60, 121, 182.
    for (size_t at = 60; at < text.size(); at += 61) text.insert(at, "\n");
    writeFile(sources / "icon_10.txt", text);
    // The content is the same valid image, so its absence from the output can only come from the
    // file name.
    writeFile(sources / "skipped_11.txt", text);
    ASSERT_FALSE(QNDataHandler::parseBase64Images(sources.string(), destination.string()));
    EXPECT_EQ(entries(destination), std::set<std::string>{"se_icon_10.png"});
    EXPECT_EQ(pngSize(destination / "se_icon_10.png").width, 20);

    writeFile(sources / "bad_10.txt", "bm90IGFuIGltYWdl");
    // The single-file call reports an error when the text does not give an image.
    EXPECT_TRUE(QNDataHandler::convertBase64StrToImage((sources / "bad_10.txt").string(), destination.string()));
}

TEST(QNDataHandler, RecompressesBackgroundsUnderTheirNewNames) {
    const fs::path folder = makeScratchDir();
    writeFile(folder / "b_g_7.jpg", encodeJPEG(decodePNG(pngOfSize(40, 30)), 1.0));
    ASSERT_FALSE(QNDataHandler::tempDo(folder.string()));
    // The 7 in the name becomes 1007 and qn_ goes in front. Decoding the result and checking its
    // width shows that a real JPEG was written, not just a renamed file.
    const auto jpeg = dataWithContentsOfFile(folder / "qn_b_g_1007.jpg");
    ASSERT_TRUE(jpeg);
    CGImageRef image = decodeJPEG(*jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 40u);
}

// An emitter file as the generator first writes it, texture embedded.
std::string emitterWithEmbeddedTexture(const std::string& png) {
    const auto gzip = gzipCompress(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    // The texture name differs from the emitter's file name on purpose, so a test can see which
    // one the output is named after. The separate end tag matters, because the stripping step
    // relies on it.
    return "<particleEmitterConfig>\n  <texture name=\"anything.png\" data=\"" + base64Encode(*gzip) +
           "\"></texture>\n  <maxParticles value=\"100\"/>\n</particleEmitterConfig>\n";
}

TEST(QNDataHandler, ParticlePipelineExtractsTheTextureAndStripsItFromTheEmitter) {
    const fs::path sources = makeScratchDir();
    const fs::path textures = makeScratchDir();
    const fs::path infos = makeScratchDir();
    const std::string png = pngOfSize(8, 8);
    writeFile(sources / "p01_fire.pex", emitterWithEmbeddedTexture(png));
    const std::vector<std::string> emitters = {(sources / "p01_fire.pex").string()};

    // The two steps read the same emitter independently: this one unpacks the embedded image into
    // the textures folder, the next writes a copy of the emitter without it.
    ASSERT_FALSE(QNDataHandler::createParticleTexImage(emitters, "", textures.string()));
    ASSERT_FALSE(QNDataHandler::updateParticeInfo(emitters, infos.string()));
    EXPECT_EQ(pngSize(textures / "p01_fire.png").width, 8);

    auto shipped = XMLElement::parseFile(infos / "p01_fire.pex");
    ASSERT_TRUE(shipped);
    const XMLElement* texture = shipped->childNamed("texture");
    ASSERT_TRUE(texture);
    // The name now follows the emitter file, p01_fire, instead of the anything.png it held before,
    // and so matches the extracted image.
    EXPECT_EQ(*texture->attribute("name"), "p01_fire.png");
    // The attribute itself stays in place with no content; reading it through the pointer relies
    // on that.
    EXPECT_EQ(*texture->attribute("data"), "");
    // Elements other than the texture must survive the rewriting.
    ASSERT_TRUE(shipped->childNamed("maxParticles"));

    // The shipped file now names its texture in the textures folder.
    const fs::path again = makeScratchDir();
    ASSERT_FALSE(QNDataHandler::createParticleTexImage({(infos / "p01_fire.pex").string()}, textures.string(),
                                                        again.string()));
    // Equal bytes show that the image found by name is the same one that was unpacked from the
    // embedded data.
    EXPECT_EQ(dataWithContentsOfFile(again / "p01_fire.png"), dataWithContentsOfFile(textures / "p01_fire.png"));
}

TEST(QNDataHandler, BrokenEmittersFailNamingTheFile) {
    const fs::path sources = makeScratchDir();
    const fs::path destination = makeScratchDir();
    // The Base64 is valid and only the bytes inside are wrong, so the failure comes from the
    // unpacking step and not from the decoding before it.
    std::string notGzip = "<e><texture name=\"t.png\" data=\"" + base64Encode(std::string("plain")) + "\"></texture></e>";
    std::string deep;
    // The tags are balanced, so depth is the only thing wrong. 50000 levels lie far beyond the
    // limit of 256, and the parser has to stop with an error instead of following them all down.
    for (int i = 0; i < 50000; ++i) deep += "<e>";
    for (int i = 0; i < 50000; ++i) deep += "</e>";
    struct Case {
        const char* file;
        std::string text;
        const char* reason;
    };
    // Each row breaks a different stage: parsing, unpacking, Base64 decoding, reading the named
    // image, finding the texture element, and nesting depth. The expected reason ties the failure
    // to its stage.
    const Case cases[] = {
        {"badxml.pex", "<e><texture", "not an emitter file"},
        {"nogzip.pex", notGzip, "not gzip"},
        {"nobase64.pex", "<e><texture name=\"t.png\" data=\"%%%\"></texture></e>", "not Base64"},
        {"missing.pex", "<e><texture name=\"gone.png\" data=\"\"></texture></e>", "cannot be read"},
        {"notexture.pex", "<e><maxParticles value=\"1\"/></e>", "has no texture"},
        {"deep.pex", deep, "elements nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        writeFile(sources / c.file, c.text);
        NSErrorPtr error =
            QNDataHandler::createParticleTexImage({(sources / c.file).string()}, sources.string(), destination.string());
        ASSERT_TRUE(error) << c.file;
        EXPECT_NE(error->localizedDescription().find(c.file), std::string::npos) << error->localizedDescription();
        EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos) << error->localizedDescription();
    }
    EXPECT_TRUE(fs::is_empty(destination));

    // Without the end tag the stripping pattern cannot match; the image must not ship inline.
    std::string selfClosing = emitterWithEmbeddedTexture(pngOfSize(4, 4));
    // The 11 is the length of "></texture>". Replacing it with "/>" keeps the XML well formed, so
    // the emitter still parses and only the stripping can object.
    selfClosing.replace(selfClosing.find("></texture>"), 11, "/>");
    writeFile(sources / "selfclosing.pex", selfClosing);
    NSErrorPtr error = QNDataHandler::updateParticeInfo({(sources / "selfclosing.pex").string()}, destination.string());
    ASSERT_TRUE(error);
    EXPECT_NE(error->localizedDescription().find("end tag"), std::string::npos) << error->localizedDescription();
    // The refusal must come before anything is written, or an emitter with its image still inside
    // would be left in the destination.
    EXPECT_TRUE(fs::is_empty(destination));
}

}  // namespace
