// What differs from one system to another: opening and comparing files named
// in UTF-8, and writing a message so that a console shows it right.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Opens the file `name` (UTF-8 on Windows, where any Unicode name works, and
// long paths too; the bytes as they are elsewhere) with an fopen mode.
std::FILE* open_file(const char* name, const char* mode);

// Whether `name` is a folder.
bool is_directory(const char* name);

// A regular file as the system knows it, whatever name or link leads to it:
// the device and the inode, or on Windows the volume serial and file index.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file that `name` leads to, links followed;
// false when there is none (no such file, a folder, a device, a FIFO).
bool file_identity(const char* name, FileIdentity& identity);

// The same for an open stream, such as standard input or output.
bool stream_identity(std::FILE* stream, FileIdentity& identity);

// What one look-up tells of a file: whether it is there, its kind, and for a
// regular file or a folder its identity; for a regular file its size.
struct FileFacts {
    bool exists = false;
    bool regular = false;
    bool folder = false;
    FileIdentity identity{};  // a regular file's or a folder's
    std::int64_t size = -1;   // a regular file's
};

// The facts of what `name` leads to, links followed.
FileFacts path_facts(const char* name);
// The facts of an open stream.
FileFacts stream_facts(std::FILE* stream);

// Whether the names `a` and `b` are one entry of one folder: the same name in
// the same folder, however the folder is reached. Unlike an identity, this
// tells a file's own name from a link to it, and holds for a file that does
// not exist yet.
bool same_entry(const char* a, const char* b);

// Whether `identity` is one of `files`; `which` is then its index.
bool find_identity(const FileIdentity& identity, const std::vector<FileIdentity>& files, std::size_t& which);

// Identities sorted once, to be looked up many times: a run of thousands of
// sources looks up the file each target opens among all of them, and a search
// through the list for every target would grow with the square of the run.
struct IdentityIndex {
    std::vector<std::pair<FileIdentity, std::size_t>> sorted;  // by identity, then index in the list indexed
};
IdentityIndex index_identities(const std::vector<FileIdentity>& files);
// Whether `identity` is in `index`; `which` is then its first index in the list indexed.
bool find_identity(const FileIdentity& identity, const IdentityIndex& index, std::size_t& which);

enum TargetOpening {
    TARGET_OPENED,
    TARGET_IS_PROTECTED,  // the file opened is one of those not to write into; it is left as it was
    TARGET_OPEN_FAILED,   // `error` tells why
    TARGET_NOT_REGULAR,   // `regular_only`, and the name leads to a FIFO, a device or a folder; left as it was
};

// Opens `name` for writing, binary, created when missing, whatever the length
// of its path (folder by folder on a POSIX system). An existing file is
// opened without being truncated, so that the file actually opened, through
// whatever links stand there by now, can be compared with `protect`: when it
// is one of them, it is closed unchanged; else it is emptied and returned in
// `file`. `which` is then the index in `protect` of the match; files in
// `also` are protected too, after those of `protect`, and `which` counts on
// from protect.size() into them. With `regular_only`, the open never waits (on
// a FIFO without a reader) and anything but a regular file is refused.
// `regular` tells whether the file opened is a regular file, which a run may
// remove again. With `likely_new` (its folder was made by this run), a new
// file is made first, with nothing more to ask of it; only when one is there
// already is it opened as above.
TargetOpening open_target(const char* name, const std::vector<FileIdentity>& protect, std::FILE*& file,
                          std::size_t& which, int& error, bool regular_only = false, bool* regular = nullptr,
                          const IdentityIndex* also = nullptr, bool likely_new = false);

// Whether `identity` is one of `protect` or, after them, of `also` (when
// given), with `which` counted as open_target counts it.
bool find_protected(const FileIdentity& identity, const std::vector<FileIdentity>& protect, const IdentityIndex* also,
                    std::size_t& which);

// Where the name `name` leads when it is a symbolic link, followed to its end
// whether or not the file there exists (yet); `name` itself when it is none.
// On a POSIX system a path of any length is read.
std::string link_destination(const std::string& name);

// A regular file found below a folder: its path relative to the folder, with
// '/' between its parts (UTF-8 on Windows), and its identity.
struct FoundFile {
    std::string below;
    FileIdentity identity;
    bool in_marked;  // it stands in one of the folders marked
};

// The regular files below the folder `name`, in byte order of their paths,
// each looked up once. Names that begin with '.' are passed over, folders and
// files alike, and links to folders are not followed. A file in a folder
// whose identity is in `marked` (a run's own target folder) says so.
// Returns false, with the reason, when a folder cannot be read: `unreadable`
// is then its path below `name`, empty for `name` itself. On a POSIX system
// every folder is opened from the one above it, so that no path length stops
// the walk. With `folders`, the folders walked that are not marked (nor below
// one marked) are listed there too, `name` itself as "", each with its identity.
bool files_below(const char* name, const std::vector<FileIdentity>& marked, std::vector<FoundFile>& files,
                 std::string& reason, std::string& unreadable, std::vector<FoundFile>* folders = nullptr);

// Creates the folder `name` with every folder above it that is missing,
// whatever the length of its path (on a POSIX system). Returns false, with
// the reason, when it cannot; `made` tells whether `name` was made here (it
// was not there before).
bool create_folders(const char* name, std::string& reason, bool* made = nullptr);

// Removes the file `name`, whatever the length of its path. Returns 0, or the
// errno of the failure. On a POSIX system it takes no memory and calls only
// what a signal handler may call.
int remove_file(const char* name);

// Cuts the file that the unbuffered `file` writes to at `size` bytes, and
// sets the next write there. Returns 0, or the errno of the failure.
int cut_file_at(std::FILE* file, std::uint64_t size);

// Whether `c` separates the parts of a path here: '/', and '\\' on Windows too.
bool is_path_separator(char c);

// A standard stream closed when the program starts would be taken by the
// first file it opens, and messages or records would land in that file: each
// closed one is opened on the null device instead, for reading only, so that
// a write to it fails as it would on the closed stream.
void keep_standard_streams();

// Whether `stream` is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// Writes the `n` bytes at `bytes` to the unbuffered `stream`, straight to its
// file where the system allows. Returns 0, or the errno of the failed write.
int write_block(std::FILE* stream, const void* bytes, std::size_t n);

// Writes `text` (UTF-8) to `stream`: to a Windows console as Unicode, else the
// bytes as they are. Returns false when the write failed.
bool write_message(std::FILE* stream, const std::string& text);

#ifdef _WIN32
// The command line as Windows hands it over, in UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif
