// quellan._quellan: the Python face of the C++ library (the scene and the descent), no second
// implementation. The Python package (python/quellan) checks the inputs and names what is wrong;
// this file moves arrays in and out and runs the C++ with the GIL released.
//
// Layouts. The library takes column-major arrays: a camera P(r, c, j) at r + 3c + 12j, obs K-by-4
// and starts N-by-3 by columns. A numpy array whose strides already say that (P of shape
// (n, 3, 4) with strides (96, 8, 24), start of shape (N, 3) in Fortran order) is read where it
// lies; any other is converted once. obs is always converted once: Python's indices are 0-based
// and the library's 1-based. The results are handed to numpy without a copy (each array keeps the
// vector that holds it alive).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "quellan/cameras.h"
#include "quellan/model.h"
#include "quellan/quellan.h"
#include "quellan/scene.h"
#include "quellan/scene_run.h"

namespace py = pybind11;

namespace {

using darray = py::array_t<double, py::array::forcecast>;

// A vector of doubles as a numpy array of the given shape and strides (in elements), owned by
// the array.
py::array give(std::vector<double>&& v, std::vector<py::ssize_t> shape,
               std::vector<py::ssize_t> strides) {
    auto* held = new std::vector<double>(std::move(v));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<double>*>(p); });
    for (auto& s : strides) s *= static_cast<py::ssize_t>(sizeof(double));
    return py::array(py::dtype::of<double>(), std::move(shape), std::move(strides), held->data(),
                     owner);
}

py::array column(std::vector<double>&& v) {
    const auto n = static_cast<py::ssize_t>(v.size());
    return give(std::move(v), {n}, {1});
}

// N-by-3, column-major, as an (N, 3) array in Fortran order.
py::array by_columns(std::vector<double>&& v) {
    const auto n = static_cast<py::ssize_t>(v.size() / 3);
    return give(std::move(v), {n, 3}, {1, n});
}

bool strides_are(const py::array& a, std::initializer_list<py::ssize_t> elems) {
    if (a.ndim() != static_cast<py::ssize_t>(elems.size())) return false;
    py::ssize_t k = 0;
    for (const auto e : elems) {
        if (a.shape(k) > 1 && a.strides(k) != e * static_cast<py::ssize_t>(sizeof(double)))
            return false;
        ++k;
    }
    return true;
}

// The cameras as the library reads them: (n, 3, 4) taken in place when their strides are those
// of the column-major layout, else copied once into it.
const double* cameras(const darray& P, std::vector<double>* copy) {
    const auto n = P.shape(0);
    if (strides_are(P, {12, 1, 3})) return P.data();
    copy->resize(static_cast<std::size_t>(12 * n));
    auto a = P.unchecked<3>();
    for (py::ssize_t j = 0; j < n; ++j)
        for (py::ssize_t r = 0; r < 3; ++r)
            for (py::ssize_t c = 0; c < 4; ++c)
                (*copy)[static_cast<std::size_t>(r + 3 * c + 12 * j)] = a(j, r, c);
    return copy->data();
}

// obs (K, 4) with 0-based point and view indices into the library's K-by-4 column-major form
// with 1-based ones (NaN stays NaN).
std::vector<double> observations(const darray& obs) {
    const auto K = obs.shape(0);
    std::vector<double> o(static_cast<std::size_t>(4 * K));
    auto a = obs.unchecked<2>();
    for (py::ssize_t i = 0; i < K; ++i) {
        o[static_cast<std::size_t>(i)] = a(i, 0) + 1.0;
        o[static_cast<std::size_t>(i + K)] = a(i, 1) + 1.0;
        o[static_cast<std::size_t>(i + 2 * K)] = a(i, 2);
        o[static_cast<std::size_t>(i + 3 * K)] = a(i, 3);
    }
    return o;
}

const double* starts(const darray& start, std::vector<double>* copy) {
    const auto N = start.shape(0);
    if (strides_are(start, {1, N})) return start.data();
    copy->resize(static_cast<std::size_t>(3 * N));
    auto a = start.unchecked<2>();
    for (py::ssize_t p = 0; p < N; ++p)
        for (py::ssize_t k = 0; k < 3; ++k) (*copy)[static_cast<std::size_t>(p + k * N)] = a(p, k);
    return copy->data();
}

