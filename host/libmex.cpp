// libmex of the stand-in host: errors raised as C++ exceptions, printing into a buffer.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "mxhost.h"

namespace host {

namespace {
std::string capture;
}

std::string printed() { return capture; }
void clear_printed() { capture.clear(); }

}  // namespace host

extern "C" {

// Does not return: the error unwinds through the module to whoever called mexFunction.
HOST_MEX_API void mexErrMsgTxt(const char* message) { throw host::mex_error(message); }

// The same, with an identifier; the message is formatted like printf.
HOST_MEX_API void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw host::mex_error(identifier, text);
}

HOST_MEX_API int mexPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        std::vector<char> text(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        host::capture.append(text.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return n;
}

}  // extern "C"
