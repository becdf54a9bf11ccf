// What differs from one system to another. On Windows the program works in
// UTF-8 and speaks UTF-16 to the system, so that no name depends on the code
// page of the console; elsewhere a name is the bytes given on the command line.
#include "platform.h"

#include <cerrno>
#include <climits>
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
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// Linear search that answers with the position of the first match. After a miss `which` equals
// files.size(), so it's a usable position only when the result is true. The overload that takes an
// index leaves `which` untouched on a miss.
bool find_identity(const FileIdentity& identity, const std::vector<FileIdentity>& files, std::size_t& which) {
    for (which = 0; which < files.size(); ++which)
        if (files[which] == identity) return true;
    return false;
}

namespace {

// Orders by identity and then by position in the list. The position as tie-breaker is what lets a
// lower-bound search for position 0 land on the earliest of equal identities.
bool identity_before(const std::pair<FileIdentity, std::size_t>& a, const std::pair<FileIdentity, std::size_t>& b) {
    if (a.first.volume != b.first.volume) return a.first.volume < b.first.volume;
    if (a.first.index != b.first.index) return a.first.index < b.first.index;
    return a.second < b.second;
}

}  // namespace

// Pairs each identity with its position before sorting, since sorting loses the original order and
// callers want positions in the list they passed. The index holds copies, so later changes to
// `files` don't reach it.
IdentityIndex index_identities(const std::vector<FileIdentity>& files) {
    IdentityIndex index;
    index.sorted.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) index.sorted.emplace_back(files[i], i);
    std::sort(index.sorted.begin(), index.sorted.end(), identity_before);
    return index;
}

// Binary search with the same answer as the linear overload. For a list B, A, A the index is
// (A,1), (A,2), (B,0); searching for (A,0) stops at (A,1), so `which` becomes 1.
bool find_identity(const FileIdentity& identity, const IdentityIndex& index, std::size_t& which) {
    // The first of its equals, as a search through the list would find.
    const auto at = std::lower_bound(index.sorted.begin(), index.sorted.end(), std::pair(identity, std::size_t{0}),
                                     identity_before);
    // The lower bound is merely the first entry not before the one sought, so it may be the end or
    // a different identity; both count as a miss.
    if (at == index.sorted.end() || !(at->first == identity)) return false;
    which = at->second;
    return true;
}

// Searches `protect` and then the optional index as if they were one list laid end to end. With 3
// entries in `protect`, a hit at position 2 of `also` gives 5. `which` means something only on
// true, because the first search changes it even when it fails.
bool find_protected(const FileIdentity& identity, const std::vector<FileIdentity>& protect, const IdentityIndex* also,
                    std::size_t& which) {
    if (find_identity(identity, protect, which)) return true;
    if (also == nullptr || !find_identity(identity, *also, which)) return false;
    which += protect.size();
    return true;
}

#ifdef _WIN32
namespace {
// Declared ahead because the path helpers below need both conversions, which are defined further
// down with the other Windows code.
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

// Gives the path with '/' between its parts on either system, which the prefix test in files_below
// relies on.
std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
    std::wstring generic = path.generic_wstring();
    return narrow(generic.c_str());
#else
    return path.generic_string();
#endif
}

}  // namespace

#ifdef _WIN32

