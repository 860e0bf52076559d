// Calling a MEX module.
#include "module.h"

#include <algorithm>
#include <cstring>

#include "platform.h"

namespace host {

// The default member values leave outputs empty, so the assignment finds nothing to destroy.
outcome::outcome(outcome&& other) noexcept { *this = std::move(other); }

outcome& outcome::operator=(outcome&& other) noexcept {
    if (this != &other) {
        // The arrays held so far are owned here and must go before the vector that names them is
        // replaced.
        for (mxArray* a : outputs) destroy(a);
        raised = other.raised;
        message = std::move(other.message);
        identifier = std::move(other.identifier);
        printed = std::move(other.printed);
        outputs = std::move(other.outputs);
        // Makes sure the source holds no pointers any more, since its destructor would otherwise
        // destroy the same arrays a second time.
        other.outputs.clear();
        wrote_past_slots = other.wrote_past_slots;
        created = other.created;
        orphans = other.orphans;
        bad_calls = other.bad_calls;
    }
    return *this;
}

outcome::~outcome() {
    for (mxArray* a : outputs) destroy(a);
}

// A call that raised has no outputs, so every k then gives null. The cast does not check the
// class; the data is read as doubles.
const double* outcome::data(std::size_t k) const {
    if (k >= outputs.size() || !outputs[k]) return nullptr;
    return static_cast<const double*>(real_data(outputs[k]));
}

module::~module() { close_library(library_); }

// If a symbol is missing, library_ stays set and the destructor closes it. mex_ and api_ are bound
// only when both symbols are found, so call and api_version need an open that returned true.
bool module::open(const std::string& path, std::string* why) {
    library_ = open_library(path.c_str(), why);
    if (!library_) return false;
    // A symbol's address and a function pointer: the usual conversion of dlsym's result.
    void* mex = find_symbol(library_, "mexFunction");
    void* api = find_symbol(library_, "mexfilerequiredapiversion");
    if (!mex || !api) {
        if (why) *why = path + " does not export mexFunction and mexfilerequiredapiversion";
        return false;
    }
    // Copies the pointer's bits, as standard C++ does not promise a direct cast from an object
    // pointer to a function pointer.
    std::memcpy(&mex_, &mex, sizeof mex_);
    std::memcpy(&api_, &api, sizeof api_);
    return true;
}

void* module::symbol(const char* name) const { return find_symbol(library_, name); }

void module::api_version(unsigned int* built_by_release, unsigned int* target_api_version) const {
    api_(built_by_release, target_api_version);
}

outcome module::call(int nlhs, const std::vector<const mxArray*>& inputs) const {
    // Slots beyond those provided hold a marker that must survive the call.
    static char marker_object;
    // The address of a static object cannot equal that of any array, so a changed slot shows that
    // something was stored there. It is only compared, never dereferenced.
    mxArray* const marker = reinterpret_cast<mxArray*>(&marker_object);
    const int extra = 8;
    const std::size_t slots = static_cast<std::size_t>(std::max(nlhs, 1));
    // With nlhs = 0 there is still one real slot: plhs has 9 entries, the first null and the other
    // 8 holding the marker.
    std::vector<mxArray*> plhs(slots + extra, marker);
    std::fill(plhs.begin(), plhs.begin() + static_cast<std::ptrdiff_t>(slots), nullptr);
    std::vector<const mxArray*> prhs(inputs);

    outcome out;
    // The records are shared by the whole host, so they are emptied first to make what is read
    // afterwards belong to this call alone.
    forget_created();
    forget_bad_calls();
    clear_printed();
    try {
        mex_(nlhs, plhs.data(), static_cast<int>(prhs.size()),
             prhs.empty() ? nullptr : prhs.data());
    } catch (const mex_error& e) {
        out.raised = true;
        out.message = e.what();
        out.identifier = e.identifier();
    } catch (...) {
        out.raised = true;
        out.message = "(an exception that is not the host's error)";
    }
    // Read after both a return and an error, so text printed before an error is kept.
    out.printed = printed();
    out.bad_calls = bad_calls();
    for (std::size_t k = slots; k < plhs.size(); ++k)
        if (plhs[k] != marker) out.wrote_past_slots = true;

    const std::vector<mxArray*> made = created();
    forget_created();
    out.created = static_cast<int>(made.size());
    const auto first = plhs.begin();
    const auto last = plhs.begin() + static_cast<std::ptrdiff_t>(slots);
    // An array survives only if the call returned and a slot holds it. With three made and two in
    // slots, created is 3, orphans is 1 and that one is destroyed here; after an error all three
    // are destroyed.
    for (mxArray* a : made) {
        const bool in_slot = std::find(first, last, a) != last;
        if (!in_slot) ++out.orphans;
        if (!in_slot || out.raised) destroy(a);
    }
    // The arrays left in slots now pass to the outcome, whose destructor destroys them. After an
    // error outputs stays empty, because the slots may point to arrays just destroyed.
    if (!out.raised) {
        // Only arrays this host made are handed on; anything else in a slot reads as missing.
        for (auto it = first; it != last; ++it)
            out.outputs.push_back(std::find(made.begin(), made.end(), *it) != made.end() ? *it
                                                                                         : nullptr);
    }
    return out;
}

}  // namespace host
