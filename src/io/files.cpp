#include "quellan/model.h"

#include <sys/stat.h>
#include <unistd.h>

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
// The files of one model written as one: each to a temporary name beside it, and only when
// every one is complete, each renamed into place. A failure (a full disk) removes the
// temporaries and leaves the files there before as they were: never a model of new and old
// files mixed, never one half written.
Status write_all(const std::string* path, const Vec<char>* b, int n) {
    std::string tmp[3];
    for (int i = 0; i < n; ++i) {
        tmp[i] = path[i] + ".partial";
        FILE* f = std::fopen(tmp[i].c_str(), "wb");
        bool ok = f && std::fwrite(b[i].data(), 1, b[i].size(), f) == b[i].size();
        ok = f && std::fclose(f) == 0 && ok;
        if (!ok) {
            for (int k = 0; k <= i; ++k) unlink(tmp[k].c_str());  // files only, never a folder
            return refusal("quellan:modelWrite", path[i],
                           f ? "could not be written completely (nothing was replaced)"
                             : "cannot be opened for writing");
        }
    }
    for (int i = 0; i < n; ++i)
        if (std::rename(tmp[i].c_str(), path[i].c_str()) != 0) {
            for (int k = i; k < n; ++k) unlink(tmp[k].c_str());
            return refusal("quellan:modelWrite", path[i], "could not be renamed into place");
        }
    return Status();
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
        // Say what is wrong: a file missing, or the three not of one format.
        bool bin[3], txt[3], any = false;
        for (int i = 0; i < 3; ++i) {
            bin[i] = is_file(path + "/" + kParts[i] + ".bin");
            txt[i] = is_file(path + "/" + kParts[i] + ".txt");
            any = any || bin[i] || txt[i];
        }
        if (!any)
            return refusal("quellan:modelPath", path,
                           "is a folder without cameras, images and points3D (.bin or .txt)");
        std::string found;
        for (int i = 0; i < 3; ++i) {
            if (!bin[i] && !txt[i])
                return refusal(
                    "quellan:modelPath", path,
                    (std::string("has no ") + kParts[i] + ".bin or " + kParts[i] + ".txt").c_str());
            found += std::string(i ? ", " : "") + kParts[i] + (bin[i] ? ".bin" : ".txt");
        }
        return refusal("quellan:modelPath", path,
                       ("has " + found + ": the three must be all .bin or all .txt").c_str());
    }
    if (!is_file(path))
        return refusal("quellan:modelPath", path, "is neither a model folder nor a file");
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".out") != 0)
        return refusal("quellan:modelPath", path,
                       "is a file, not a COLMAP model folder; a Bundler file is read by a name "
                       "that ends in .out");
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
        const std::string paths[2] = {path,
                                      list_c && *list_c ? list_c : folder_of(path) + "/list.txt"};
        // The .out's folder is made with the folders above it that are missing, as a COLMAP
        // model's is.
        if (!make_folder(folder_of(path)))
            return refusal("quellan:modelWrite", folder_of(path),
                           "is not a folder and cannot be made one");
        return write_all(paths, files, files[1].empty() ? 1 : 2);
    }
    bool binary = model.format == kColmapBinary;
    Vec<char> files[3];
    Status st = write_colmap(model, edit, binary, files);
    if (!st.ok) return st;
    // A folder that holds the other format's files would hold two models, and readers take the
    // binary one first: refused, not written beside them.
    for (int i = 0; i < 3; ++i) {
        const std::string other = path + "/" + kParts[i] + (binary ? ".txt" : ".bin");
        if (is_file(other))
            return refusal("quellan:modelPath", other,
                           binary ? "is there, of a colmap-text model: the folder would hold two "
                                    "models; write elsewhere or remove it"
                                  : "is there, of a colmap-binary model, which readers take before "
                                    "the .txt files written: write elsewhere or remove it");
    }
    if (!make_folder(path))
        return refusal("quellan:modelWrite", path, "is not a folder and cannot be made one");
    std::string paths[3];
    for (int i = 0; i < 3; ++i) paths[i] = path + "/" + kParts[i] + (binary ? ".bin" : ".txt");
    return write_all(paths, files, 3);
}

}  // namespace io
}  // namespace quellan