bool files_below(const char* name, const std::vector<FileIdentity>& marked, std::vector<FoundFile>& files,
                 std::string& reason, std::string& unreadable, std::vector<FoundFile>* folders) {
    unreadable.clear();  // the iterator does not tell which folder failed: the one given is named
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = path_of(name);
    std::vector<std::string> marked_below;  // the marked folders found, as paths below the root with '/' after them
    if (!marked.empty() || folders != nullptr) {
        const FileFacts top = path_facts(name);
        std::size_t which = 0;
        if (top.folder && find_identity(top.identity, marked, which))
            marked_below.push_back("");
        else if (top.folder && folders != nullptr)
            folders->push_back({"", top.identity, false});
    }
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string leaf = utf8_of(entry.path().filename());
        if (!leaf.empty() && leaf[0] == '.') {
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            ec.clear();
            continue;
        }
        // The kind comes with the folder's listing; only a file, or a folder
        // when there are folders to mark, is looked up.
        std::error_code kind;
        const bool link = entry.is_symlink(kind);
        if (entry.is_directory(kind)) {
            if (link) {
                it.disable_recursion_pending();  // not followed, and no file
            } else if (!marked.empty() || folders != nullptr) {
                const FileFacts facts = path_facts(utf8_of(entry.path()).c_str());
                const std::string below = utf8_of(entry.path().lexically_relative(root));
                bool in_marked = false;
                for (const std::string& folder : marked_below)
                    in_marked = in_marked || below.compare(0, folder.size(), folder) == 0;
                std::size_t which = 0;
                if (facts.folder && !in_marked && find_identity(facts.identity, marked, which))
                    marked_below.push_back(below + "/");
                else if (facts.folder && !in_marked && folders != nullptr)
                    folders->push_back({below, facts.identity, false});
            }
            continue;
        }
        if (!entry.is_regular_file(kind)) continue;
        const FileFacts facts = path_facts(utf8_of(entry.path()).c_str());
        if (!facts.regular) continue;  // gone, or changed, since the folder was listed
        FoundFile found{utf8_of(entry.path().lexically_relative(root)), facts.identity, false};
        for (const std::string& folder : marked_below)
            found.in_marked = found.in_marked || found.below.compare(0, folder.size(), folder) == 0;
        files.push_back(std::move(found));
    }
    if (ec) {
        reason = ec.message();
        return false;
    }
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return a.below < b.below; });
    return true;
}

#else

namespace {

// A walk below a folder on a POSIX system: each folder opened from its
// parent's descriptor (openat), so that no path is ever handed to the system
// whole and the walk reaches every file whatever the length of its path; only
// one folder is held open at a time, so that no depth runs out of descriptors.
struct Walk {
    const std::vector<FileIdentity>* marked;
    std::vector<FoundFile>* files;
    std::vector<FoundFile>* folders;  // when asked for: the folders walked outside the marked ones
    std::string unreadable;  // below the root: the folder that could not be read
    std::string reason;
};

bool walk_failed(Walk& w, const std::string& below, int error) {
    w.unreadable = below.empty() ? below : below.substr(0, below.size() - 1);
    w.reason = std::strerror(error);
    return false;
}

// Walks the folder open as `fd` (closed here), `below` the root ("" for the
// root, else its path with '/' after it). Returns a descriptor of its parent,
// opened again by "..", which must be the folder `parent`; -1 when the walk
// failed (`w` tells where), and for the root, which has no parent to give.
int walk_folder(int fd, const std::string& below, const FileIdentity* parent, bool in_marked, Walk& w) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        walk_failed(w, below, errno);
        close(fd);
        return -1;
    }
    const FileIdentity self{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    std::size_t which = 0;
    in_marked = in_marked || find_identity(self, *w.marked, which);
    if (w.folders != nullptr && !in_marked)
        w.folders->push_back({below.empty() ? below : below.substr(0, below.size() - 1), self, false});
    // The names first, the folder's listing closed again before anything below it is opened.
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    const int listed = dup(fd);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        const int error = errno;
        if (listed >= 0) close(listed);
        close(fd);
        walk_failed(w, below, error);
        return -1;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(dir);
        if (e == nullptr) {
            error = errno;
            break;
        }
        if (e->d_name[0] == '.') continue;  // ".", "..", and every name passed over
        entries.push_back({e->d_name, e->d_type});
    }
    closedir(dir);
    if (error != 0) {
        close(fd);
        walk_failed(w, below, error);
        return -1;
    }
    std::vector<std::string> folders;
    for (const Entry& entry : entries) {
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat kind;
            if (fstatat(fd, entry.name.c_str(), &kind, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since
            type = S_ISDIR(kind.st_mode) ? DT_DIR : S_ISLNK(kind.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            folders.push_back(entry.name);
            continue;
        }
        // A file, or a link: followed to a regular file, never to a folder.
        struct stat file;
        if (fstatat(fd, entry.name.c_str(), &file, 0) != 0 || !S_ISREG(file.st_mode)) continue;
        w.files->push_back({below + entry.name,
                            {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)},
                            in_marked});
    }
    for (const std::string& name : folders) {
        const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // gone, or no folder any more
            const int failed = errno;
            close(fd);
            walk_failed(w, below + name + "/", failed);
            return -1;
        }
        close(fd);
        fd = walk_folder(sub, below + name + "/", &self, in_marked, w);
        if (fd < 0) return -1;
    }
    if (parent == nullptr) {
        close(fd);
        return -1;
    }
    const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    struct stat up_st;
    if (up < 0 || fstat(up, &up_st) != 0 || static_cast<std::uint64_t>(up_st.st_dev) != parent->volume ||
        static_cast<std::uint64_t>(up_st.st_ino) != parent->index) {
        if (up >= 0) close(up);
        // Moved while it was walked: the folder above cannot be read on from here.
        std::string above = below.substr(0, below.size() - 1);
        above = above.substr(0, above.rfind('/') == std::string::npos ? 0 : above.rfind('/') + 1);
        walk_failed(w, above, ENOENT);
        w.reason = "a folder below it was moved while it was read";
        return -1;
    }
    return up;
}

}  // namespace

