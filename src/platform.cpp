// What differs from one system to another. On Windows the program works in
// UTF-8 and speaks UTF-16 to the system, so that no name depends on the code
// page of the console; elsewhere a name is the bytes given on the command line.
#include "platform.h"

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool find_identity(const FileIdentity& identity, const std::vector<FileIdentity>& files, std::size_t& which) {
    for (which = 0; which < files.size(); ++which)
        if (files[which] == identity) return true;
    return false;
}

std::int64_t regular_file_size(std::FILE* stream) {
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return -1;
#else
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#endif
    return static_cast<std::int64_t>(st.st_size);
}

#ifdef _WIN32
namespace {
std::wstring system_name(const char* name);
std::string narrow(const wchar_t* text);
}  // namespace
#endif

namespace {

std::filesystem::path path_of(const char* name) {
#ifdef _WIN32
    return std::filesystem::path(system_name(name));
#else
    return std::filesystem::path(name);
#endif
}

std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
    std::wstring generic = path.generic_wstring();
    return narrow(generic.c_str());
#else
    return path.generic_string();
#endif
}

}  // namespace

bool files_below(const char* name, std::vector<std::string>& files, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = path_of(name);
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string leaf = utf8_of(entry.path().filename());
        if (!leaf.empty() && leaf[0] == '.') {
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            ec.clear();
            continue;
        }
        std::error_code kind;
        if (entry.is_symlink(kind) && entry.is_directory(kind)) continue;  // not followed, and no file
        if (entry.is_regular_file(kind)) files.push_back(utf8_of(entry.path().lexically_relative(root)));
    }
    if (ec) {
        reason = ec.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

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

namespace {

bool handle_identity(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool file_identity(const char* name, FileIdentity& identity) {
    // No access asked for: only the file's information is read. Links are
    // followed, as opening the file for writing would follow them.
    HANDLE handle = CreateFileW(system_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool found = handle_identity(handle, identity);
    CloseHandle(handle);
    return found;
}

bool stream_identity(std::FILE* stream, FileIdentity& identity) {
    return handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), identity);
}

TargetOpening open_target(const char* name, const std::vector<FileIdentity>& protect, std::FILE*& file,
                          std::size_t& which, int& error) {
    int fd = -1;
    error = _wsopen_s(&fd, system_name(name).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE);
    if (error != 0) return TARGET_OPEN_FAILED;
    FileIdentity identity;
    if (handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity)) {
        if (find_identity(identity, protect, which)) {
            _close(fd);
            return TARGET_IS_PROTECTED;
        }
        error = _chsize_s(fd, 0);
        if (error != 0) {
            _close(fd);
            return TARGET_OPEN_FAILED;
        }
    }
    file = _fdopen(fd, "wb");
    if (file == nullptr) {
        error = errno;
        _close(fd);
        return TARGET_OPEN_FAILED;
    }
    return TARGET_OPENED;
}

bool is_terminal(std::FILE* stream) {
    DWORD console_mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &console_mode) != 0;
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

namespace {

// stat, built with 64-bit file offsets, works for files of any size.
bool stat_identity(const struct stat& st, FileIdentity& identity) {
    if (!S_ISREG(st.st_mode)) return false;
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

}  // namespace

bool file_identity(const char* name, FileIdentity& identity) {
    struct stat st;
    return stat(name, &st) == 0 && stat_identity(st, identity);
}

bool stream_identity(std::FILE* stream, FileIdentity& identity) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && stat_identity(st, identity);
}

TargetOpening open_target(const char* name, const std::vector<FileIdentity>& protect, std::FILE*& file,
                          std::size_t& which, int& error) {
    // As fopen's "w" does, but without O_TRUNC: nothing is emptied before the
    // file actually opened is known not to be protected.
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return TARGET_OPEN_FAILED;
    }
    struct stat st;
    FileIdentity identity;
    if (fstat(fd, &st) == 0 && stat_identity(st, identity)) {
        if (find_identity(identity, protect, which)) {
            close(fd);
            return TARGET_IS_PROTECTED;
        }
        // Only a regular file is emptied: a FIFO or a device takes no length.
        if (st.st_size != 0 && ftruncate(fd, 0) != 0) {
            error = errno;
            close(fd);
            return TARGET_OPEN_FAILED;
        }
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        error = errno;
        close(fd);
        return TARGET_OPEN_FAILED;
    }
    return TARGET_OPENED;
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

bool write_message(std::FILE* stream, const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && ok;
}

#endif
