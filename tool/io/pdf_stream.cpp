// Undoing an image stream's filters with qpdf: the filter chain is read,
// a final CCITT or JPEG stage is left for the image decoders (the stages
// before it run on a stream of their own), and decoded bytes go into a
// capped buffer. O(stream data); the hot loops are qpdf's decoders.
#include "io/pdf_stream.h"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qxtool {

CappedBuffer::CappedBuffer(size_t keep, size_t limit) : Pipeline("image data", nullptr), keep_(keep), limit_(limit) {}

void CappedBuffer::write(unsigned char const *data, size_t len) {
    // Counts everything offered, kept or not, since the limit applies to the decoded size and not
    // to what is stored.
    total_ += len;
    if (data_.size() < keep_) {
        // With keep 100 and 90 bytes held, a write of 30 appends 10 and drops 20, yet the total
        // becomes 120. Dropping is no error until the limit is passed.
        data_.append(reinterpret_cast<const char *>(data), std::min(len, keep_ - data_.size()));
    }
    if (total_ > limit_) {
        // Set before the throw, so the caller can tell an overflow from other failures even if a
        // layer in between swallows the exception.
        overflow = true;
        throw std::length_error("image data far longer than the image");
    }
}

long long intIn(QPDFObjectHandle dict, const char *key, long long otherwise) {
    long long v = otherwise;
    // getValueAsInt leaves v alone when the entry is absent or not an integer, so the fallback
    // survives.
    if (dict.isDictionary()) dict.getKey(key).getValueAsInt(v);
    return v;
}

bool boolIn(QPDFObjectHandle dict, const char *key) {
    if (!dict.isDictionary()) return false;
    QPDFObjectHandle v = dict.getKey(key);
    return v.isBool() && v.getBoolValue();
}

namespace {

// names[i] and parms[i] belong to the same stage, in decoding order. That pairing fails once
// malformed is set, because an entry that is not a name still adds its parms; callers must test
// the flag first.
struct Filters {
    std::vector<std::string> names;
    std::vector<QPDFObjectHandle> parms;
    bool malformed = false;
};

std::string fullFilterName(const std::string &n) {
    if (n == "/CCF") return "/CCITTFaxDecode";
    if (n == "/DCT") return "/DCTDecode";
    if (n == "/Fl") return "/FlateDecode";
    if (n == "/AHx") return "/ASCIIHexDecode";
    if (n == "/A85") return "/ASCII85Decode";
    if (n == "/RL") return "/RunLengthDecode";
    return n;
}

Filters filtersOf(QPDFObjectHandle dict) {
    Filters f;
    QPDFObjectHandle filter = dict.getKey("/Filter"), parms = dict.getKey("/DecodeParms");
    if (filter.isName()) {
        f.names.push_back(fullFilterName(filter.getName()));
        // A lone filter name may still come with its parameters wrapped in an array; the first
        // element is then the one meant.
        f.parms.push_back(parms.isArray() && parms.getArrayNItems() > 0 ? parms.getArrayItem(0) : parms);
    } else if (filter.isArray()) {
        for (int i = 0; i < filter.getArrayNItems(); ++i) {
            QPDFObjectHandle name = filter.getArrayItem(i);
            if (!name.isName()) f.malformed = true;
            else f.names.push_back(fullFilterName(name.getName()));
            f.parms.push_back(parms.isArray() && i < parms.getArrayNItems() ? parms.getArrayItem(i)
                                                                            : QPDFObjectHandle::newNull());
        }
    } else if (!filter.isNull()) {
        // A null or absent /Filter is not malformed: both lists stay empty and the data counts as
        // unfiltered.
        f.malformed = true;
    }
    return f;
}

bool lossless(const std::string &name) {
    return name == "/FlateDecode" || name == "/LZWDecode" || name == "/ASCII85Decode" ||
           name == "/ASCIIHexDecode" || name == "/RunLengthDecode";
}

}  // namespace

StreamData streamData(QPDFObjectHandle image, size_t expected, size_t limit) {
    StreamData s;
    const Filters f = filtersOf(image.getDict());
    if (f.malformed) {
        s.damage = "a malformed /Filter";
        return s;
    }
    for (size_t i = 0; i < f.names.size(); ++i) {
        const std::string &n = f.names[i];
        const bool last = i + 1 == f.names.size();
        // Refused at any position in the chain, before any data is decoded.
        if (n == "/JBIG2Decode" || n == "/JPXDecode") {
            s.unsupported = n.substr(1) + " data";
            return s;
        }
        // These two are accepted as the last stage only. In [/DCTDecode /FlateDecode] the first
        // name falls through to the refusal below.
        if ((n == "/CCITTFaxDecode" || n == "/DCTDecode") && last) {
            s.finalFilter = n;
            s.finalParms = f.parms[i];
        } else if (!lossless(n)) {
            s.unsupported = "the filter " + n.substr(1);
            return s;
        }
    }
    QPDFObjectHandle source = image;
    if (!s.finalFilter.empty()) {
        if (f.names.size() == 1) {
            // Nothing precedes the image coding, so the raw stream already is what the image
            // decoder wants.
            std::shared_ptr<Buffer> raw = image.getRawStreamData();
            s.bytes.assign(reinterpret_cast<const char *>(raw->getBuffer()), raw->getSize());
            return s;
        }
        // The stages before the last, on a stream of their own.
        QPDFObjectHandle names = QPDFObjectHandle::newArray(), parms = QPDFObjectHandle::newArray();
        // Stops one short of the end: [/ASCII85Decode /DCTDecode] gives the new stream just
        // /ASCII85Decode, and the bytes that come out are the JPEG data.
        for (size_t i = 0; i + 1 < f.names.size(); ++i) {
            names.appendItem(QPDFObjectHandle::newName(f.names[i]));
            QPDFObjectHandle parm = f.parms[i];
            parms.appendItem(parm.isInitialized() ? parm : QPDFObjectHandle::newNull());
        }
        std::shared_ptr<Buffer> raw = image.getRawStreamData();
        source = QPDFObjectHandle::newStream(image.getOwningQPDF(), raw);
        source.getDict().replaceKey("/Filter", names);
        source.getDict().replaceKey("/DecodeParms", parms);
    }
    // `expected` is the size of decoded pixels. With a final filter left on, the output is still
    // compressed and its length unknown, so anything up to the limit is kept.
    CappedBuffer sink(s.finalFilter.empty() ? expected : limit, limit);
    bool attempted = false;
    bool ok = false;
    try {
        ok = source.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
    } catch (std::length_error &) {
        sink.overflow = true;
    }
    // Tested before the other results, since an overflow also makes the pipe fail and would
    // otherwise be reported as plain damage.
    if (sink.overflow) {
        s.damage = "image data far longer than the image";
        return s;
    }
    // Without an attempt at filtering, the sink would hold bytes that are still encoded, which
    // must not pass for pixels.
    if (!attempted && !f.names.empty() && (f.names.size() > 1 || s.finalFilter.empty())) {
        s.unsupported = "filters qpdf cannot undo";
        return s;
    }
    // Filled even when damage is set next. With a final filter there is no known length to compare
    // with, so there any failure counts as damage.
    s.bytes = sink.data();
    // A decoder that complains after giving every byte the image needs has lost nothing.
    if (!ok && (!s.finalFilter.empty() || s.bytes.size() < expected)) s.damage = "damaged image data";
    return s;
}

}  // namespace qxtool