bool files_below(const char* name, const std::vector<FileIdentity>& marked, std::vector<FoundFile>& files,
                 std::string& reason, std::string& unreadable, std::vector<FoundFile>* folders) {
    Walk w{&marked, &files, folders, "", ""};
    const int root = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        reason = std::strerror(errno);
        unreadable.clear();
        return false;
    }
    walk_folder(root, "", nullptr, false, w);
    if (!w.reason.empty()) {
        reason = w.reason;
        unreadable = w.unreadable;
        return false;
    }
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return a.below < b.below; });
    return true;
}

#endif

#ifndef _WIN32
namespace {
bool link_text(const char* name, std::string& to);
}  // namespace
#endif

std::string link_destination(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path at = path_of(name.c_str());
#ifdef _WIN32
    std::error_code ec;
    for (int hops = 0; hops < 40 && fs::is_symlink(at, ec); ++hops) {
        const fs::path to = fs::read_symlink(at, ec);
        if (ec) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
#else
    // Read from the folder that holds it: a target deep below a walked
    // folder may have a path longer than the system takes whole.
    std::string text;
    for (int hops = 0; hops < 40 && link_text(at.c_str(), text); ++hops) {
        const fs::path to(text);
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
#endif
    return utf8_of(at);
}

// Tells whether two names mean the same entry of the same folder, not the same file. The last part
// isn't looked through, so a link and its target, or two hard links with different names, are
// different entries.
bool same_entry(const char* a, const char* b) {
    namespace fs = std::filesystem;
    const fs::path pa = path_of(a), pb = path_of(b);
    std::error_code ec;
    auto plain_name = [](const fs::path& p) {
        const fs::path leaf = p.filename();
        return !leaf.empty() && leaf != "." && leaf != "..";
    };
    if (!plain_name(pa) || !plain_name(pb)) {
        // A name such as "." or "dir/" is a folder's: compared as a whole.
        const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec);
        const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec);
        return !ec && ca == cb;
    }
    std::string name_a = utf8_of(pa.filename()), name_b = utf8_of(pb.filename());
#ifdef _WIN32
    // Windows folds letter case in names.
    for (std::string* n : {&name_a, &name_b})
        for (char& c : *n)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    // With the last parts equal, only the folders are left to compare; they may be spelled
    // differently, as in "out/a.txt" and "out/../out/a.txt".
    if (name_a != name_b) return false;
    // A bare name has an empty parent, which can't be looked up, so "." stands for it and "a.txt"
    // matches "./a.txt".
    const fs::path parent_a = pa.has_parent_path() ? pa.parent_path() : fs::path(".");
    const fs::path parent_b = pb.has_parent_path() ? pb.parent_path() : fs::path(".");
    const FileFacts fa = path_facts(utf8_of(parent_a).c_str()), fb = path_facts(utf8_of(parent_b).c_str());
    // Identities rather than spellings decide here, so a folder reached through a link equals the
    // folder itself.
    if (fa.folder && fb.folder) return fa.identity == fb.identity;
    // A parent that exists can't be the same folder as one that doesn't, and a parent that isn't a
    // folder matches nothing.
    if (fa.exists || fb.exists) return false;
    // Neither folder is there yet: the names as they would be made.
    const fs::path ca = fs::weakly_canonical(fs::absolute(parent_a, ec), ec);
    // Checked before the second pair of calls, because they reuse `ec` and would wipe out this
    // error.
    if (ec) return false;
    const fs::path cb = fs::weakly_canonical(fs::absolute(parent_b, ec), ec);
    return !ec && ca.lexically_normal() == cb.lexically_normal();
}

