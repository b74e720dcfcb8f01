// PDF files for the PDF tests, built with qpdf directly (pages of given
// content streams and image XObjects, optionally encrypted), and the coded
// image data they hold: CCITT fax through libtiff, CMYK JPEG through libjpeg,
// deflate through qpdf.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pdftest {

// An image XObject: its dictionary in PDF syntax (without /Type, /Subtype
// and /Length) and its stream data, already coded as its /Filter says.
struct XImage {
    std::string dict;
    std::string data;
};

struct Page {
    std::string content;          // the page's content stream
    std::vector<XImage> images;   // named /Im0, /Im1, ...
    std::vector<XImage> forms;    // form XObjects /Fm0, ...: dictionary and content
    std::string extGStates;       // a dictionary for /ExtGState, "" for none
    std::string mediaBox = "[0 0 612 792]";
    int rotate = 0;
    bool helvetica = false;       // a /F1 font resource
};

enum class Lock { None, OwnerOnly, UserPassword };

// Writes the PDF; false (with a test failure) when qpdf refuses.
bool buildPdf(const std::string &path, const std::vector<Page> &pages, Lock lock = Lock::None);

std::string deflate(const std::string &raw);

// Packed 1-bit rows (1 = black) from a pixel function.
std::string bilevelRows(int width, int height, const std::function<bool(int, int)> &black);

// Group 3 fax data (two-dimensional when `twoD`) of rows with 1 = black.
std::string g3Data(int width, int height, const std::string &rows, bool twoD);

// A 4-component JPEG of the given C, M, Y, K samples (stored as given).
std::string cmykJpeg(int width, int height, const std::vector<uint8_t> &samples);

}  // namespace pdftest
