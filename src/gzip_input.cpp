// Unpacks gzip with zlib. Members follow each other to the end of the file,
// with zero bytes between them allowed, as gzip itself pads them. Bytes after
// a member that begin no member (a copy gone wrong, a padded tape) end the
// data: every member before them is read, and where they begin is noted.
#include "gzip_input.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <zlib.h>

namespace {

constexpr unsigned char GZIP_MAGIC[2] = {0x1F, 0x8B};
constexpr std::size_t PACKED_BLOCK = 64 * 1024;

}  // namespace

struct GzipInput {
    z_stream z;
    bool started;      // inflateInit2 done
    bool in_member;    // a member is begun and not ended
    bool file_ended;   // no more bytes come from the file
    bool damaged;      // a read met damaged data
    std::FILE* file;
    std::int64_t packed_read;   // bytes of the file taken into `packed` so far
    std::int64_t trailing_at;   // where bytes that begin no member start, -1 when none did
    unsigned char packed[PACKED_BLOCK];
};

void GzipDeleter::operator()(GzipInput* gzip) const {
    if (gzip == nullptr) return;
    if (gzip->started) inflateEnd(&gzip->z);
    delete gzip;
}

bool is_gzip_start(const unsigned char* bytes, std::size_t n) {
    return n >= 2 && bytes[0] == GZIP_MAGIC[0] && bytes[1] == GZIP_MAGIC[1];
}

GzipSource start_gzip(std::FILE* file, const unsigned char* first, std::size_t n) {
    GzipSource gzip(new (std::nothrow) GzipInput);
    if (!gzip) return gzip;
    GzipInput& g = *gzip;
    std::memset(&g.z, 0, sizeof g.z);
    g.file = file;
    g.in_member = false;
    g.file_ended = false;
    g.damaged = false;
    g.packed_read = static_cast<std::int64_t>(n);
    g.trailing_at = -1;
    std::memcpy(g.packed, first, n);
    g.z.next_in = g.packed;
    g.z.avail_in = static_cast<uInt>(n);
    // 16: a gzip header and trailer, whose CRC and length are checked.
    g.started = inflateInit2(&g.z, 15 + 16) == Z_OK;
    if (!g.started) gzip.reset();
    return gzip;
}

std::int64_t gzip_trailing_at(const GzipInput& gzip) { return gzip.trailing_at; }

bool gzip_damaged(const GzipInput& gzip) { return gzip.damaged; }

namespace {

// Reads the file's next bytes into `packed`, after the `kept` bytes at its
// start; false, with the errno, when the read fails.
bool read_packed(GzipInput& g, std::size_t kept, int& error) {
    errno = 0;
    const std::size_t read = std::fread(g.packed + kept, 1, sizeof g.packed - kept, g.file);
    if (read == 0) {
        if (std::ferror(g.file)) {
            error = errno != 0 ? errno : EIO;
            return false;
        }
        g.file_ended = true;
    }
    g.z.next_in = g.packed;
    g.z.avail_in = static_cast<uInt>(kept + read);
    g.packed_read += static_cast<std::int64_t>(read);
    return true;
}

}  // namespace

GzipResult gzip_read(GzipInput& g, unsigned char* to, std::size_t n, std::size_t& got, int& error,
                     const char*& reason) {
    got = 0;
    g.z.next_out = to;
    g.z.avail_out = static_cast<uInt>(n);
    while (g.z.avail_out == n) {
        if (g.z.avail_in == 0 && !g.file_ended && !read_packed(g, 0, error)) return GZIP_READ_FAILED;
        if (!g.in_member) {
            // Between members: zero bytes are padding; anything else begins one.
            while (g.z.avail_in > 0 && *g.z.next_in == 0) {
                ++g.z.next_in;
                --g.z.avail_in;
            }
            if (g.z.avail_in == 0) {
                if (g.file_ended) return GZIP_OK;  // the end
                continue;
            }
            if (g.z.avail_in < 2 && !g.file_ended) {
                // One byte at the end of the block: its next tells whether a member begins.
                g.packed[0] = *g.z.next_in;
                if (!read_packed(g, 1, error)) return GZIP_READ_FAILED;
            }
            if (!is_gzip_start(g.z.next_in, g.z.avail_in)) {
                g.trailing_at = g.packed_read - g.z.avail_in;
                g.z.avail_in = 0;
                g.file_ended = true;
                break;  // the end of the data: what was unpacked stands
            }
            g.in_member = true;
        }
        if (g.z.avail_in == 0 && g.file_ended) {
            reason = "gzip data ends early: the file is cut inside a member";
            return GZIP_CUT;
        }
        int status = inflate(&g.z, Z_NO_FLUSH);
        got = n - g.z.avail_out;
        switch (status) {
            case Z_OK:
                break;
            case Z_STREAM_END:
                g.in_member = false;
                inflateReset(&g.z);
                break;
            case Z_BUF_ERROR:  // no progress: more input is needed
                if (g.file_ended && g.z.avail_in == 0) {
                    reason = "gzip data ends early: the file is cut inside a member";
                    return GZIP_CUT;
                }
                break;
            case Z_MEM_ERROR:
                error = ENOMEM;
                return GZIP_READ_FAILED;
            default:
                reason = status == Z_DATA_ERROR && g.z.msg != nullptr && std::strcmp(g.z.msg, "incorrect data check") == 0
                             ? "gzip data is damaged: its check sum does not match"
                             : "gzip data is damaged: it is not what gzip writes";
                g.damaged = true;
                return GZIP_DAMAGED;
        }
    }
    got = n - g.z.avail_out;
    return GZIP_OK;
}
