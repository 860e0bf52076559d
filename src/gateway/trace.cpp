// The trace points of the descent loop.
#include "gateway.h"
#include "mexapi.h"

#ifndef QUELLAN_DEBUG_TRACE
// Used only when the build does not set the macro itself; tracing then starts switched off.
#define QUELLAN_DEBUG_TRACE 0
#endif

namespace quellan {

// A plain variable, read afresh at each trace point, so a nonzero value set while the descent runs
// takes effect from the next one.
int debug = QUELLAN_DEBUG_TRACE;

// The switch has no default: a tracepoint value without a case here prints nothing.
void tracestep(tracepoint where) {
    if (debug) {
        switch (where) {
            case tracepoint::enter_while: mexPrintf("just enter while\n"); break;
            case tracepoint::before_getgrad: mexPrintf("before getgrad()\n"); break;
            case tracepoint::after_getgrad: mexPrintf("after getgrad()\n"); break;
            case tracepoint::before_finddir: mexPrintf("before finddir()\n"); break;
            case tracepoint::after_finddir: mexPrintf("after finddir()\n"); break;
            case tracepoint::before_bound: mexPrintf("before bound()\n"); break;
            case tracepoint::after_bound: mexPrintf("after bound()\n"); break;
            case tracepoint::before_stepsize: mexPrintf("before stepsize()\n"); break;
            case tracepoint::after_stepsize: mexPrintf("after stepsize()\n"); break;
        }
    }
    // Outside the test of debug, so it runs on every call, tracing or not.
    fflush(stdout);
}

}  // namespace quellan
