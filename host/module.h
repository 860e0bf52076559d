// Opening a built MEX module and calling it as MATLAB does.
#ifndef QUELLAN_HOST_MODULE_H
#define QUELLAN_HOST_MODULE_H

#include <string>
#include <vector>

#include "mxhost.h"

namespace host {

// What one call of mexFunction did.
struct outcome {
    bool raised = false;            // it ended in an error (mexErrMsgTxt, or the host's own)
    std::string message;            // the error's text
    std::string identifier;         // and its identifier ("" when it has none)
    std::string printed;            // what mexPrintf printed during the call
    std::vector<mxArray*> outputs;  // the output slots after a call that returned (owned)
    bool wrote_past_slots = false;  // a pointer was stored beyond the slots provided
    int created = 0;                // arrays made through mxCreateDoubleMatrix
    int orphans = 0;                // of those, made but left in no slot (a leak)
    long bad_calls = 0;             // interface calls a real host may not survive

    outcome() = default;
    outcome(outcome&& other) noexcept;
    outcome& operator=(outcome&& other) noexcept;
    outcome(const outcome&) = delete;
    outcome& operator=(const outcome&) = delete;
    ~outcome();

    // The data of output k (null when it is missing).
    const double* data(std::size_t k) const;
};

class module {
public:
    module() = default;
    module(const module&) = delete;
    module& operator=(const module&) = delete;
    ~module();

    // Opens the module and binds mexFunction and mexfilerequiredapiversion.
    bool open(const std::string& path, std::string* why);
    void* symbol(const char* name) const;

    void api_version(unsigned int* built_by_release, unsigned int* target_api_version) const;

    // Calls mexFunction with nlhs requested outputs and these inputs. The host provides
    // max(nlhs, 1) output slots, as MATLAB does; arrays made in a call that raised are
    // destroyed, as MATLAB discards them.
    outcome call(int nlhs, const std::vector<const mxArray*>& inputs) const;

private:
    using mex_function = void (*)(int, mxArray**, int, const mxArray**);
    using api_function = void (*)(unsigned int*, unsigned int*);
    void* library_ = nullptr;
    mex_function mex_ = nullptr;
    api_function api_ = nullptr;
};

}  // namespace host

#endif
