// The version of MATLAB's extension interface the module is built for.
#include "mexapi.h"

void mexfilerequiredapiversion(unsigned int* built_by_release, unsigned int* target_api_version) {
#if defined(__APPLE__)
    *built_by_release = 0x2017A;
#else
    *built_by_release = 0x2017B;
#endif
    *target_api_version = 0;
}
