// Exact decimal conversion. Reading: a double-double product of the first 19 digits and an
// exact power of ten decides most numbers; where it lies too near the midpoint of two doubles
// (or the exponent is large), a guess is corrected by exact big-integer comparisons with the
// midpoints around it. Writing: the exact decimal expansion of the double (m 2^e is
// m 5^-e 10^e), rounded to 15, 16 then 17 digits, the first that reads back kept.
#include "number.h"

namespace quellan {
namespace io {

namespace {

u64 bits_of(double x) {
    u64 b;
    __builtin_memcpy(&b, &x, 8);
    return b;
}
double from_bits(u64 b) {
    double x;
    __builtin_memcpy(&x, &b, 8);
    return x;
}

// Powers of ten that are exact doubles.
const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Double-double arithmetic from correctly rounded operations (no fused multiply-add).
struct DD {
    double hi, lo;
};
DD fast_two_sum(double a, double b) {
    double s = a + b;
    return {s, b - (s - a)};
}
void split(double a, double* hi, double* lo) {
    if (a > 1e290 || a < -1e290) {  // the splitter would overflow: no low part
        *hi = a, *lo = 0;
        return;
    }
    double c = 134217729.0 * a;
    *hi = c - (c - a);
    *lo = a - *hi;
}
DD two_prod(double a, double b) {
    double p = a * b, ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, e};
}
DD dd_mul(DD a, double b) {
    DD p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}
DD dd_div(DD a, double b) {
    double q1 = a.hi / b;
    DD p = two_prod(q1, b);
    double r = ((a.hi - p.hi) - p.lo) + a.lo;
    return fast_two_sum(q1, r / b);
}
DD dd_of(u64 d) {
    double hi = static_cast<double>(d);
    // hi is within 2^11 of d (d < 2^64): the difference is exact in either order.
    u64 h = static_cast<u64>(hi);
    double lo = h >= d ? -static_cast<double>(h - d) : static_cast<double>(d - h);
    return fast_two_sum(hi, lo);
}

// A non-negative big integer, 32-bit limbs from the least significant; ok false once a result
// did not fit (then every comparison is refused by the caller).
struct Big {
    static const int kLimbs = 170;
    u32 d[kLimbs];
    int n = 0;
    bool ok = true;