// A scene over P and obs as the library takes them (pcopy and o hold what was converted; they
// must outlive the scene).
quellan::scene scene_over(const darray& P, const darray& obs, std::vector<double>* pcopy,
                          std::vector<double>* o) {
    *o = observations(obs);
    quellan::scene s{};
    s.P = cameras(P, pcopy);
    s.n = static_cast<int>(P.shape(0));
    s.obs = o->data();
    s.K = obs.shape(0);
    return s;
}

// The scene's options by name, as the package has checked them (every one optional; the
// library's defaults otherwise): tol, fixsigns, optimum, direct, rowstart, residuals, threads
// (0: by the work), threshold, maximum, budget, l2, details.
void set_options(quellan::scene* s, const py::dict& o) {
    const auto has = [&](const char* k) { return o.contains(k); };
    if (has("tol")) s->tol = o["tol"].cast<double>();
    if (has("fixsigns")) s->fixsigns = o["fixsigns"].cast<bool>();
    if (has("optimum")) s->optimum = o["optimum"].cast<bool>();
    if (has("direct")) s->direct = o["direct"].cast<bool>();
    if (has("rowstart")) s->rowstart = o["rowstart"].cast<bool>();
    if (has("residuals")) s->residuals = o["residuals"].cast<bool>();
    if (has("threads")) {
        const int t = o["threads"].cast<int>();
        s->threads = t >= 1 && t <= quellan::max_threads ? t : 0;
    }
    if (has("threshold")) s->threshold = o["threshold"].cast<double>();
    if (has("maximum")) s->maximum = o["maximum"].cast<bool>();
    if (has("budget")) s->budget = o["budget"].cast<long long>();
    if (has("l2")) s->l2 = o["l2"].cast<bool>();
    if (has("details")) s->details = o["details"].cast<bool>();
    s->optimum = s->optimum || s->l2;  // the least-squares point starts from the optimum's
}

// The scene. Returns a dict of the library's outputs, or {"fault": code, "row": row} when the
// call as a whole is refused (the package names the input). With options["votes"] (and
// fixsigns), also the camera-sign votes the call decided by, as quellan::sign_votes counts them.
py::dict scene(const darray& P, const darray& obs, py::object start, const py::dict& options) {
    std::vector<double> pcopy, scopy, o;
    quellan::scene s = scene_over(P, obs, &pcopy, &o);
    darray st;
    if (!start.is_none()) {
        st = start.cast<darray>();
        s.start = starts(st, &scopy);
        s.N = st.shape(0);
    }
    set_options(&s, options);
    s.details = true;
    const bool residuals = s.residuals;
    const bool counted = s.fixsigns && options.contains("votes") && options["votes"].cast<bool>();
    std::vector<double> votes(counted ? 2 * static_cast<std::size_t>(s.n) : 0);

    quellan::sceneresult r;
    {
        py::gil_scoped_release unlocked;
        r = quellan::triangulate(s, counted ? votes.data() : nullptr);
    }
    py::dict d;
    if (r.check.fault != quellan::scenefault::none) {
        d["fault"] = static_cast<int>(r.check.fault);
        d["row"] = r.check.row;
        return d;
    }
    d["X"] = by_columns(std::move(r.X));
    d["start"] = by_columns(std::move(r.start));
    d["err"] = column(std::move(r.err));
    d["iters"] = column(std::move(r.iters));
    d["exit"] = column(std::move(r.exit));
    d["status"] = column(std::move(r.status));
    d["valid"] = column(std::move(r.valid));
    d["gap"] = column(std::move(r.gap));
    d["views"] = column(std::move(r.views));
    d["negated"] = column(std::move(r.negated));
    d["starterr"] = column(std::move(r.starterr));
    d["repeated"] = column(std::move(r.repeated));
    d["degenerate"] = column(std::move(r.degenerate));
    d["used"] = column(std::move(r.used));
    d["meanerr"] = column(std::move(r.meanerr));
    d["worst"] = column(std::move(r.worst));
    if (s.l2) d["cost"] = column(std::move(r.cost));
    if (s.threshold > 0) {
        d["inlier"] = column(std::move(r.inlier));
        d["outliers"] = column(std::move(r.outliers));
        d["consensus"] = column(std::move(r.consensus));
        d["maxinliers"] = column(std::move(r.maxinliers));
    }
    if (residuals) d["residuals"] = column(std::move(r.res));
    if (counted) d["votes"] = column(std::move(votes));
    return d;
}

