// The generator as the build runs it: reproducible bytes, and a failure that
// names its source and leaves the bundle folder untouched.
#include "platform/foundation/NSFileManager.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;
using quillon::test::makeScratchDir;

namespace {

// Treats an unset variable like an empty one, which avoids building a string from a null pointer.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The code stays at -1 unless the process ended by a normal exit, so a crash can't be mistaken for
// an ordinary failure.
struct RunResult {
    int exitCode = -1;
    std::string errors;
};

// Runs the generator through the shell and waits for it. The paths are put in single quotes and so
// must not contain one, while extra is passed as written and brings its own quotes. Standard
// output is dropped and the error output goes to a scratch file that is read back afterwards.
RunResult runGenerator(const fs::path& sources, const fs::path& bundle, const std::string& extra = "") {
    const fs::path log = makeScratchDir("log") / "stderr.txt";
    const std::string command = "'" + environment("QUILLON_RESOURCE_GENERATOR") + "' '" + sources.string() + "' '" +
                                bundle.string() + "' " + extra + " >/dev/null 2>'" + log.string() + "'";
    RunResult result;
    const int status = std::system(command.c_str());
    // std::system gives a wait status and not the exit code: on Linux an exit with 1 arrives as
    // 256, which WEXITSTATUS turns back into 1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.errors = dataWithContentsOfFile(log).value_or("");
    return result;
}

// Maps each regular file's path relative to the folder to its bytes, so two trees in different
// places can be compared directly. Empty folders leave no trace.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(folder).string()] = dataWithContentsOfFile(entry.path()).value_or("");
        }
    }
    return files;
}

const fs::path committedSources() { return fs::path(environment("QUILLON_SOURCE_DIR")) / "resources" / "src"; }

TEST(ResourceGenerator, ARunIntoAnEmptyFolderGivesTheBuildsBundleByteForByte) {
    const fs::path bundle = makeScratchDir("bundle");
    const RunResult run = runGenerator(committedSources(), bundle);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const auto fresh = filesBelow(bundle);
    const auto built = filesBelow(environment("QUILLON_RESOURCES"));
    // Equal counts, together with finding each built path among the fresh ones, mean that both
    // sets of paths are the same.
    ASSERT_EQ(fresh.size(), built.size());
    for (const auto& [path, bytes] : built) {
        auto it = fresh.find(path);
        ASSERT_NE(it, fresh.end()) << path;
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the binary
        // contents.
        EXPECT_TRUE(it->second == bytes) << path << " differs between two runs";
    }
}

TEST(ResourceGenerator, ACorruptSourceStopsTheRunNamingItAndWritesNothing) {
    const fs::path sources = makeScratchDir("sources");
    fs::copy(committedSources(), sources, fs::copy_options::recursive);
    // One corruption: the file to overwrite, its new content, the kind passed to the generator,
    // and a piece of text the error output must contain.
    struct Case {
        const char* file;
        const char* content;
        const char* kind;
        const char* reason;
    };
    const Case cases[] = {
        {"catalogues/quirtSalve.json", "[{\"id\": \"1\",", "catalogues", "parse error"},
        {"catalogues/mordelquist.json", "[{\"name\": \"wipe\", \"glsl\": \"x\"}]", "catalogues", "nothing"},
        {"Info.json", "{}", "bundle info", "CFBundleName"},
        {"fonts/FontAliases.json",
         R"([{"name": "Lot", "family": "Bebas Neue", "package": "fonts-bebas-neue"},
             {"name": "Lot", "family": "Play", "package": "fonts-play"}])",
         "font aliases", "\"Lot\" is named twice"},
        {"fonts/FontAliases.json", R"([{"name": "Lot", "family": "No Such Family", "package": "fonts-nothing"}])",
         "font aliases", "install the package fonts-nothing"},
    };
    for (const Case& c : cases) {
        // Each case starts from its own copy, so the damage of one doesn't carry over to the next.
        const fs::path corrupt = makeScratchDir("corrupt");
        fs::copy(sources, corrupt, fs::copy_options::recursive);
        // The write returns something true on failure, so false means the file was written.
        ASSERT_FALSE(writeDataAtomically(corrupt / c.file, c.content));
        const fs::path bundle = makeScratchDir("bundle");
        ASSERT_FALSE(writeDataAtomically(bundle / "kept.txt", "from before"));

        // The kind is quoted because names such as "bundle info" contain a space.
        const RunResult run = runGenerator(corrupt, bundle, std::string("--kind '") + c.kind + "'");
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_NE(run.errors.find(c.file), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
        // Comparing the whole map shows at once that the old file was neither changed nor removed
        // and that nothing was added.
        EXPECT_EQ(filesBelow(bundle), (std::map<std::string, std::string>{{"kept.txt", "from before"}})) << c.file;
    }
}

}  // namespace
