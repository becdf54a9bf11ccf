// Tests of what the program asks of the system: a file known by its identity
// whatever the name or link, and a target opened without emptying a source.
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own under the system's temporary one, named after the running
// test, so files of different tests never meet. The helpers take names relative to that folder,
// and a name may hold slashes, as in "arch/0101/RR.tab", once the folders in it have been made.
class TargetOpening : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("quorva2csv-platform-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that ended before TearDown leaves its files behind. They have to go first, as
        // create_hard_link, for one, throws when its new name is already taken.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // With an error code passed, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string path(const char* name) const { return (folder / name).string(); }
    void write(const char* name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed by the end of this statement and
        // the bytes can be read back at once. Binary mode keeps them as given on every system.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string read(const char* name) const {
        // A file that cannot be opened reads as an empty string, just as an empty file does.
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A symbolic link, or false where this system cannot make one.
    bool link(const char* to, const char* name) const {
        std::error_code ec;
        // `to` is stored in the link as given and resolved from the link's own folder, so a bare
        // "source.tab" leads to the file beside the link.
        fs::create_symlink(to, path(name), ec);
        return !ec;
    }
    fs::path folder;
};

TEST_F(TargetOpening, AFileIsKnownThroughEveryNameAndLink) {
    write("source.tab", "page");
    // The same bytes as source.tab, so an identity drawn from contents would make the two equal
    // and fail the test below.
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
    FileIdentity source{}, unrelated{};
    ASSERT_TRUE(file_identity(path("source.tab").c_str(), source));
    write("unrelated.tab", "x");
    ASSERT_TRUE(file_identity(path("unrelated.tab").c_str(), unrelated));
    // The source stands second on purpose: `which` must then come back as 1, which a result stuck
    // at the first position would not give.
    const std::vector<FileIdentity> protect{unrelated, source};
    fs::create_hard_link(path("source.tab"), path("hard.csv"));
    std::vector<std::string> protected_names{"source.tab", "hard.csv"};
    if (link("source.tab", "planted.csv")) protected_names.push_back("planted.csv");
    // A target expected to be new (its folder made by the run) may be there
    // all the same: it is then opened as any other.
    for (const bool likely_new : {false, true}) {
        SCOPED_TRACE(likely_new ? "likely new" : "may be there");
        for (const std::string& name : protected_names) {
            SCOPED_TRACE(name);
            std::FILE* file = nullptr;
            // No position in either list is 9, so a `which` that was never set shows up in the
            // checks below.
            std::size_t which = 9;
            int error = 0;
            EXPECT_EQ(open_target(path(name.c_str()).c_str(), protect, file, which, error, false, nullptr, nullptr,
                                  likely_new),
                      TARGET_IS_PROTECTED);
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(which, 1u);
            EXPECT_EQ(read("source.tab"), "the source's bytes");
            // A run's sources, indexed, are protected after those listed, and counted on from them.
            const IdentityIndex run_sources = index_identities({unrelated, unrelated, source});
            which = 9;
            EXPECT_EQ(open_target(path(name.c_str()).c_str(), {unrelated}, file, which, error, false, nullptr,
                                  &run_sources, likely_new),
                      TARGET_IS_PROTECTED);
            EXPECT_EQ(which, 3u);
            EXPECT_EQ(read("source.tab"), "the source's bytes");
        }
        // Written anew in each pass, since the pass before left "csv" in it. The other name
        // differs between the passes, so that it is a file not there yet in both.
        write("old.csv", "an earlier target");
        const std::string made = likely_new ? "new-likely.csv" : "new.csv";
        for (const std::string& name : {std::string("old.csv"), made}) {
            SCOPED_TRACE(name);
            std::FILE* file = nullptr;
            std::size_t which = 0;
            int error = 0;
            bool regular = false;
            ASSERT_EQ(open_target(path(name.c_str()).c_str(), protect, file, which, error, true, &regular, nullptr,
                                  likely_new),
                      TARGET_OPENED);
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(regular);
            EXPECT_GE(std::fputs("csv", file), 0);
            EXPECT_EQ(std::fclose(file), 0);
            // The earlier text was longer than "csv", so anything left of it would show after the
            // new bytes.
            EXPECT_EQ(read(name.c_str()), "csv");
        }
        std::FILE* file = nullptr;
        std::size_t which = 0;
        int error = 0;
        // The folders of this path do not exist and opening a target does not make them: the call
        // fails and hands back the system's error number.
        EXPECT_EQ(open_target(path("no/such/folder.csv").c_str(), protect, file, which, error, false, nullptr, nullptr,
                              likely_new),
                  TARGET_OPEN_FAILED);
        EXPECT_NE(error, 0);
    }
}

}  // namespace

