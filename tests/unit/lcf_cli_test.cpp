// `zvt lcf build` and `zvt lcf dump` as scripts use them: what dump prints builds the same
// file again, and a rejected file gives exit 2 with the reason on stderr.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/process.h"

namespace zvt {
namespace {

namespace fs = std::filesystem;

// Runs the built zvt binary on files in a fresh temporary directory, and skips every test when the
// binary has not been built.
class LcfCli : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(test::programPath("zvt"))) GTEST_SKIP() << "zvt is not built";
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array, and the
        // new path is read back from it.
        char pattern[] = "/tmp/zvt-lcfcli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        // The error code takes any failure, so cleanup never throws. dir_ is still empty when
        // SetUp skipped before making the directory.
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // Puts the program path in front of the arguments and runs it with a 20-second limit,
    // returning the exit code and what it wrote to stdout and stderr.
    test::ProcessResult zvt(std::vector<std::string> args) const {
        args.insert(args.begin(), test::programPath("zvt"));
        return test::runProcess(args, {}, std::chrono::seconds(20));
    }
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

// Builds each corpus source, dumps the result with strings and forms, builds the dump again, and
// requires the two modules to match byte for byte.
TEST_F(LcfCli, DumpOfABuiltFileBuildsTheSameFile) {
    const fs::path corpus = fs::path(ZVT_SOURCE_DIR) / "tests/fuzz/corpus";
    for (const char* source : {"sample.src", "lcheader.src"}) {
        const fs::path first = dir_ / "first.lcf", second = dir_ / "second.lcf";
        const fs::path dumped = dir_ / "dumped.src";
        ASSERT_EQ(zvt({"lcf", "build", (corpus / source).string(), "-o", first.string()}).exitCode,
                  0);
        const test::ProcessResult dump =
            zvt({"lcf", "dump", first.string(), "--strings", "--forms"});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        // The dump is written in binary mode, so the second build reads exactly what dump printed.
        std::ofstream(dumped, std::ios::binary) << dump.out;
        const test::ProcessResult again =
            zvt({"lcf", "build", dumped.string(), "-o", second.string()});
        // The dump is printed on failure as well, since it is the input that the second build
        // rejected.
        ASSERT_EQ(again.exitCode, 0) << again.err << dump.out;
        EXPECT_EQ(slurp(first), slurp(second)) << source;
    }
}

TEST_F(LcfCli, RejectedInputsExitWithTwoAndAReason) {
    const fs::path junk = dir_ / "junk.lcf", badSource = dir_ / "bad.src";
    std::ofstream(junk, std::ios::binary) << "MZ this is not a module";
    std::ofstream(badSource, std::ios::binary) << "language 1046 1252\nstring 1\n  1033 \"x\"\n";
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"lcf", "dump", (dir_ / "missing.lcf").string()}, "no such file"},
        {{"lcf", "dump", junk.string()}, "too small"},
        {{"lcf", "build", badSource.string(), "-o", (dir_ / "out.lcf").string()}, "line 3"},
        {{"lcf", "build", (dir_ / "missing.src").string(), "-o", (dir_ / "o.lcf").string()},
         "cannot be read"},
    };
    for (const auto& c : cases) {
        const test::ProcessResult r = zvt(c.args);
        // c.args[1] is the subcommand, dump or build, which labels the failing case.
        EXPECT_EQ(r.exitCode, 2) << c.args[1];
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // The rejected build must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "out.lcf"));
}

}  // namespace
}  // namespace zvt
