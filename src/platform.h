// What differs from one system to another: opening and comparing files named
// in UTF-8, and writing a message so that a console shows it right.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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

// The size of the regular file open as `stream`; -1 when it is no regular
// file (a pipe, a FIFO, a terminal, a device) or cannot be told.
std::int64_t regular_file_size(std::FILE* stream);

// Whether `identity` is one of `files`; `which` is then its index.
bool find_identity(const FileIdentity& identity, const std::vector<FileIdentity>& files, std::size_t& which);

enum TargetOpening {
    TARGET_OPENED,
    TARGET_IS_PROTECTED,  // the file opened is one of those not to write into; it is left as it was
    TARGET_OPEN_FAILED,   // `error` tells why
};

// Opens `name` for writing, binary, created when missing. An existing file is
// opened without being truncated, so that the file actually opened, through
// whatever links stand there by now, can be compared with `protect`: when it
// is one of them, it is closed unchanged; else it is emptied and returned in
// `file`. `which` is then the index in `protect` of the match.
TargetOpening open_target(const char* name, const std::vector<FileIdentity>& protect, std::FILE*& file,
                          std::size_t& which, int& error);

// The regular files below the folder `name`, as paths relative to it with '/'
// between their parts (UTF-8 on Windows), in byte order. Names that begin with
// '.' are passed over, folders and files alike, and links to folders are not
// followed. Returns false, with the reason, when the folder cannot be read.
bool files_below(const char* name, std::vector<std::string>& files, std::string& reason);

// Creates the folder `name` with every folder above it that is missing.
// Returns false, with the reason, when it cannot.
bool create_folders(const char* name, std::string& reason);

// Whether `c` separates the parts of a path here: '/', and '\\' on Windows too.
bool is_path_separator(char c);

// Whether `stream` is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// Writes `text` (UTF-8) to `stream`: to a Windows console as Unicode, else the
// bytes as they are. Returns false when the write failed.
bool write_message(std::FILE* stream, const std::string& text);

#ifdef _WIN32
// The command line as Windows hands it over, in UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif
