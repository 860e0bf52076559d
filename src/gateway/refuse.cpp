// Refusing a call with an identifier and a message.
#include "refuse.h"

namespace quellan {
namespace gateway {

// Appends at len_, so calls chain into one text; a null s adds nothing, and characters past cap
// are dropped.
message& message::put(const char* s) {
    while (s && *s && len_ < cap) text_[len_++] = *s++;
    // len_ is at most cap (255), so the terminator always fits in the last element of text_.
    text_[len_] = '\0';
    return *this;
}

message& message::num(mwSize v) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first, 120 as '0', '2', '1', and are then copied backwards; testing
    // after the first pass lets zero print as "0".
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0 && len_ < cap) text_[len_++] = digits[--n];
    text_[len_] = '\0';
    return *this;
}

message& message::shape(const mxArray* a) { return num(mxGetM(a)).put("-by-").num(mxGetN(a)); }

void refuse(const char* identifier, const char* text) { mexErrMsgIdAndTxt(identifier, "%s", text); }

// The order decides which fault is named: a complex single array is refused for its class, a
// complex sparse double for being complex.
bool check_real_double(const mxArray* a, const char* name) {
    message msg;
    if (!mxIsDouble(a)) {
        const char* cls = mxGetClassName(a);
        refuse("quellan:inputClass", msg.put(name)
                                         .put(" must be a real double array; it is ")
                                         .put(cls && *cls ? cls : "of another class")
                                         .put("."));
        return false;
    }
    if (mxIsComplex(a)) {
        refuse("quellan:inputComplex",
               msg.put(name).put(" must be a real double array; it is complex."));
        return false;
    }
    if (mxIsSparse(a)) {
        refuse("quellan:inputSparse",
               msg.put(name).put(" must be a full double array; it is sparse."));
        return false;
    }
    return true;
}

}  // namespace gateway
}  // namespace quellan