// For the benchmark (bench/python_bench.py): the seconds of one quellan::triangulate call on
// the scene as the library takes it (converted beforehand), timed in C++.
double time_scene(const darray& P, const darray& obs, const py::dict& options) {
    std::vector<double> pcopy, o;
    quellan::scene s = scene_over(P, obs, &pcopy, &o);
    set_options(&s, options);
    py::gil_scoped_release unlocked;
    const auto t0 = std::chrono::steady_clock::now();
    const quellan::sceneresult r = quellan::triangulate(s);
    const auto t1 = std::chrono::steady_clock::now();
    (void)r;
    return std::chrono::duration<double>(t1 - t0).count();
}

// One problem by the descent: the bits of the MEX function quellan.
py::tuple descend(const darray& A1, const darray& A2, const darray& b1, const darray& b2,
                  const darray& C, const darray& d, const darray& x0, double tol) {
    const auto m = static_cast<int>(b1.shape(0));
    // m-by-3 column-major: a Fortran-ordered (m, 3) array is read in place.
    std::vector<double> c1, c2, cc;
    const auto cols = [m](const darray& a, std::vector<double>* copy) -> const double* {
        if (strides_are(a, {1, m})) return a.data();
        copy->resize(static_cast<std::size_t>(3 * m));
        auto v = a.unchecked<2>();
        for (int i = 0; i < m; ++i)
            for (int k = 0; k < 3; ++k) (*copy)[static_cast<std::size_t>(i + k * m)] = v(i, k);
        return copy->data();
    };
    const double* pa1 = cols(A1, &c1);
    const double* pa2 = cols(A2, &c2);
    const double* pc = cols(C, &cc);
    const double start[3] = {x0.at(0), x0.at(1), x0.at(2)};
    std::vector<double> res(static_cast<std::size_t>(m > 0 ? m : 0));
    double x[3], err, iters;
    {
        py::gil_scoped_release unlocked;
        quellan::descend(pa1, pa2, b1.data(), b2.data(), pc, d.data(), m, start, tol, x, &err,
                         &iters, res.data());
    }
    std::vector<double> xv(x, x + 3);
    return py::make_tuple(column(std::move(xv)), err, iters);
}

// A reconstruction read from its files, kept whole so that it can be written back: the model
// and the triangulation problem it poses.
struct model {
    quellan::io::Model m;
    quellan::io::Scene scene;
};

py::tuple refusal(const quellan::io::Status& st) { return py::make_tuple(st.id, st.message); }

template <class T>
py::array copy_of(const T* p, std::size_t n, std::vector<py::ssize_t> shape,
                  std::vector<py::ssize_t> strides) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(p[i]);
    return give(std::move(v), std::move(shape), std::move(strides));
}

// (status, P, obs, model): status None when read, else (identifier, message).
py::tuple read_model(const std::string& path, const std::string& list) {
    auto md = std::make_unique<model>();
    quellan::io::Status st;
    {
        py::gil_scoped_release unlocked;
        st = quellan::io::read_model(path.c_str(), list.c_str(), &md->m);
        if (st.ok) st = quellan::io::make_scene(md->m, &md->scene);
    }
    if (!st.ok) return py::make_tuple(refusal(st), py::none(), py::none(), py::none());
    const auto& sc = md->scene;
    const auto n = static_cast<py::ssize_t>(sc.P.size() / 12);
    const auto K = static_cast<py::ssize_t>(sc.obs.size() / 4);
    // P as (n, 3, 4) in the library's layout; obs with 0-based indices, row-major.
    py::array P = copy_of(sc.P.data(), sc.P.size(), {n, 3, 4}, {12, 1, 3});
    std::vector<double> o(static_cast<std::size_t>(4 * K));
    for (py::ssize_t i = 0; i < K; ++i)
        for (py::ssize_t c = 0; c < 4; ++c)
            o[static_cast<std::size_t>(4 * i + c)] =
                sc.obs[static_cast<std::size_t>(i + c * K)] - (c < 2 ? 1.0 : 0.0);
    py::array obs = give(std::move(o), {K, 4}, {4, 1});
    return py::make_tuple(py::none(), P, obs,
                          py::cast(md.release(), py::return_value_policy::take_ownership));
}

