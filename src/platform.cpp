// What differs from one system to another. On Windows the program works in
// UTF-8 and speaks UTF-16 to the system, so that no name depends on the code
// page of the console; elsewhere a name is the bytes given on the command line.
#include "platform.h"

#include <cstring>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32

namespace {

std::wstring widen(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n - 1));
    return s;
}

// A name as the wide file functions take it. A path of MAX_PATH characters or
// more works only in its extended form, \\?\ and the full path.
std::wstring system_name(const char* name) {
    std::wstring wide = widen(name);
    if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

std::FILE* open_file(const char* name, const char* mode) {
    return _wfopen(system_name(name).c_str(), widen(mode).c_str());
}

bool is_directory(const char* name) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(system_name(name)), ec);
}

bool create_folders(const char* name, std::string& reason) {
    std::error_code ec;
    std::filesystem::path path(system_name(name));
    std::filesystem::create_directories(path, ec);
    if (!ec && std::filesystem::is_directory(path, ec)) return true;
    reason = ec ? ec.message() : "Not a directory";
    return false;
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

bool same_file(const char* source, const char* target) {
    std::error_code ec;
    std::filesystem::path s(system_name(source)), t(system_name(target));
    if (!std::filesystem::is_regular_file(s, ec)) return false;
    bool same = std::filesystem::equivalent(s, t, ec);
    return !ec && same;
}

bool write_message(std::FILE* stream, const std::string& text) {
    std::fflush(stream);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD console_mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &console_mode)) {
        std::wstring wide = widen(text.c_str());
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && ok;
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
    return args;
}

#else

std::FILE* open_file(const char* name, const char* mode) { return std::fopen(name, mode); }

bool is_directory(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool create_folders(const char* name, std::string& reason) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(name), ec);
    if (!ec && is_directory(name)) return true;
    reason = ec ? ec.message() : "Not a directory";
    return false;
}

bool is_path_separator(char c) { return c == '/'; }

bool same_file(const char* source, const char* target) {
    // stat, built with 64-bit file offsets, works for files of any size.
    struct stat s, t;
    if (stat(source, &s) != 0 || !S_ISREG(s.st_mode)) return false;
    return stat(target, &t) == 0 && s.st_dev == t.st_dev && s.st_ino == t.st_ino;
}

bool write_message(std::FILE* stream, const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && ok;
}

#endif
