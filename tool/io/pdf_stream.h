// An image stream's data as the image decoders want it: qpdf undoes every
// filter but a final CCITT or JPEG one, within a bound on the decoded size
// that stops compression bombs. O(stream data); the hot loops are qpdf's
// decoders.
#pragma once

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <string>

namespace qxtool {

// Keeps the first `keep` bytes written to it and throws std::length_error
// (setting `overflow`) once more than `limit` have come.
class CappedBuffer : public Pipeline {
public:
    CappedBuffer(size_t keep, size_t limit);
    void write(unsigned char const *data, size_t len) override;
    void finish() override {}
    const std::string &data() const { return data_; }
    bool overflow = false;

private:
    size_t keep_, limit_, total_ = 0;
    std::string data_;
};

// What an image stream holds once every filter but a final CCITT or JPEG one is undone.
struct StreamData {
    std::string bytes;
    std::string finalFilter;  // "", "/CCITTFaxDecode" or "/DCTDecode"
    QPDFObjectHandle finalParms;
    std::string unsupported;  // a filter this reader leaves to rendering
    std::string damage;       // why the data cannot be had
};

// `expected` bytes are kept of fully decoded data; decoding stops past `limit`.
StreamData streamData(QPDFObjectHandle image, size_t expected, size_t limit);

// Entries of a dictionary (or of nothing, for a missing /DecodeParms).
long long intIn(QPDFObjectHandle dict, const char *key, long long otherwise);
bool boolIn(QPDFObjectHandle dict, const char *key);

}  // namespace qxtool