#ifdef _WIN32

namespace {

std::wstring widen(const char* text) {
    // A length of -1 makes the call count the terminating null as well, so "é", two bytes in
    // UTF-8, gives n = 2. The string is filled at that size and then cut by one to drop the null.
    // A failed conversion yields an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::string narrow(const wchar_t* text) {
    // The same two calls as in widen, the other way round: the first measures, the second fills,
    // and the null included in the count is cut off at the end.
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
    // Short names pass unchanged, and so does one already in extended form, which must not get the
    // prefix twice.
    if (wide.size() < MAX_PATH || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // Called without a buffer, the function returns the size needed including the null; the second
    // call returns the length without it, which is why `full` is resized to `n` itself. The full
    // path is needed because the extended form switches off the system's handling of relative
    // parts and '/'.
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    full.resize(n);
    // A network path takes another prefix: \\server\share\x becomes \\?\UNC\server\share\x, with
    // its two leading backslashes dropped, while C:\x becomes \\?\C:\x.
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

// Succeeds also when the folder was already there; `made`, which may be null, tells the cases
// apart. `reason` is written only on failure.
bool create_folders(const char* name, std::string& reason, bool* made) {
    std::error_code ec;
    std::filesystem::path path(system_name(name));
    const bool made_here = std::filesystem::create_directories(path, ec);
    if (made != nullptr) *made = made_here && !ec;
    if (!ec && std::filesystem::is_directory(path, ec)) return true;
    reason = ec ? ec.message() : "Not a directory";
    return false;
}

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

int remove_file(const char* name) { return _wremove(system_name(name).c_str()) == 0 ? 0 : (errno != 0 ? errno : EIO); }

int cut_file_at(std::FILE* file, std::uint64_t size) {
    const int error = _chsize_s(_fileno(file), static_cast<__int64>(size));
    if (error != 0) return error;
    return _fseeki64(file, static_cast<__int64>(size), SEEK_SET) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

namespace {

// Succeeds only for a file on disk. Consoles, pipes and folders are refused, so a true result also
// serves open_target as its test for a regular file.
bool handle_identity(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity.volume = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

namespace {

// Unlike handle_identity, this gives folders an identity too. A valid handle that isn't a disk
// file, such as a pipe, is reported as existing but as neither regular nor a folder.
FileFacts handle_facts(HANDLE handle) {
    FileFacts facts;
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE) return facts;
    facts.exists = true;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return facts;
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !facts.folder;
    facts.identity.volume = info.dwVolumeSerialNumber;
    facts.identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (facts.regular)
        facts.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    return facts;
}

}  // namespace

FileFacts path_facts(const char* name) {
    // Asking for no access lets the information be read even while others have the file open, and
    // the backup flag is what allows a folder to be opened at all.
    HANDLE handle = CreateFileW(system_name(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FileFacts facts;
        // A name can exist and still refuse to open; asking for its attributes separates that from
        // a name that isn't there.
        facts.exists = GetFileAttributesW(system_name(name).c_str()) != INVALID_FILE_ATTRIBUTES;
        return facts;
    }
    FileFacts facts = handle_facts(handle);
    CloseHandle(handle);
    return facts;
}

FileFacts stream_facts(std::FILE* stream) {
    return handle_facts(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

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

namespace {

// The errno of a Windows error, as the C runtime would have set it.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
            return EINVAL;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}

}  // namespace

TargetOpening open_target(const char* name, const std::vector<FileIdentity>& protect, std::FILE*& file,
                          std::size_t& which, int& error, bool regular_only, bool* regular,
                          const IdentityIndex* also, bool /*likely_new*/) {
    // Shared for deletion too: an interruption, told on a thread of its
    // own, removes the target while it is open.
    HANDLE handle = CreateFileW(system_name(name).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = errno_of(GetLastError());
        return regular_only && is_directory(name) ? TARGET_NOT_REGULAR : TARGET_OPEN_FAILED;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = errno != 0 ? errno : EIO;
        CloseHandle(handle);
        return TARGET_OPEN_FAILED;
    }
    FileIdentity identity;
    const bool is_regular = handle_identity(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
    if (regular != nullptr) *regular = is_regular;
    if (regular_only && !is_regular) {
        _close(fd);
        return TARGET_NOT_REGULAR;
    }
    if (is_regular) {
        if (find_protected(identity, protect, also, which)) {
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

void keep_standard_streams() {}

bool is_terminal(std::FILE* stream) {
    DWORD console_mode = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    // The console mode can be read only from a console, so a stream sent to a file or pipe gives
    // false.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &console_mode) != 0;
}

bool write_message(std::FILE* stream, const std::string& text) {
    // The console branch goes round the stream, so text still waiting in its buffer is pushed out
    // first to keep the order.
    std::fflush(stream);
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD console_mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &console_mode)) {
        std::wstring wide = widen(text.c_str());
        DWORD written = 0;
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    // The flush comes first in the expression so that it runs even after a short write.
    return std::fflush(stream) == 0 && ok;
}

int write_block(std::FILE* stream, const void* bytes, std::size_t n) {
    // Cleared so that an old error isn't reported for this write. If the failure sets none, EIO is
    // returned, as 0 would mean success.
    errno = 0;
    if (std::fwrite(bytes, 1, n, stream) == n) return 0;
    return errno != 0 ? errno : EIO;
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
    return args;
}

#else

namespace {

// A folder opened only to look up and make names in it, whatever its
// permissions let be read.
#ifdef O_PATH
constexpr int FOLDER_LOOKUP = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_LOOKUP = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder from which the end of `name` can be handed to the system whole,
// however long the path: the current folder (AT_FDCWD) when `name` is below
// PATH_MAX, else the folder reached stretch by stretch, each of whole parts
// below PATH_MAX opened from the descriptor of the one before, so that no
// path of any length or depth is ever handed over whole and only one folder
// is held open at a time. `rest` is then the part of `name` that is left.
// Returns the descriptor (to be closed with close_above), or -1 with errno
// set. Takes no memory: a signal handler may call it.
int open_above(const char* name, const char*& rest) {
    const std::size_t length = std::strlen(name);
    rest = name;
    if (length < PATH_MAX) return AT_FDCWD;
    int dir = AT_FDCWD;
    std::size_t at = 0;
    if (name[0] == '/') {
        dir = open("/", FOLDER_LOOKUP);
        if (dir < 0) return -1;
        at = 1;
    }
    char stretch[PATH_MAX];
    while (length - at >= PATH_MAX) {
        std::size_t cut = at + PATH_MAX - 1;
        while (cut > at && name[cut] != '/') --cut;
        if (cut == at) {  // one name longer than any the system takes
            if (dir != AT_FDCWD) close(dir);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(stretch, name + at, cut - at);
        stretch[cut - at] = '\0';
        const int next = openat(dir, stretch, FOLDER_LOOKUP);
        const int error = errno;
        if (dir != AT_FDCWD) close(dir);
        errno = error;
        if (next < 0) return -1;
        dir = next;
        at = cut + 1;
        while (name[at] == '/') ++at;
    }
    rest = name[at] != '\0' ? name + at : ".";  // a folder's name that ends in '/'
    return dir;
}

// Closes what open_above opened, keeping errno as it was.
void close_above(int dir) {
    if (dir == AT_FDCWD || dir < 0) return;
    const int error = errno;
    close(dir);
    errno = error;
}

// Opens `name` with `flags` (and `mode`, for a file created) whatever the
// length of its path. Returns the descriptor, or -1 with errno set.
int open_long(const char* name, int flags, mode_t mode = 0) {
    const char* rest = nullptr;
    const int dir = open_above(name, rest);
    if (dir == -1) return -1;
    const int fd = openat(dir, rest, flags, mode);
    close_above(dir);
    return fd;
}

// stat (or lstat, without `follow`) of `name`, whatever the length of its path.
bool stat_long(const char* name, struct stat& st, bool follow = true) {
    const char* rest = nullptr;
    const int dir = open_above(name, rest);
    if (dir == -1) return false;
    const bool got = fstatat(dir, rest, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    close_above(dir);
    return got;
}

// Creates the folder `name` with the folders above it that are missing, part
// by part from the descriptor of the one above: for a path too long to be
// handed to the system whole.
bool create_long(const char* name, std::string& reason, bool* made) {
    int dir = AT_FDCWD;
    const char* at = name;
    if (*at == '/') {
        dir = open("/", FOLDER_LOOKUP);
        if (dir < 0) {
            reason = std::strerror(errno);
            return false;
        }
        while (*at == '/') ++at;
    }
    bool made_last = false;
    while (*at != '\0') {
        const char* end = at;
        while (*end != '\0' && *end != '/') ++end;
        const std::string part(at, end);
        while (*end == '/') ++end;
        made_last = mkdirat(dir, part.c_str(), 0777) == 0;
        if (!made_last && errno != EEXIST) {
            reason = std::strerror(errno);
            close_above(dir);
            return false;
        }
        const int next = openat(dir, part.c_str(), FOLDER_LOOKUP);
        if (next < 0) {
            reason = std::strerror(errno);
            close_above(dir);
            return false;
        }
        close_above(dir);
        dir = next;
        at = end;
    }
    close_above(dir);
    if (made != nullptr) *made = made_last;
    return true;
}

// The text of the symbolic link `name`, whatever the length of its path;
// false when `name` is no link.
bool link_text(const char* name, std::string& to) {
    struct stat st;
    if (!stat_long(name, st, false) || !S_ISLNK(st.st_mode)) return false;
    const char* rest = nullptr;
    const int dir = open_above(name, rest);
    if (dir == -1) return false;
    std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256;
    bool read = false;
    for (int tries = 0; tries < 8 && !read; ++tries, room *= 2) {
        to.assign(room, '\0');
        const ssize_t n = readlinkat(dir, rest, to.data(), room);
        if (n < 0) break;
        if (static_cast<std::size_t>(n) < room) {  // whole: not cut at the room given
            to.resize(static_cast<std::size_t>(n));
            read = true;
        }
    }
    close_above(dir);
    return read;
}

}  // namespace

std::FILE* open_file(const char* name, const char* mode) {
    // A source too long a path to open whole is read all the same.
    if (std::strlen(name) < PATH_MAX || std::strcmp(mode, "rb") != 0) return std::fopen(name, mode);
    const int fd = open_long(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, mode);
    if (file == nullptr) close(fd);
    return file;
}

bool is_directory(const char* name) {
    struct stat st;
    return stat_long(name, st) && S_ISDIR(st.st_mode);
}

bool create_folders(const char* name, std::string& reason, bool* made) {
    if (made != nullptr) *made = false;
    // A target folder deeper than a path the system takes whole (below a
    // source found deep in a walk) is made part by part.
    if (std::strlen(name) >= PATH_MAX) return create_long(name, reason, made);
    std::error_code ec;
    const bool made_here = std::filesystem::create_directories(std::filesystem::path(name), ec);
    if (made != nullptr) *made = made_here && !ec;
    if (!ec && is_directory(name)) return true;
    reason = ec ? ec.message() : "Not a directory";
    return false;
}

// Elsewhere a backslash is an ordinary character in a name.
bool is_path_separator(char c) { return c == '/'; }

int remove_file(const char* name) {
    const char* rest = nullptr;
    const int dir = open_above(name, rest);
    if (dir == -1) return errno;
    const int error = unlinkat(dir, rest, 0) == 0 ? 0 : errno;
    close_above(dir);
    return error;
}

int cut_file_at(std::FILE* file, std::uint64_t size) {
    if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) return errno;
    return fseeko(file, static_cast<off_t>(size), SEEK_SET) == 0 ? 0 : errno;
}

namespace {

// stat, built with 64-bit file offsets, works for files of any size.
bool stat_identity(const struct stat& st, FileIdentity& identity) {
    // Only regular files get an identity here, as in the Windows handle_identity; facts_of gives
    // one to folders too. Device and inode together name the file, so two hard links to it compare
    // equal.
    if (!S_ISREG(st.st_mode)) return false;
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

FileFacts facts_of(const struct stat& st) {
    FileFacts facts;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    facts.folder = S_ISDIR(st.st_mode);
    if (facts.regular || facts.folder) {
        facts.identity.volume = static_cast<std::uint64_t>(st.st_dev);
        facts.identity.index = static_cast<std::uint64_t>(st.st_ino);
    }
    if (facts.regular) facts.size = static_cast<std::int64_t>(st.st_size);
    return facts;
}

}  // namespace

FileFacts path_facts(const char* name) {
    struct stat st;
    if (stat_long(name, st)) return facts_of(st);
    FileFacts facts;
    facts.exists = errno != ENOENT && errno != ENOTDIR;  // there, but not to be looked at (a loop of links, no access)
    return facts;
}

FileFacts stream_facts(std::FILE* stream) {
    struct stat st;
    if (fstat(fileno(stream), &st) == 0) return facts_of(st);
    return FileFacts{};
}

bool file_identity(const char* name, FileIdentity& identity) {
    struct stat st;
    return stat_long(name, st) && stat_identity(st, identity);
}

bool stream_identity(std::FILE* stream, FileIdentity& identity) {
    struct stat st;
    return fstat(fileno(stream), &st) == 0 && stat_identity(st, identity);
}

TargetOpening open_target(const char* name, const std::vector<FileIdentity>& protect, std::FILE*& file,
                          std::size_t& which, int& error, bool regular_only, bool* regular,
                          const IdentityIndex* also, bool likely_new) {
    // A file made here (O_EXCL: it must not be there yet) is a new, empty
    // regular file, none that is protected: nothing more is asked of it,
    // where a walk into a new folder makes thousands. Every name is opened
    // whatever the length of its path, as a walk reaches such sources.
    if (likely_new) {
        const int made = open_long(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        file = made >= 0 ? fdopen(made, "wb") : nullptr;
        if (file != nullptr) {
            if (regular != nullptr) *regular = true;
            return TARGET_OPENED;
        }
        if (made >= 0) close(made);
    }
    // Else as fopen's "w" does, but without O_TRUNC: nothing is emptied before
    // the file actually opened is known not to be protected. Where only a
    // regular file will do, a FIFO without a reader fails at once instead of
    // waiting.
    int fd = open_long(name, O_WRONLY | O_CREAT | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0), 0666);
    if (fd < 0) {
        error = errno;
        return regular_only && (error == ENXIO || error == EISDIR) ? TARGET_NOT_REGULAR : TARGET_OPEN_FAILED;
    }
    struct stat st;
    FileIdentity identity;
    const bool is_regular = fstat(fd, &st) == 0 && stat_identity(st, identity);
    if (regular != nullptr) *regular = is_regular;
    // O_NONBLOCK stays: it changes nothing for a regular file.
    if (regular_only && !is_regular) {
        close(fd);
        return TARGET_NOT_REGULAR;
    }
    if (is_regular) {
        if (find_protected(identity, protect, also, which)) {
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

// Fills whichever of descriptors 0, 1 and 2 are closed. Otherwise the next file opened would take
// such a number, and messages meant for standard error could end up in it. It has to run before
// other files are opened, and in ascending order, since open hands out the lowest free number.
void keep_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);  // takes the lowest, fd
}

bool write_message(std::FILE* stream, const std::string& text) {
    bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && ok;
}

int write_block(std::FILE* stream, const void* bytes, std::size_t n) {
    // The stream holds nothing back (it is unbuffered), so its file takes
    // the bytes directly: one system call a block, nothing of the stream's.
    const int fd = fileno(stream);
    const char* p = static_cast<const char*>(bytes);
    // write may take only part of a block: if 60 of 100 bytes go out, `p` moves on by 60 and the
    // loop asks for the other 40. An empty block succeeds without a call.
    while (n > 0) {
        const ssize_t wrote = write(fd, p, n);
        if (wrote < 0) {
            // A signal interrupted the call before anything was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            return errno != 0 ? errno : EIO;
        }
        // No progress and no error would repeat forever, so it is reported as a failure.
        if (wrote == 0) return EIO;
        p += wrote;
        n -= static_cast<std::size_t>(wrote);
    }
    return 0;
}

#endif