// status None when written, else (identifier, message). X N-by-3 (or None), keep one per track
// element (or None), error one per point (or None).
py::object write_model(const std::string& path, const model& md, py::object X, py::object keep,
                       py::object error, const std::string& list) {
    quellan::io::Edit edit;
    darray x, e;
    py::array_t<unsigned char, py::array::forcecast> k;
    std::vector<double> xcopy;
    if (!X.is_none()) {
        x = X.cast<darray>();
        edit.X = starts(x, &xcopy);
    }
    if (!keep.is_none()) {
        k = keep.cast<py::array_t<unsigned char, py::array::forcecast>>();
        edit.keep = k.data();
    }
    if (!error.is_none()) {
        e = error.cast<darray>();
        edit.error = e.data();
    }
    quellan::io::Status st;
    {
        py::gil_scoped_release unlocked;
        st = quellan::io::write_model(path.c_str(), md.m, edit, list.c_str());
    }
    if (!st.ok) return refusal(st);
    return py::none();
}

py::dict model_fields(const model& md) {
    const auto& m = md.m;
    py::dict d;
    static const char* formats[] = {"colmap-text", "colmap-binary", "bundler"};
    d["format"] = formats[m.format];
    py::list cams;
    for (const auto& c : m.cameras) {
        py::dict cd;
        cd["id"] = c.id;
        cd["model"] = quellan::io::camera_model_name(c.model);
        cd["width"] = c.width;
        cd["height"] = c.height;
        cd["params"] = py::array_t<double>(c.nparams, c.params);
        cams.append(cd);
    }
    d["cameras"] = cams;
    py::list names, ids, camera;
    for (const auto& im : m.images) {
        names.append(std::string(m.names.data() + im.name, static_cast<std::size_t>(im.name_size)));
        ids.append(im.id);
        camera.append(im.camera);
    }
    d["image_names"] = names;
    d["image_ids"] = ids;
    d["image_camera"] = camera;
    const auto N = static_cast<py::ssize_t>(m.points.size());
    std::vector<double> xyz(static_cast<std::size_t>(3 * N)), err(static_cast<std::size_t>(N)),
        pid(static_cast<std::size_t>(N));
    for (py::ssize_t p = 0; p < N; ++p) {
        for (int c = 0; c < 3; ++c) xyz[static_cast<std::size_t>(3 * p + c)] = m.points[p].xyz[c];
        err[static_cast<std::size_t>(p)] = m.points[p].error;
        pid[static_cast<std::size_t>(p)] = static_cast<double>(m.points[p].id);
    }
    d["points"] = give(std::move(xyz), {N, 3}, {3, 1});
    d["errors"] = column(std::move(err));
    d["point_ids"] = column(std::move(pid));
    d["track_elements"] = static_cast<py::ssize_t>(m.tracks.size());
    const auto& sc = md.scene;
    d["obs_track"] = copy_of(sc.obs_track.data(), sc.obs_track.size(),
                             {static_cast<py::ssize_t>(sc.obs_track.size())}, {1});
    d["failed"] = copy_of(sc.failed.data(), sc.failed.size(),
                          {static_cast<py::ssize_t>(sc.failed.size())}, {1});
    return d;
}

}  // namespace

PYBIND11_MODULE(_quellan, m) {
    m.doc() = "The C++ library of quellan (use the package quellan, which checks the inputs).";
    m.def("scene", &scene, py::arg("P"), py::arg("obs"), py::arg("start"), py::arg("options"));
    m.def("descend", &descend);
    m.def("time_scene", &time_scene);
    m.def("cores", &quellan::scene_cores);
    py::class_<model>(m, "model");
    m.def("read_model", &read_model);
    m.def("write_model", &write_model);
    m.def("model_fields", &model_fields);
    m.def("has_optimum", &quellan::scene_has_optimum);
    m.attr("max_threads") = quellan::max_threads;
    m.attr("max_index") = quellan::max_index;
    m.attr("max_views") = quellan::max_views;
}
