// CCITT fax over memory for PDF images: the data is wrapped as a one-strip
// TIFF written and read back through libtiff's client I/O, with libtiff's
// complaints kept per handle. O(pixels) per call; the hot loops are
// libtiff's fax coders.
#include "io/pdf_codecs.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace qxtool {
namespace {

// libtiff on a growing byte buffer.

struct MemoryFile {
    // Owned here and not by libtiff, so what one handle wrote is still there for the next one to
    // read.
    std::string bytes;
    uint64_t at = 0;
    std::string message;  // the first error or warning libtiff gave
    bool complained = false;
};

// A request past the end is shortened, not refused: with 100 bytes held and the position at 90,
// asking for 64 returns 10.
extern "C" tmsize_t memoryRead(thandle_t h, void *buffer, tmsize_t n) {
    auto *m = static_cast<MemoryFile *>(h);
    if (n <= 0 || m->at >= m->bytes.size()) return 0;
    const uint64_t left = m->bytes.size() - m->at;
    const uint64_t take = static_cast<uint64_t>(n) < left ? static_cast<uint64_t>(n) : left;
    std::memcpy(buffer, m->bytes.data() + m->at, take);
    m->at += take;
    return static_cast<tmsize_t>(take);
}

// Writing in the middle replaces bytes without shortening the buffer, which libtiff relies on when
// it goes back to fill in an offset in the header.
extern "C" tmsize_t memoryWrite(thandle_t h, void *buffer, tmsize_t n) {
    auto *m = static_cast<MemoryFile *>(h);
    if (n <= 0) return 0;
    const uint64_t end = m->at + static_cast<uint64_t>(n);
    if (end > m->bytes.size()) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->at, buffer, static_cast<size_t>(n));
    m->at = end;
    return n;
}

// Moves only the position; the buffer grows at the next write. A sum that wraps or exceeds 2^40
// gives -1 and changes nothing.
extern "C" toff_t memorySeek(thandle_t h, toff_t offset, int whence) {
    auto *m = static_cast<MemoryFile *>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = m->at;
    if (whence == SEEK_END) base = m->bytes.size();
    const uint64_t to = base + offset;
    if (to < base || to > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
    m->at = to;
    return to;
}

// There is nothing to release: the buffer belongs to the caller, who still needs it after the
// close.
extern "C" int memoryClose(thandle_t) { return 0; }
extern "C" toff_t memorySize(thandle_t h) { return static_cast<MemoryFile *>(h)->bytes.size(); }
// Declining to map the file makes libtiff fetch its data through memoryRead.
extern "C" int memoryMap(thandle_t, void **, toff_t *) { return 0; }
extern "C" void memoryUnmap(thandle_t, void *, toff_t) {}

// Errors and warnings both end here, each in the buffer of its own handle, so decodes running at
// the same time do not mix their messages.
extern "C" int memoryComplaint(TIFF *, void *user, const char *, const char *fmt, va_list ap) {
    auto *m = static_cast<MemoryFile *>(user);
    if (!m->complained) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        m->message = text;
        m->complained = true;
    }
    return 1;  // handled here: the process-wide handlers stay quiet
}

struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};
struct TiffClose {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffClose>;

// Rewinds the buffer and opens it for writing or reading. The callbacks hold the address of `m`,
// so declare it before the handle and let the handle go first. The result is empty on failure,
// with libtiff's reason in `m` if it gave one.
TiffHandle openMemory(MemoryFile &m, const char *mode) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    // Limits each single allocation libtiff makes for this handle to 1 GiB.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t{1} << 30);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), memoryComplaint, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), memoryComplaint, &m);
    m.at = 0;
    return TiffHandle(TIFFClientOpenExt("memory", mode, &m, memoryRead, memoryWrite, memorySeek,
                                        memoryClose, memorySize, memoryMap, memoryUnmap,
                                        options.get()));
}

// Both directions share these fields: decoding uses them to label foreign fax data and encoding to
// choose the coder. 1 bits mean black and all rows sit in one strip. A negative k is Group 4, and
// any other k is Group 3.
void setFaxFields(TIFF *t, uint32_t columns, uint32_t rows, int k) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, columns);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k < 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3);
    // Valid only once the compression is set to Group 3, since the tag belongs to that codec.
    if (k >= 0) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, k > 0 ? GROUP3OPT_2DENCODING : 0);
}

// Prefers libtiff's own words and falls back to the caller's when it gave none.
std::string said(const MemoryFile &m, const char *otherwise) {
    return m.message.empty() ? std::string(otherwise) : m.message;
}

