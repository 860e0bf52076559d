// Refusing a call: a message assembled piece by piece and raised in the host with an identifier
// "quellan:<mnemonic>". Any MEX function of the project uses these; nothing here knows which
// function it serves.
//
//   message msg;
//   msg.put(name).put(" must be ").num(m).put("-by-3; it is ").shape(a).put(".");
//   refuse("quellan:inputSize", msg);
//   return;  // refuse does not return (the host unwinds the call); callers return all the same
//
// The text is built without the C library's formatting, so it is the same on every platform,
// and it is passed to mexErrMsgIdAndTxt as the argument of "%s", never as the format: a name
// or class with a % in it is printed as it is. Nothing here allocates, so a refusal leaves
// nothing behind; whatever else the caller holds from the heap it releases before refusing.
#ifndef QUELLAN_GATEWAY_REFUSE_H
#define QUELLAN_GATEWAY_REFUSE_H

#include "mexapi.h"

namespace quellan {
namespace gateway {

// A message of up to 255 characters; longer texts are cut.
class message {
public:
    message& put(const char* s);
    message& num(mwSize v);
    // "3-by-5": rows by columns (the columns of an array of more dimensions multiplied).
    message& shape(const mxArray* a);
    const char* text() const { return text_; }

private:
    static const int cap = 255;
    char text_[cap + 1] = {};
    int len_ = 0;
};

// Raises the error in the host; does not return.
void refuse(const char* identifier, const char* text);
inline void refuse(const char* identifier, const message& msg) { refuse(identifier, msg.text()); }

// Refuses an array that is not a real, full (non-sparse) array of class double, naming it and
// what it is instead:
//   quellan:inputClass    "<name> must be a real double array; it is single."
//   quellan:inputComplex  "<name> must be a real double array; it is complex."
//   quellan:inputSparse   "<name> must be a full double array; it is sparse."
// Returns true for a real full double array.
bool check_real_double(const mxArray* a, const char* name);

// The data of a double array, null for any other: some hosts do not survive mxGetPr on an array
// that has no numeric data (a function handle, an object).
inline const double* data_of(const mxArray* a) { return mxIsDouble(a) ? mxGetPr(a) : nullptr; }

}  // namespace gateway
}  // namespace quellan

#endif