namespace {

// The index of a run's identities finds what a search through their list
// finds: the first of equal ones, and none that is not there.
TEST(IdentityIndexing, FindsWhatASearchThroughTheListFinds) {
    // A fixed seed repeats the same lists and probes in every run, so a failure can be reproduced.
    std::mt19937_64 random(30);
    for (int round = 0; round < 200; ++round) {
        // Few volumes and inodes, so that equal identities and near ones are common.
        auto any_identity = [&] { return FileIdentity{random() % 3, random() % 40}; };
        std::vector<FileIdentity> files(random() % 60);
        for (FileIdentity& f : files) f = any_identity();
        const IdentityIndex index = index_identities(files);
        for (int probe = 0; probe < 50; ++probe) {
            const FileIdentity wanted = any_identity();
            std::size_t listed = 0, indexed = 0;
            const bool in_list = find_identity(wanted, files, listed);
            ASSERT_EQ(find_identity(wanted, index, indexed), in_list);
            if (in_list) {
                // Positions are compared only after a hit. For a list A, B, A and a probe for A,
                // both must say 0, not 2.
                ASSERT_EQ(indexed, listed);
            }
        }
    }
}

// Checks same_entry, which compares the folder and the name in it rather than the file reached.
// This is a different question from the one file_identity answers: two hard links share an
// identity but are two entries.
TEST_F(TargetOpening, AnEntryIsItsNameInItsFolderNotWhereALinkLeads) {
    write("table.csv", "SOURCE,DATE");
    // The folder has to exist for "sub/.." to be resolved by the system back to the folder above
    // it.
    fs::create_directories(folder / "sub");
    const std::string table = path("table.csv");
    struct Case {
        std::string other;
        bool same;
    };
    const std::vector<Case> cases = {
        {table, true},
        {(folder / "sub" / ".." / "table.csv").string(), true},
        {(folder / "." / "table.csv").string(), true},
        {(folder / "sub" / "table.csv").string(), false},  // the same name in another folder
        {path("other.csv"), false},
        {(folder / "missing" / "table.csv").string(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(same_entry(table.c_str(), c.other.c_str()), c.same) << c.other;
    // A file not there yet is its entry too; a link to the table is another entry.
    EXPECT_TRUE(same_entry(path("new.csv").c_str(), (folder / "sub" / ".." / "new.csv").string().c_str()));
    fs::create_hard_link(table, path("hard.csv"));
    EXPECT_FALSE(same_entry(table.c_str(), path("hard.csv").c_str()));
    if (link("table.csv", "soft.csv")) {
        EXPECT_FALSE(same_entry(table.c_str(), path("soft.csv").c_str()));
    }
}

TEST_F(TargetOpening, AWalkLooksEachFileUpOnceAndMarksTheTargetFolder) {
    fs::create_directories(folder / "arch" / "0101");
    fs::create_directories(folder / "arch" / "csv" / "0101");
    fs::create_directories(folder / "arch" / ".hidden");
    write("arch/0101/RR.tab", "page");
    write("arch/csv/0101/RR.csv", "DATE");
    write("arch/.hidden/RR.tab", "page");
    // The folder to be marked is handed to the walk by its identity, not by its path.
    FileFacts target = path_facts(path("arch/csv").c_str());
    ASSERT_TRUE(target.folder);
    std::vector<FoundFile> found, folders;
    std::string reason;
    std::string unreadable;
    ASSERT_TRUE(files_below(path("arch").c_str(), {target.identity}, found, reason, unreadable, &folders)) << reason;
    // The folders walked, but the one marked and those below it, and those passed over.
    std::vector<std::string> walked;
    for (const FoundFile& f : folders) walked.push_back(f.below);
    std::sort(walked.begin(), walked.end());
    // `below` is relative to the start of the walk, hence the empty string for "arch" itself.
    // Missing here are "csv" and "csv/0101", being marked, and ".hidden", which is passed over.
    // Sorting keeps the check free of the order of the walk.
    EXPECT_EQ(walked, (std::vector<std::string>{"", "0101"}));
    for (const FoundFile& f : folders) {
        // The start has an empty `below`, so it is named without a slash after it. The joined
        // string is a temporary that lives until the end of the whole statement, which covers the
        // call to path.
        const FileFacts there = path_facts(path(f.below.empty() ? "arch" : ("arch/" + f.below).c_str()).c_str());
        EXPECT_TRUE(there.folder && there.identity == f.identity) << f.below;
    }
    // Two of the three files written: the one in ".hidden" is left out. A marked folder is still
    // walked, and its files are reported with `in_marked` set. The checks by position below rely
    // on the files coming in this order.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].below, "0101/RR.tab");
    EXPECT_FALSE(found[0].in_marked);
    EXPECT_EQ(found[1].below, "csv/0101/RR.csv");
    EXPECT_TRUE(found[1].in_marked);
    FileIdentity identity{};
    ASSERT_TRUE(file_identity(path("arch/0101/RR.tab").c_str(), identity));
    EXPECT_EQ(found[0].identity, identity);
    const FileFacts facts = path_facts(path("arch/0101/RR.tab").c_str());
    EXPECT_TRUE(facts.exists && facts.regular && !facts.folder);
    // The length of "page".
    EXPECT_EQ(facts.size, 4);
    EXPECT_FALSE(path_facts(path("none").c_str()).exists);
}

#ifndef _WIN32
// Opening a FIFO for writing normally blocks until someone opens it for reading, and nobody does
// here. The call has to come back with TARGET_NOT_REGULAR instead of hanging the test; a folder
// gets the same answer.
TEST_F(TargetOpening, WhereOnlyARegularFileWillDoNothingWaits) {
    const std::string fifo = path("a.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::FILE* file = nullptr;
    std::size_t which = 0;
    int error = 0;
    EXPECT_EQ(open_target(fifo.c_str(), {}, file, which, error, true), TARGET_NOT_REGULAR);
    EXPECT_EQ(open_target(folder.string().c_str(), {}, file, which, error, true), TARGET_NOT_REGULAR);
    bool regular = false;
    ASSERT_EQ(open_target(path("b.csv").c_str(), {}, file, which, error, true, &regular), TARGET_OPENED);
    EXPECT_TRUE(regular);
    std::fclose(file);
}

// The folder `parts` below `top`, opened from the descriptor of each one
// above it, as the test's own way to look past the length of a path the
// system takes whole.
int open_below(const fs::path& top, const std::vector<std::string>& parts) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& part : parts) {
        if (fd < 0) return -1;
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        // The folder above is closed whether or not the next one opened, so no descriptor is left
        // behind on failure; a -1 in `fd` is caught at the next turn or returned.
        close(fd);
        fd = next;
    }
    return fd;
}

// Removes everything in the folder open as `fd` (closed here), however deep.
void empty_folder(int fd) {
    // From here the descriptor belongs to `dir`, and closedir closes it along with the stream.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) return;
    std::vector<std::string> folders;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Without AT_REMOVEDIR this call refuses folders, so whatever cannot be removed here is
        // taken for one and kept for the loop below. A symbolic link is removed itself, not what
        // it leads to.
        if (unlinkat(dirfd(dir), name.c_str(), 0) != 0) folders.push_back(name);
    }
    for (const std::string& name : folders) {
        // O_NOFOLLOW keeps the removal from entering a folder through a link and emptying
        // something outside.
        const int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (sub >= 0) empty_folder(sub);
        // A folder can be removed only once it is empty, so this has to follow the recursive call.
        unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    closedir(dir);
}

TEST_F(TargetOpening, ATargetIsMadeWhateverTheLengthOfItsPath) {
    struct Case {
        const char* what;
        std::size_t parts;
        std::size_t length;  // of each part's name
    };
    // Two ways past the limit: 20 names of 250 and a slash each add 5020 characters, 2100 names of
    // one letter and a slash add 4200. Linux has a PATH_MAX of 4096, and 250 stays within the
    // usual 255 for a single name.
    const Case cases[] = {
        {"long names", 20, 250},
        {"many folders", 2100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> parts;
        std::string deep = folder.string();
        for (std::size_t i = 0; i < c.parts; ++i) {
            parts.push_back(std::string(c.length, static_cast<char>('a' + i % 26)));
            deep += "/" + parts.back();
        }
        // Guards the premise of the test: with a larger PATH_MAX the cases would pass without
        // trying anything.
        ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));
        std::string reason;
        bool made = false;
        // `made` tells whether the call created anything, so the same call repeated succeeds but
        // sets it to false.
        ASSERT_TRUE(create_folders(deep.c_str(), reason, &made)) << reason;
        EXPECT_TRUE(made);
        ASSERT_TRUE(create_folders(deep.c_str(), reason, &made)) << reason;  // there already
        EXPECT_FALSE(made);
        EXPECT_TRUE(is_directory(deep.c_str()));
        EXPECT_TRUE(path_facts(deep.c_str()).folder);
        // The checks below look at the file through this descriptor, independent of the functions
        // under test, because a plain stat of the full path would be refused as too long.
        const int fd = open_below(folder, parts);
        ASSERT_GE(fd, 0);

        const std::string target = deep + "/RR.csv";
        std::FILE* file = nullptr;
        std::size_t which = 0;
        int error = 0;
        bool regular = false;
        ASSERT_EQ(open_target(target.c_str(), {}, file, which, error, true, &regular, nullptr, true), TARGET_OPENED)
            << std::strerror(error);
        EXPECT_TRUE(regular);
        ASSERT_EQ(std::fputs("DATE", file), 1);
        // Closing flushes the four bytes, which the size check below depends on.
        std::fclose(file);
        struct stat st;
        ASSERT_EQ(fstatat(fd, "RR.csv", &st, 0), 0);
        EXPECT_EQ(st.st_size, 4);
        FileIdentity identity{};
        ASSERT_TRUE(file_identity(target.c_str(), identity));
        // Here an identity is the device number followed by the inode number.
        EXPECT_EQ(identity, (FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));
        EXPECT_EQ(path_facts(target.c_str()).size, 4);
        // There already: a protected one is left as it was, any other emptied.
        EXPECT_EQ(open_target(target.c_str(), {identity}, file, which, error, true), TARGET_IS_PROTECTED);
        ASSERT_EQ(fstatat(fd, "RR.csv", &st, 0), 0);
        EXPECT_EQ(st.st_size, 4);
        // Nothing is written before the close, so the size of 0 below shows that opening alone
        // empties the file.
        ASSERT_EQ(open_target(target.c_str(), {}, file, which, error, true), TARGET_OPENED);
        std::fclose(file);
        ASSERT_EQ(fstatat(fd, "RR.csv", &st, 0), 0);
        EXPECT_EQ(st.st_size, 0);
        // A link there is followed to its end, the file there or not.
        ASSERT_EQ(symlinkat("RR.csv", fd, "link.csv"), 0);
        ASSERT_EQ(symlinkat("gone.csv", fd, "dangling.csv"), 0);
        EXPECT_EQ(link_destination(deep + "/link.csv"), target);
        EXPECT_EQ(link_destination(deep + "/dangling.csv"), deep + "/gone.csv");
        EXPECT_EQ(link_destination(target), target);
        // A file in the way of a folder is told.
        EXPECT_FALSE(create_folders((target + "/sub").c_str(), reason, &made));
        EXPECT_EQ(reason, std::strerror(ENOTDIR));
        // remove_file returns 0 or the error number, so removing the same file again gives ENOENT.
        EXPECT_EQ(remove_file(target.c_str()), 0);
        EXPECT_FALSE(path_facts(target.c_str()).exists);
        EXPECT_EQ(remove_file(target.c_str()), ENOENT);
        close(fd);
        // Both cases build below the same folder, so it is emptied between them, again by
        // descriptors rather than by the overlong path. The folder itself stays for the next case.
        empty_folder(open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    }
}
#endif

}  // namespace