// Wraps the data in a TIFF, closes it and decodes it through a second handle. Each call starts
// from a fresh buffer, so the complaints of one attempt cannot fail the next.
bool decodeFaxOnce(const uint8_t *data, size_t size, const FaxParams &p, int mode,
                   std::vector<uint8_t> &rows, std::string &why) {
    MemoryFile m;
    {
        TiffHandle w = openMemory(m, "w");
        if (!w) {
            why = said(m, "cannot set up the fax decoder");
            return false;
        }
        setFaxFields(w.get(), p.columns, p.rows, p.k);
        // Stored as it came, without coding; damage in the data shows only when the strip is
        // decoded below.
        if (TIFFWriteRawStrip(w.get(), 0, const_cast<uint8_t *>(data), static_cast<tmsize_t>(size)) < 0) {
            why = said(m, "cannot hold the fax data");
            return false;
        }
    }
    // Has to come after the block: the handle closes at its end, and closing is what completes the
    // file.
    if (m.complained) {
        why = m.message;
        return false;
    }
    TiffHandle r = openMemory(m, "r");
    if (!r) {
        why = said(m, "cannot read the fax data back");
        return false;
    }
    // A setting of the handle, not of the file, so it is made on the reader and before decoding.
    TIFFSetField(r.get(), TIFFTAG_FAXMODE, mode);
    const size_t rowBytes = (static_cast<size_t>(p.columns) + 7) / 8;
    // For 2480 columns and 3508 rows that is 310 bytes a row and 1,087,480 in all.
    const size_t total = rowBytes * p.rows;
    rows.assign(total, 0);
    const tmsize_t got = TIFFReadEncodedStrip(r.get(), 0, rows.data(), static_cast<tmsize_t>(total));
    // Decoding must deliver every row without a single complaint; fewer bytes or a mere warning
    // are treated as damage.
    if (got < 0 || static_cast<size_t>(got) != total || m.complained) {
        why = "damaged CCITT fax data: " + said(m, "short of rows");
        return false;
    }
    return true;
}

}  // namespace

bool decodeFax(const uint8_t *data, size_t size, const FaxParams &params,
               std::vector<uint8_t> &rows, std::string &why) {
    if (params.columns == 0 || params.rows == 0) {
        why = "CCITT fax data without a size";
        return false;
    }
    // Combined with either mode below, so both attempts keep the alignment the caller gave.
    const int align = params.byteAlign ? FAXMODE_BYTEALIGN : 0;
    if (decodeFaxOnce(data, size, params, FAXMODE_CLASSIC | align, rows, why)) return true;
    // Group 3 rows need not start with an end-of-line code.
    if (params.k >= 0) {
        // The second reason is dropped: if this attempt fails too, the caller sees the first.
        std::string again;
        if (decodeFaxOnce(data, size, params, FAXMODE_NOEOL | align, rows, again)) return true;
    }
    return false;
}

// `row` is called once per row in rising order, and its pointer is used before the next call. With
// no rows, no strip data results and the call fails.
bool encodeG4(uint32_t columns, uint32_t rows, const std::function<const uint8_t *(uint32_t)> &row,
              std::string &data, std::string &why) {
    MemoryFile m;
    {
        TiffHandle w = openMemory(m, "w");
        if (!w) {
            why = said(m, "cannot set up the G4 coder");
            return false;
        }
        setFaxFields(w.get(), columns, rows, -1);
        for (uint32_t y = 0; y < rows; ++y) {
            if (TIFFWriteScanline(w.get(), const_cast<uint8_t *>(row(y)), y, 0) < 0) {
                why = said(m, "G4 coding failed");
                return false;
            }
        }
        // Writes out what is still buffered while a failure can be reported.
        if (!TIFFFlush(w.get())) {
            why = said(m, "G4 coding failed");
            return false;
        }
    }
    TiffHandle r = openMemory(m, "r");
    if (!r || m.complained) {
        why = said(m, "G4 coding failed");
        return false;
    }
    // The strip's size comes from the finished file's directory, which is why the file is closed
    // and reopened first.
    const uint64_t bytes = TIFFGetStrileByteCount(r.get(), 0);
    data.assign(static_cast<size_t>(bytes), '\0');
    if (bytes == 0 || TIFFReadRawStrip(r.get(), 0, data.data(), static_cast<tmsize_t>(bytes)) !=
                          static_cast<tmsize_t>(bytes)) {
        why = said(m, "G4 coding failed");
        return false;
    }
    return true;
}

}  // namespace qxtool
