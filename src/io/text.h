// Lines and whitespace-separated fields of a text file, and a sorted table of ids.
#ifndef QUELLAN_IO_TEXT_H
#define QUELLAN_IO_TEXT_H

#include "number.h"
#include "quellan/model.h"

namespace quellan {
namespace io {

// ' ', '\t', '\r', '\v' or '\f', by one test of a bit mask.
inline bool is_space(char c) {
    const unsigned u = static_cast<unsigned char>(c);
    const u64 mask =
        (u64(1) << ' ') | (u64(1) << '\t') | (u64(1) << '\r') | (u64(1) << '\v') | (u64(1) << '\f');
    return u <= ' ' && ((mask >> u) & 1);
}

// The lines of a file, numbered from 1; a final line without its newline counts.
struct Lines {
    const char* p;
    size_t n, pos = 0;
    u64 number = 0;
    explicit Lines(Bytes b) : p(reinterpret_cast<const char*>(b.data)), n(b.size) {}
    bool next(const char** s, size_t* len) {
        if (pos >= n) return false;
        size_t e = pos;
        // Eight bytes at a time while none of them is a newline (a zero byte of w ^ newlines).
        while (n - e >= 8) {
            u64 w;
            __builtin_memcpy(&w, p + e, 8);
            const u64 x = w ^ 0x0a0a0a0a0a0a0a0aull;
            if ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) break;
            e += 8;
        }
        while (e < n && p[e] != '\n') ++e;
        *s = p + pos, *len = e - pos;
        pos = e + 1;
        ++number;
        return true;
    }
    // The next line that is neither empty (after whitespace) nor a comment (#).
    bool next_data(const char** s, size_t* len) {
        while (next(s, len)) {
            size_t i = 0;
            while (i < *len && is_space((*s)[i])) ++i;
            if (i < *len && (*s)[i] != '#') return true;
        }
        return false;
    }
};

// The fields of one line.
struct Fields {
    const char* s;
    size_t n, pos = 0;
    Fields(const char* s_, size_t n_) : s(s_), n(n_) {}
    bool next(const char** f, size_t* len) {
        while (pos < n && is_space(s[pos])) ++pos;
        if (pos >= n) return false;
        size_t b = pos;
        while (pos < n && !is_space(s[pos])) ++pos;
        *f = s + b, *len = pos - b;
        return true;
    }
    bool at_end() {
        while (pos < n && is_space(s[pos])) ++pos;
        return pos >= n;
    }
};

// The numeric fields of a reader D, which gives field(&s, &n, what) (false with its refusal
// made when there is none) and fault(id) (a refusal's message, its place already named).
template <class D>
struct NumberFields {
    bool real(double* v, const char* what) {
        const char* s;
        size_t n;
        if (!self().field(&s, &n, what)) return false;
        if (parse_double(s, n, v)) return true;
        self()
            .fault("quellan:modelNumber")
            .text(what)
            .text(" '")
            .text(s, n < 40 ? n : 40)
            .text("' is not a finite number");
        return false;
    }
    bool uint(u64* v, u64 hi, const char* what) {
        const char* s;
        size_t n;
        if (!self().field(&s, &n, what)) return false;
        if (parse_uint(s, n, hi, v)) return true;
        self()
            .fault("quellan:modelNumber")
            .text(what)
            .text(" '")
            .text(s, n < 40 ? n : 40)
            .text("' is not an integer from 0 to ")
            .unum(hi);
        return false;
    }

private:
    D& self() { return static_cast<D&>(*this); }
};

// Ids with their indices, sorted by id for lookups.
struct IdIndex {
    u64 id, index;
};

inline void sift(IdIndex* a, size_t i, size_t n) {
    for (;;) {
        size_t c = 2 * i + 1;
        if (c >= n) return;
        if (c + 1 < n && a[c + 1].id > a[c].id) ++c;
        if (a[c].id <= a[i].id) return;
        IdIndex t = a[i];
        a[i] = a[c], a[c] = t;
        i = c;
    }
}
// Heapsort by id; then the first repeated id, or false.
inline bool sort_ids(Vec<IdIndex>& v, u64* repeated) {
    IdIndex* a = v.data();
    size_t n = v.size();
    for (size_t i = n / 2; i-- > 0;) sift(a, i, n);
    for (size_t e = n; e > 1; --e) {
        IdIndex t = a[0];
        a[0] = a[e - 1], a[e - 1] = t;
        sift(a, 0, e - 1);
    }
    for (size_t i = 1; i < n; ++i)
        if (a[i].id == a[i - 1].id) {
            *repeated = a[i].id;
            return true;
        }
    return false;
}
// Ids looked up: a table indexed by the id where the ids are small (the usual 1 to n), else
// a binary search of the sorted ids.
struct IdLookup {
    const Vec<IdIndex>* sorted = nullptr;
    Vec<i64> direct;
    // false when memory runs out.
    bool build(const Vec<IdIndex>& s) {
        sorted = &s;
        direct.clear();
        if (s.empty() || s.back().id > 4 * static_cast<u64>(s.size()) + 64) return true;
        if (!direct.resize(static_cast<size_t>(s.back().id) + 1, -1)) return false;
        for (const IdIndex& e : s) direct[static_cast<size_t>(e.id)] = static_cast<i64>(e.index);
        return true;
    }
    i64 find(u64 id) const;
};

// The index of id, or -1.
inline i64 find_id(const Vec<IdIndex>& v, u64 id) {
    size_t lo = 0, hi = v.size();
    while (lo < hi) {
        size_t m = lo + (hi - lo) / 2;
        if (v[m].id < id) lo = m + 1;
        else hi = m;
    }
    return lo < v.size() && v[lo].id == id ? static_cast<i64>(v[lo].index) : -1;
}

inline i64 IdLookup::find(u64 id) const {
    if (!direct.empty()) return id < direct.size() ? direct[static_cast<size_t>(id)] : -1;
    return find_id(*sorted, id);
}

// Runs task(a) and task(b), possibly at once.
typedef void (*RunBoth)(void (*task)(void*), void* a, void* b);

// read_colmap_text and read_colmap_binary (quellan/model.h) with the images and the points
// read by both (null: in turn). The same model and the same first refusal either way.
Status read_colmap_text(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                        Model* out, RunBoth both);
Status read_colmap_binary(Bytes cameras, Bytes images, Bytes points3d, const char* const label[3],
                          Model* out, RunBoth both);

}  // namespace io
}  // namespace quellan

#endif