    void set(u64 v) {
        n = 0;
        while (v) d[n++] = static_cast<u32>(v), v >>= 32;
    }
    void mul_add(u32 m, u32 a) {
        u64 carry = a;
        for (int i = 0; i < n; ++i) {
            u64 t = static_cast<u64>(d[i]) * m + carry;
            d[i] = static_cast<u32>(t);
            carry = t >> 32;
        }
        if (carry) {
            if (n == kLimbs) {
                ok = false;
                return;
            }
            d[n++] = static_cast<u32>(carry);
        }
    }
    void mul_pow(u32 base, int k) {                       // times base^k, base 5 or 10
        u32 big = base == 5 ? 1220703125u : 1000000000u;  // base^13 or base^9
        int step = base == 5 ? 13 : 9;
        for (; k >= step && ok; k -= step) mul_add(big, 0);
        u32 rest = 1;
        for (; k > 0; --k) rest *= base;
        if (rest != 1) mul_add(rest, 0);
    }
    void shl(int k) {
        if (n == 0) return;
        int w = k / 32, b = k % 32;
        if (n + w + 1 > kLimbs) {
            ok = false;
            return;
        }
        d[n + w] = 0;
        for (int i = n - 1; i >= 0; --i) {
            u64 t = static_cast<u64>(d[i]) << b;
            d[i + w + 1] |= static_cast<u32>(t >> 32);
            d[i + w] = static_cast<u32>(t);
        }
        for (int i = 0; i < w; ++i) d[i] = 0;
        n += w + 1;
        while (n > 0 && d[n - 1] == 0) --n;
    }
    u32 divmod(u32 m) {  // this /= m, the remainder returned
        u64 r = 0;
        for (int i = n - 1; i >= 0; --i) {
            u64 t = (r << 32) | d[i];
            d[i] = static_cast<u32>(t / m);
            r = t % m;
        }
        while (n > 0 && d[n - 1] == 0) --n;
        return static_cast<u32>(r);
    }
};
void copy(Big& to, const Big& from) {
    to.n = from.n;
    to.ok = from.ok;
    for (int i = 0; i < from.n; ++i) to.d[i] = from.d[i];
}
int cmp(const Big& a, const Big& b) {
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; --i)
        if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
    return 0;
}

// Sign of D 10^E - M 2^f, exactly; 2 when a product did not fit.
int compare(const Big& D, int E, u64 M, int f, Big& l, Big& r) {
    copy(l, D);
    r.ok = true;
    r.set(M);
    if (E >= 0) l.mul_pow(10, E);
    else r.mul_pow(10, -E);
    if (f >= 0) r.shl(f);
    else l.shl(-f);
    if (!l.ok || !r.ok) return 2;
    return cmp(l, r);
}

// x = m 2^e for a finite positive double (m with its hidden bit).
void decompose(double x, u64* m, int* e) {
    u64 b = bits_of(x);
    int be = static_cast<int>(b >> 52);
    u64 frac = b & ((u64(1) << 52) - 1);
    if (be == 0) {
        *m = frac, *e = -1074;
    } else {
        *m = frac | (u64(1) << 52), *e = be - 1075;
    }
}

// The double nearest to D 10^E (D > 0, with nd digits), from a close guess g >= 0.
bool correct(const Big& D, int E, double g, double* out) {
    Big l, r;
    for (int round = 0;; ++round) {
        if (round == 64) return false;  // the guess is never this far off
        u64 m = 0;
        int e = -1074;
        if (g > 0) decompose(g, &m, &e);
        // Above: the midpoint (2m+1) 2^(e-1).
        int c = compare(D, E, 2 * m + 1, e - 1, l, r);
        if (c == 2) return false;
        if (c > 0 || (c == 0 && (m & 1))) {
            g = from_bits(bits_of(g) + 1);
            if (__builtin_isinf(g)) return false;
            if (c == 0) break;
            continue;
        }
        if (c == 0) break;
        if (g == 0) break;
        // Below: the midpoint to the next smaller double (closer at a power of two).
        bool pow2 = m == (u64(1) << 52) && e > -1074;
        c = pow2 ? compare(D, E, 4 * m - 1, e - 2, l, r) : compare(D, E, 2 * m - 1, e - 1, l, r);
        if (c == 2) return false;
        if (c < 0 || (c == 0 && (m & 1))) {
            g = from_bits(bits_of(g) - 1);
            if (c == 0) break;
            continue;
        }
        break;
    }
    *out = g;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Eight characters at p that are all digits, as their value (the first the most significant),
// in a few operations on one 64-bit word; false when one of them is not a digit. Little-endian
// processors only (the first character the lowest byte).
bool eight_digits(const char* p, u32* v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    u64 w;
    __builtin_memcpy(&w, p, 8);
    // Every byte from 0x30 to 0x39: its high half 3, and still 3 after adding 6.
    if (((w & 0xf0f0f0f0f0f0f0f0ull) |
         (((w + 0x0606060606060606ull) & 0xf0f0f0f0f0f0f0f0ull) >> 4)) != 0x3333333333333333ull)
        return false;
    w = ((w & 0x0f0f0f0f0f0f0f0full) * 2561) >> 8;      // pairs: 10 a + b
    w = ((w & 0x00ff00ff00ff00ffull) * 6553601) >> 16;  // fours: 100 ab + cd
    *v = static_cast<u32>(((w & 0x0000ffff0000ffffull) * 42949672960001ull) >> 32);  // eight
    return true;
#else
    (void)p, (void)v;
    return false;
#endif
}

}  // namespace

bool parse_double_prefix(const char* s, size_t n, size_t* used, double* out) {
    size_t i = 0;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    const size_t kMaxDigits = 800;
    size_t nd = 0;   // significant digits (from the first that is not 0)
    size_t sig = 0;  // where they start in s (the point may lie among them)
    u64 d19 = 0;     // the first 19 digits as an integer
    long exp10 = 0;  // the value is 0.digits... shifted: digits as an integer times 10^exp10
    bool any = false, point = false;
    // Zeros before the first significant digit, the point possibly among them.
    for (; i < n; ++i) {
        if (s[i] == '0') {
            any = true;
            if (point) --exp10;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    sig = i;
    // The significant digits before the point, then after it.
    for (int part = point ? 1 : 0; part < 2; ++part) {
        size_t begin = i;
        u32 eight;
        while (nd + 8 <= 19 && n - i >= 8 && eight_digits(s + i, &eight)) {
            d19 = d19 * 100000000u + eight;
            nd += 8;
            i += 8;
        }
        for (; i < n; ++i) {
            const unsigned dgt = static_cast<unsigned>(static_cast<unsigned char>(s[i])) - '0';
            if (dgt > 9) break;
            if (nd < 19) d19 = d19 * 10 + dgt;
            ++nd;
        }
        if (i > begin) any = true;
        if (part == 1) exp10 -= static_cast<long>(i - begin);
        if (i < n && s[i] == '.') {
            if (part == 1) return false;
            ++i;
        } else {
            break;
        }
    }
    if (!any || nd > kMaxDigits) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        if (i == n || !is_digit(s[i])) return false;
        long ev = 0;
        for (; i < n && is_digit(s[i]); ++i)
            if (ev < 100000) ev = ev * 10 + (s[i] - '0');
        exp10 += eneg ? -ev : ev;
    }
    *used = i;
    double sign = neg ? -1.0 : 1.0;
    if (nd == 0) {
        *out = sign * 0.0;
        return true;
    }
    long top = exp10 + static_cast<long>(nd) - 1;  // the value is about 10^top
    if (top > 309) return false;
    if (top < -325) {
        *out = sign * 0.0;
        return true;
    }
    int E = static_cast<int>(exp10);
    // The first 19 digits, and the guess from them.
    size_t n19 = nd < 19 ? nd : 19;
    int E19 = E + static_cast<int>(nd - n19);
    if (nd <= 19 && d19 <= (u64(1) << 53) && E19 >= -22 && E19 <= 22) {
        // Both factors are exact doubles: one correctly rounded operation is the answer.
        const double d = static_cast<double>(d19);
        *out = sign * (E19 >= 0 ? d * kPow10[E19] : d / kPow10[-E19]);
        return true;
    }
    DD y = dd_of(d19);
    if (nd <= 19 && E19 >= -22 && E19 <= 22) {
        y = E19 >= 0 ? dd_mul(y, kPow10[E19]) : dd_div(y, kPow10[-E19]);
        // y is within 2^-98 |x| of x: its high part is x rounded unless x may lie on the
        // other side of a midpoint.
        double h = y.hi, ulp = from_bits(bits_of(h) + 1) - h;
        double below = (bits_of(h) & ((u64(1) << 52) - 1)) == 0 ? ulp / 2 : ulp;
        double tol = h * 0x1p-98;
        if (y.lo + tol < ulp / 2 && -y.lo + tol < below / 2) {
            *out = sign * h;
            return true;
        }
    } else {
        int k = E19;
        for (; k > 22; k -= 22) y = dd_mul(y, 1e22);
        for (; k < -22; k += 22) y = dd_div(y, 1e22);
        y = k >= 0 ? dd_mul(y, kPow10[k]) : dd_div(y, kPow10[-k]);
    }
    // Near the largest double the low part may have overflowed: the high part is close enough.
    double g = y.hi + y.lo;
    if (!__builtin_isfinite(g)) g = y.hi;
    if (!__builtin_isfinite(g)) g = 1.7976931348623157e308;
    if (!(g >= 0)) g = 0;
    // The significant digits again, from s (the point skipped), into D.
    char digits[kMaxDigits];
    for (size_t j = sig, k = 0; k < nd; ++j)
        if (s[j] != '.') digits[k++] = s[j];
    Big D;
    D.set(0);
    size_t k = 0;
    for (; k + 9 <= nd; k += 9) {
        u32 chunk = 0;
        for (int j = 0; j < 9; ++j) chunk = chunk * 10 + static_cast<u32>(digits[k + j] - '0');
        D.mul_add(1000000000u, chunk);
    }
    for (; k < nd; ++k) D.mul_add(10, static_cast<u32>(digits[k] - '0'));
    if (!D.ok) return false;
    double r;
    if (!correct(D, E, g, &r)) return false;
    *out = sign * r;
    return true;
}

bool parse_double(const char* s, size_t n, double* out) {
    size_t used;
    double v;
    if (!parse_double_prefix(s, n, &used, &v) || used != n) return false;
    *out = v;
    return true;
}

size_t format_double(double x, char* out) {
    size_t o = 0;
    if (__builtin_signbit(x)) out[o++] = '-', x = -x;
    if (x == 0) {
        out[o++] = '0';
        return o;
    }
    u64 m;
    int e;
    decompose(x, &m, &e);
    Big N;
    N.set(m);
    int dexp = 0;  // x = N 10^dexp
    if (e >= 0) N.shl(e);
    else N.mul_pow(5, -e), dexp = e;
    // The decimal digits of N, most significant first.
    char all[800];
    int na = 0;
    {
        char rev[810];
        int nr = 0;
        while (N.n > 0) {
            u32 chunk = N.divmod(1000000000u);
            for (int j = 0; j < 9; ++j)
                rev[nr++] = static_cast<char>('0' + chunk % 10), chunk /= 10;
        }
        while (nr > 0 && rev[nr - 1] == '0') --nr;
        for (int j = nr - 1; j >= 0; --j) all[na++] = rev[j];
    }
    int top = na - 1 + dexp;  // x = d1.d2d3... 10^top
    for (int p = 15; p <= 17; ++p) {
        char dg[18];
        int nd = na < p ? na : p, t = top;
        for (int j = 0; j < nd; ++j) dg[j] = all[j];
        if (na > p) {  // round to p digits, ties to even, on the exact digits
            bool up = all[p] > '5';
            if (all[p] == '5') {
                bool rest = false;
                for (int j = p + 1; j < na; ++j) rest |= all[j] != '0';
                up = rest || ((dg[p - 1] - '0') & 1);
            }
            if (up) {
                int j = p - 1;
                while (j >= 0 && dg[j] == '9') dg[j--] = '0';
                if (j >= 0) {
                    ++dg[j];
                } else {
                    dg[0] = '1';
                    for (int q = 1; q < p; ++q) dg[q] = '0';
                    ++t;
                }
            }
        }
        while (nd > 1 && dg[nd - 1] == '0') --nd;
        char buf[40];
        size_t b = 0;
        if (t >= -5 && t < 17) {
            if (t < 0) {
                buf[b++] = '0', buf[b++] = '.';
                for (int j = -1; j > t; --j) buf[b++] = '0';
                for (int j = 0; j < nd; ++j) buf[b++] = dg[j];
            } else {
                for (int j = 0; j <= t; ++j) buf[b++] = j < nd ? dg[j] : '0';
                if (nd > t + 1) {
                    buf[b++] = '.';
                    for (int j = t + 1; j < nd; ++j) buf[b++] = dg[j];
                }
            }
        } else {
            buf[b++] = dg[0];
            if (nd > 1) {
                buf[b++] = '.';
                for (int j = 1; j < nd; ++j) buf[b++] = dg[j];
            }
            buf[b++] = 'e';
            int a = t;
            buf[b++] = a < 0 ? '-' : '+';
            if (a < 0) a = -a;
            char eb[4];
            int ne = 0;
            while (a) eb[ne++] = static_cast<char>('0' + a % 10), a /= 10;
            while (ne < 2) eb[ne++] = '0';
            while (ne) buf[b++] = eb[--ne];
        }
        double back;
        if (p == 17 || (parse_double(buf, b, &back) && back == x)) {
            for (size_t j = 0; j < b; ++j) out[o++] = buf[j];
            return o;
        }
    }
    return o;
}

bool parse_uint_prefix(const char* s, size_t n, u64 hi, size_t* used, u64* out) {
    size_t i = 0;
    if (i < n && s[i] == '+') ++i;
    if (i == n || !is_digit(s[i])) return false;
    // v * 10 + digit > hi exactly when v > hi / 10, or v = hi / 10 and digit > hi % 10.
    const u64 lim = hi / 10, last = hi % 10;
    u64 v = 0;
    for (; i < n && is_digit(s[i]); ++i) {
        u64 dgt = static_cast<u64>(s[i] - '0');
        if (v >= lim && (v > lim || dgt > last)) return false;
        v = v * 10 + dgt;
    }
    *used = i;
    *out = v;
    return true;
}

bool parse_uint(const char* s, size_t n, u64 hi, u64* out) {
    size_t used;
    u64 v;
    if (!parse_uint_prefix(s, n, hi, &used, &v) || used != n) return false;
    *out = v;
    return true;
}

bool parse_int(const char* s, size_t n, i64 lo, i64 hi, i64* out) {
    bool neg = n > 0 && s[0] == '-';
    if (neg && lo >= 0) return false;
    if (neg) {
        u64 v;
        if (!parse_uint(s + 1, n - 1, static_cast<u64>(-(lo + 1)) + 1, &v) ||
            (n > 1 && s[1] == '+'))
            return false;
        i64 r = v == 0 ? 0 : -static_cast<i64>(v - 1) - 1;
        if (r < lo || r > hi) return false;
        *out = r;
        return true;
    }
    if (hi < 0) return false;
    u64 v;
    if (!parse_uint(s, n, static_cast<u64>(hi), &v)) return false;
    if (static_cast<i64>(v) < lo) return false;
    *out = static_cast<i64>(v);
    return true;
}

}  // namespace io
}  // namespace quellan
