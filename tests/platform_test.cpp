// Tests of what the program asks of the system: a file known by its identity
// whatever the name or link, and a target opened without emptying a source.
#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TargetOpening : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quorva2csv-platform-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string path(const char* name) const { return (folder / name).string(); }
    void write(const char* name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A symbolic link, or false where this system cannot make one.
    bool link(const char* to, const char* name) const {
        std::error_code ec;
        fs::create_symlink(to, path(name), ec);
        return !ec;
    }
    fs::path folder;
};

TEST_F(TargetOpening, AFileIsKnownThroughEveryNameAndLink) {
    write("source.tab", "page");
    write("other.tab", "page");
    FileIdentity source{}, same{}, other{};
    ASSERT_TRUE(file_identity(path("source.tab").c_str(), source));
    ASSERT_TRUE(file_identity((folder / "." / "source.tab").string().c_str(), same));
    EXPECT_EQ(source, same);
    ASSERT_TRUE(file_identity(path("other.tab").c_str(), other));
    EXPECT_FALSE(source == other);
    fs::create_hard_link(path("source.tab"), path("hard.tab"));
    ASSERT_TRUE(file_identity(path("hard.tab").c_str(), same));
    EXPECT_EQ(source, same);
    if (link("source.tab", "soft.tab")) {
        ASSERT_TRUE(file_identity(path("soft.tab").c_str(), same));
        EXPECT_EQ(source, same);
    }
    // Only regular files have one.
    EXPECT_FALSE(file_identity(path("missing.tab").c_str(), same));
    EXPECT_FALSE(file_identity(folder.string().c_str(), same));
}

TEST_F(TargetOpening, AProtectedFileIsLeftAsItWasAndAnyOtherIsEmptied) {
    write("source.tab", "the source's bytes");
    write("old.csv", "an earlier target");
    FileIdentity source{}, unrelated{};
    ASSERT_TRUE(file_identity(path("source.tab").c_str(), source));
    write("unrelated.tab", "x");
    ASSERT_TRUE(file_identity(path("unrelated.tab").c_str(), unrelated));
    const std::vector<FileIdentity> protect{unrelated, source};
    fs::create_hard_link(path("source.tab"), path("hard.csv"));
    std::vector<std::string> protected_names{"source.tab", "hard.csv"};
    if (link("source.tab", "planted.csv")) protected_names.push_back("planted.csv");
    for (const std::string& name : protected_names) {
        SCOPED_TRACE(name);
        std::FILE* file = nullptr;
        std::size_t which = 9;
        int error = 0;
        EXPECT_EQ(open_target(path(name.c_str()).c_str(), protect, file, which, error), TARGET_IS_PROTECTED);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(which, 1u);
        EXPECT_EQ(read("source.tab"), "the source's bytes");
    }
    for (const char* name : {"old.csv", "new.csv"}) {
        SCOPED_TRACE(name);
        std::FILE* file = nullptr;
        std::size_t which = 0;
        int error = 0;
        ASSERT_EQ(open_target(path(name).c_str(), protect, file, which, error), TARGET_OPENED);
        ASSERT_NE(file, nullptr);
        EXPECT_GE(std::fputs("csv", file), 0);
        EXPECT_EQ(std::fclose(file), 0);
        EXPECT_EQ(read(name), "csv");
    }
    std::FILE* file = nullptr;
    std::size_t which = 0;
    int error = 0;
    EXPECT_EQ(open_target(path("no/such/folder.csv").c_str(), protect, file, which, error), TARGET_OPEN_FAILED);
    EXPECT_NE(error, 0);
}

}  // namespace
