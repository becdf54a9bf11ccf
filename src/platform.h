// What differs from one system to another: opening and comparing files named
// in UTF-8, and writing a message so that a console shows it right.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Opens the file `name` (UTF-8 on Windows, where any Unicode name works, and
// long paths too; the bytes as they are elsewhere) with an fopen mode.
std::FILE* open_file(const char* name, const char* mode);

// Whether `name` is a folder.
bool is_directory(const char* name);

// Whether writing `target` would overwrite the regular file `source`, under
// the same name or another one (a relative path, a symbolic or hard link).
bool same_file(const char* source, const char* target);

// Creates the folder `name` with every folder above it that is missing.
// Returns false, with the reason, when it cannot.
bool create_folders(const char* name, std::string& reason);

// Whether `c` separates the parts of a path here: '/', and '\\' on Windows too.
bool is_path_separator(char c);

// Writes `text` (UTF-8) to `stream`: to a Windows console as Unicode, else the
// bytes as they are. Returns false when the write failed.
bool write_message(std::FILE* stream, const std::string& text);

#ifdef _WIN32
// The command line as Windows hands it over, in UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif
