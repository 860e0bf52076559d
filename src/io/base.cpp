/*
 * Builds error messages inside a Status and output text inside a growing buffer, writing integers
 * digit by digit. A Message marks its Status as failed as soon as it is made, and its chained
 * calls append to one fixed-size text. Out appends to its buffer and only remembers a failure, so
 * a writer can emit everything and ask once at the end.
 */
#include "quellan/model.h"

#include "number.h"

namespace quellan {
namespace io {

Message::Message(Status& s, const char* id) : s_(s) {
    s_.ok = false;
    size_t i = 0;
    for (; id[i] && i + 1 < sizeof s_.id; ++i) s_.id[i] = id[i];
    s_.id[i] = 0;
    s_.message[0] = 0;
}

Message& Message::text(const char* s, size_t n) {
    // One byte is held back for the closing zero; text that does not fit is dropped.
    for (size_t i = 0; i < n && n_ + 1 < sizeof s_.message; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        s_.message[n_++] = c < 32 || c > 126 ? '?' : static_cast<char>(c);  // a file's bytes
    }
    s_.message[n_] = 0;
    return *this;
}

Message& Message::text(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return text(s, n);
}

Message& Message::unum(u64 v) {
    char b[24];
    int n = 0;
    do b[n++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v);
    char r[24];
    for (int i = 0; i < n; ++i) r[i] = b[n - 1 - i];
    return text(r, static_cast<size_t>(n));
}

Message& Message::num(i64 v) {
    if (v < 0) {
        text("-");
        // -(v + 1) fits even for the smallest i64, whose plain negation would overflow; the
        // missing 1 is added back unsigned.
        return unum(static_cast<u64>(-(v + 1)) + 1);
    }
    return unum(static_cast<u64>(v));
}

void Out::text(const char* s, size_t n) { failed_ |= !buf_.append(s, n); }

void Out::text(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    text(s, n);
}

void Out::num(double x) {
    char b[40];
    text(b, format_double(x, b));
}

void Out::unum(u64 v) {
    char b[24];
    int n = 0;
    do b[n++] = static_cast<char>('0' + v % 10), v /= 10;
    while (v);
    char r[24];
    for (int i = 0; i < n; ++i) r[i] = b[n - 1 - i];
    text(r, static_cast<size_t>(n));
}

void Out::inum(i64 v) {
    if (v < 0) {
        ch('-');
        unum(static_cast<u64>(-(v + 1)) + 1);
    } else {
        unum(static_cast<u64>(v));
    }
}

void Out::raw(const void* p, size_t n) { failed_ |= !buf_.append(static_cast<const char*>(p), n); }

}  // namespace io
}  // namespace quellan
