#include "quellan/model.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "text.h"

namespace quellan {
namespace io {

namespace {

// task(a) on a thread of its own while task(b) runs here; both here, in turn, when no thread
// can be started.
void run_both(void (*task)(void*), void* a, void* b) {
    std::thread t;
    try {
        t = std::thread(task, a);
    } catch (const std::system_error&) {
        task(a);
        task(b);
        return;
    }
    task(b);
    t.join();
}

bool is_dir(const std::string& p) {
    struct stat s;
    return stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}
bool is_file(const std::string& p) {
    struct stat s;
    return stat(p.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}
std::string folder_of(const std::string& p) {
    size_t k = p.find_last_of('/');
    return k == std::string::npos ? std::string(".") : p.substr(0, k == 0 ? 1 : k);
}
Status refusal(const char* id, const std::string& path, const char* what) {
    Status st;
    Message(st, id).text(path.c_str()).text(": ").text(what);
    return st;
}
// The bytes written to a temporary name beside path and renamed into place: a file there
// before (the model read, say) is replaced whole or not at all, never left half written.
Status write_bytes(const std::string& path, const Vec<char>& b) {
    const std::string tmp = path + ".partial";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return refusal("quellan:modelWrite", path, "cannot be opened for writing");
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return Status();
    std::remove(tmp.c_str());
    return refusal("quellan:modelWrite", path, "could not be written completely");
}
// The folder path made with the folders above it that are missing (as mkdir -p).
bool make_folder(const std::string& path) {
    if (is_dir(path)) return true;
    const size_t k = path.find_last_of('/');
    if (k != std::string::npos && k > 0 && !make_folder(path.substr(0, k))) return false;
    return mkdir(path.c_str(), 0777) == 0 || is_dir(path);
}
const char* const kParts[3] = {"cameras", "images", "points3D"};

}  // namespace

bool read_file(const char* path, Vec<unsigned char>* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out->clear();
    // Room for a regular file's bytes at once (not grown piece by piece, each growth a copy).
    struct stat sb;
    if (fstat(fileno(f), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0)
        out->reserve(static_cast<size_t>(sb.st_size));
    unsigned char buf[1 << 16];
    size_t k;
    bool ok = true;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) ok = ok && out->append(buf, k);
    ok = ok && !std::ferror(f);
    std::fclose(f);
    return ok;
}

Status read_model(const char* path_c, const char* list_c, Model* out) {
    std::string path = path_c;
    if (is_dir(path)) {
        for (int binary = 1; binary >= 0; --binary) {
            std::string files[3];
            bool all = true;
            for (int i = 0; i < 3; ++i) {
                files[i] = path + "/" + kParts[i] + (binary ? ".bin" : ".txt");
                all = all && is_file(files[i]);
            }
            if (!all) continue;
            Vec<unsigned char> bytes[3];
            for (int i = 0; i < 3; ++i)
                if (!read_file(files[i].c_str(), &bytes[i]))
                    return refusal("quellan:modelRead", files[i], "cannot be read");
            Bytes b[3];
            const char* labels[3];
            for (int i = 0; i < 3; ++i)
                b[i] = {bytes[i].data(), bytes[i].size()}, labels[i] = files[i].c_str();
            // The images and the points read at once where there is enough of them to pay
            // for a thread.
            const RunBoth both = b[1].size + b[2].size >= (size_t(1) << 20) ? run_both : nullptr;
            return binary ? read_colmap_binary(b[0], b[1], b[2], labels, out, both)
                          : read_colmap_text(b[0], b[1], b[2], labels, out, both);
        }
        return refusal("quellan:modelPath", path,
                       "is a folder without cameras, images and points3D (.bin or .txt)");
    }
    if (!is_file(path))
        return refusal("quellan:modelPath", path, "is neither a model folder nor a file");
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".out") != 0)
        return refusal("quellan:modelPath", path,
                       "is not a COLMAP model folder or a Bundler .out file");
    std::string list = list_c ? list_c : "";
    if (list.empty()) {
        std::string here = folder_of(path) + "/list.txt", up = folder_of(path) + "/../list.txt";
        list = is_file(here) ? here : is_file(up) ? up : "";
    }
    Vec<unsigned char> bytes, names;
    if (!read_file(path.c_str(), &bytes))
        return refusal("quellan:modelRead", path, "cannot be read");
    if (!list.empty() && !read_file(list.c_str(), &names))
        return refusal("quellan:modelRead", list, "cannot be read");
    const char* labels[2] = {path.c_str(), list.c_str()};
    return read_bundler({bytes.data(), bytes.size()}, {names.data(), names.size()}, labels, out);
}

Status write_model(const char* path_c, const Model& model, const Edit& edit, const char* list_c) {
    std::string path = path_c;
    if (model.format == kBundler) {
        Vec<char> files[2];
        Status st = write_bundler(model, edit, files);
        if (!st.ok) return st;
        st = write_bytes(path, files[0]);
        if (!st.ok || files[1].empty()) return st;
        std::string list = list_c && *list_c ? list_c : folder_of(path) + "/list.txt";
        return write_bytes(list, files[1]);
    }
    bool binary = model.format == kColmapBinary;
    Vec<char> files[3];
    Status st = write_colmap(model, edit, binary, files);
    if (!st.ok) return st;
    if (!make_folder(path))
        return refusal("quellan:modelWrite", path, "is not a folder and cannot be made one");
    for (int i = 0; i < 3 && st.ok; ++i)
        st = write_bytes(path + "/" + kParts[i] + (binary ? ".bin" : ".txt"), files[i]);
    return st;
}

}  // namespace io
}  // namespace quellan
