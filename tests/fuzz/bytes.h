// Reading a fuzzer's bytes as the values of a call: every kind of double, small counts.
#ifndef QUELLAN_TESTS_FUZZ_BYTES_H
#define QUELLAN_TESTS_FUZZ_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

// The bytes in order; past the end every read gives zeros.
class bytes {
public:
    bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    // A double of one of several kinds, chosen by a first byte: small integers and halves (the
    // geometry of real problems, exact ties and zero depths), the bits of any double (NaN,
    // infinities, subnormals, huge and tiny values), a value scaled by a power of two from
    // the far ends of the range, and the special values themselves.
    double value() {
        const std::uint8_t kind = byte();
        switch (kind % 8) {
            case 0:
            case 1:
            case 2: return static_cast<std::int8_t>(byte()) / 8.0;
            case 3: {
                std::uint64_t b = 0;
                for (int k = 0; k < 8; ++k) b = b << 8 | byte();
                double v;
                std::memcpy(&v, &b, sizeof v);
                return v;
            }
            case 4: {
                const double mantissa = static_cast<std::int8_t>(byte()) / 16.0;
                const int exponent = static_cast<int>(byte()) * 9 - 1150;  // 2^-1150 .. 2^1145
                return scale(mantissa, exponent);
            }
            case 5: {
                static const double special[] = {
                    0.0,      -0.0,   1.0,   -1.0, 1e-8, 1e308, -1e308, 5e-324,
                    2.2e-308, 1e-200, 1e200, 0.5,  -0.5, 10.0,  3.0,    1.7976931348623157e308};
                const double v = special[byte() % 16];
                return v;
            }
            case 6: return static_cast<std::int16_t>(byte() << 8 | byte()) / 256.0;
            default: {
                const std::uint8_t b = byte();
                const double inf = 1.0 / zero();
                return b % 3 == 0 ? inf : b % 3 == 1 ? -inf : inf - inf;
            }
        }
    }

private:
    static double zero() { return 0.0; }
    static double scale(double v, int e) {
        // v * 2^e without the C library (and without overflowing the intermediate powers).
        while (e > 0) {
            const int s = e > 1000 ? 1000 : e;
            v *= pow2(s);
            e -= s;
        }
        while (e < 0) {
            const int s = e < -1000 ? -1000 : e;
            v *= pow2(s);
            e -= s;
        }
        return v;
    }
    static double pow2(int e) {  // -1000 <= e <= 1000
        std::uint64_t b = static_cast<std::uint64_t>(e + 1023) << 52;
        double v;
        std::memcpy(&v, &b, sizeof v);
        return v;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline bool finite(double v) { return v == v && v - v == 0.0; }

// Stops the run with a message that the fuzzer reports with the input that caused it.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz

#endif
