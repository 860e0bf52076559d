// libFuzzer targets of the model readers, one per reader (QUELLAN_FUZZ_READER: 0 COLMAP text,
// 1 COLMAP binary, 2 Bundler): the bytes are the files (split at the first two bytes, read as
// offsets), read, converted to the scene and, when read, written and read again, which must
// succeed with the same counts. A refusal must name its identifier; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quellan/model.h"

using namespace quellan::io;

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

Status read(const Bytes* b, Model* m) {
#if QUELLAN_FUZZ_READER == 0
    const char* const labels[3] = {"cameras.txt", "images.txt", "points3D.txt"};
    return read_colmap_text(b[0], b[1], b[2], labels, m);
#elif QUELLAN_FUZZ_READER == 1
    const char* const labels[3] = {"cameras.bin", "images.bin", "points3D.bin"};
    return read_colmap_binary(b[0], b[1], b[2], labels, m);
#else
    const char* const labels[2] = {"bundle.out", "list.txt"};
    return read_bundler(b[0], b[1], labels, m);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Three files: [2, a), [a, b), [b, size) with a and b from the first two bytes.
    std::size_t rest = size - 2, a = data[0] * rest / 255, b = a + data[1] * (rest - a) / 255;
    Bytes files[3] = {{data + 2, a}, {data + 2 + a, b - a}, {data + 2 + b, rest - b}};
    Model m;
    Status st = read(files, &m);
    if (!st.ok) {
        check(std::strncmp(st.id, "quellan:", 8) == 0 && st.message[0] != 0, "a refusal's id");
        return 0;
    }
    Scene s;
    check(make_scene(m, &s).ok, "the scene of a model read");
    check(s.obs.size() / 4 + s.failed.size() == m.tracks.size(), "every observation accounted");
    Vec<char> out[3];
    Edit e;
    Status w = QUELLAN_FUZZ_READER == 2 ? write_bundler(m, e, out)
                                        : write_colmap(m, e, QUELLAN_FUZZ_READER == 1, out);
    check(w.ok, "a model read is written");
    Bytes back[3];
    for (int i = 0; i < 3; ++i)
        back[i] = {reinterpret_cast<const unsigned char*>(out[i].data()), out[i].size()};
    if (QUELLAN_FUZZ_READER == 2 && m.names.empty()) back[1] = {nullptr, 0};
    Model r;
    Status again = read(back, &r);
    if (!again.ok) std::fprintf(stderr, "%s %s\n", again.id, again.message);
    check(again.ok, "what is written reads back");
    // Points without observations are not written.
    std::size_t kept = 0;
    for (const Point3D& p : m.points) kept += p.ntrack > 0;
    check(r.points.size() == kept && r.tracks.size() == m.tracks.size() &&
              r.images.size() == m.images.size(),
          "the same counts read back");
    return 0;
}
