// Decimal numbers read and written exactly, the same on every platform and in every locale:
//   parse_double  the double nearest to a decimal number (ties to even), as a correctly
//                 rounded strtod gives it, but without its locale, its "inf" and "nan" and its
//                 hexadecimal forms: [+-] digits [. digits] [(e|E) [+-] digits], or
//                 [+-] . digits ...; false for anything else, and for a number beyond the
//                 largest double (a file's numbers must be finite) or with more than 800
//                 significant digits.
//   format_double the shortest decimal (at most 17 significant digits) that parse_double
//                 reads back as the same double; x finite. Writes at most 32 characters and
//                 returns how many (no terminating zero).
//   parse_int     [+-] digits within [lo, hi].
//   parse_double_prefix, parse_uint_prefix: the number at the start of s, up to the first
//                 character that cannot continue it (*used characters); false where that
//                 prefix is not a number parse_double (parse_uint) reads. Either is
//                 parse_double (parse_uint) of s when *used is n.
#ifndef QUELLAN_IO_NUMBER_H
#define QUELLAN_IO_NUMBER_H

#include "quellan/model.h"

namespace quellan {
namespace io {

bool parse_double(const char* s, size_t n, double* out);
size_t format_double(double x, char* out);
bool parse_int(const char* s, size_t n, i64 lo, i64 hi, i64* out);
bool parse_uint(const char* s, size_t n, u64 hi, u64* out);
bool parse_double_prefix(const char* s, size_t n, size_t* used, double* out);
bool parse_uint_prefix(const char* s, size_t n, u64 hi, size_t* used, u64* out);

}  // namespace io
}  // namespace quellan

#endif
