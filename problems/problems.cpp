#include "problems.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace qtable {

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double from_bits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

std::string hex(double v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, bits(v));
    return buf;
}

namespace {

void put(std::FILE* out, const std::vector<double>& v) {
    for (double x : v) std::fprintf(out, " %s", hex(x).c_str());
}

bool take(std::istringstream& in, double* v) {
    std::string tok;
    if (!(in >> tok) || tok.size() != 16) return false;
    char* end = nullptr;
    const unsigned long long b = std::strtoull(tok.c_str(), &end, 16);
    if (*end != '\0') return false;
    *v = from_bits(static_cast<std::uint64_t>(b));
    return true;
}

bool take(std::istringstream& in, std::vector<double>* v, std::size_t n) {
    v->resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!take(in, &(*v)[i])) return false;
    }
    return true;
}

}  // namespace

void write_problem(std::FILE* out, const problem& p) {
    std::fprintf(out, "%s %d %s %s %s %s", p.name.c_str(), p.m, hex(p.tol).c_str(),
                 hex(p.x0[0]).c_str(), hex(p.x0[1]).c_str(), hex(p.x0[2]).c_str());
    put(out, p.A1);
    put(out, p.A2);
    put(out, p.b1);
    put(out, p.b2);
    put(out, p.C);
    put(out, p.d);
    std::fputc('\n', out);
}

void write_answer(std::FILE* out, const answer& a) {
    std::fprintf(out, "%s %s %s %s %s %s\n", a.name.c_str(), hex(a.x[0]).c_str(),
                 hex(a.x[1]).c_str(), hex(a.x[2]).c_str(), hex(a.err).c_str(),
                 hex(a.iters).c_str());
}

bool read_problems(const char* path, std::vector<problem>* out) {
    std::ifstream f(path);
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(f, line)) {
        ++lineno;
        if (line.empty()) continue;
        std::istringstream in(line);
        problem p;
        const auto n = [&p](int k) {
            return static_cast<std::size_t>(k) * static_cast<std::size_t>(p.m);
        };
        bool ok = static_cast<bool>(in >> p.name >> p.m) && p.m >= 0 && take(in, &p.tol) &&
                  take(in, &p.x0[0]) && take(in, &p.x0[1]) && take(in, &p.x0[2]) &&
                  take(in, &p.A1, n(3)) && take(in, &p.A2, n(3)) && take(in, &p.b1, n(1)) &&
                  take(in, &p.b2, n(1)) && take(in, &p.C, n(3)) && take(in, &p.d, n(1));
        std::string extra;
        if (!ok || (in >> extra)) {
            std::fprintf(stderr, "%s:%d: not a problem line\n", path, lineno);
            return false;
        }
        out->push_back(std::move(p));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Building problems

problem rows::make(const std::string& name, const double x0[3], double tol) const {
    problem p;
    p.name = name;
    p.m = static_cast<int>(b1.size());
    p.tol = tol;
    for (int k = 0; k < 3; ++k) p.x0[k] = x0[k];
    const auto colmajor = [&p](const std::vector<double>& t) {
        std::vector<double> out(t.size());
        for (int i = 0; i < p.m; ++i)
            for (int k = 0; k < 3; ++k) out[i + k * p.m] = t[3 * i + k];
        return out;
    };
    p.A1 = colmajor(a1);
    p.A2 = colmajor(a2);
    p.C = colmajor(c);
    p.b1 = b1;
    p.b2 = b2;
    p.d = d;
    return p;
}

void rows::add(const double A1[3], double B1, const double A2[3], double B2, const double C[3],
               double D) {
    a1.insert(a1.end(), A1, A1 + 3);
    a2.insert(a2.end(), A2, A2 + 3);
    c.insert(c.end(), C, C + 3);
    b1.push_back(B1);
    b2.push_back(B2);
    d.push_back(D);
}

problem from_views(const std::string& name, const std::vector<view>& views, double tol) {
    rows r;
    for (const view& w : views) {
        const double* P = w.P;
        const double a1[3] = {P[0] - w.u * P[8], P[1] - w.u * P[9], P[2] - w.u * P[10]};
        const double a2[3] = {P[4] - w.v * P[8], P[5] - w.v * P[9], P[6] - w.v * P[10]};
        r.add(a1, P[3] - w.u * P[11], a2, P[7] - w.v * P[11], P + 8, P[11]);
    }
    double x0[3] = {0, 0, 0};
    if (!linear_estimate(views, x0)) x0[0] = x0[1] = x0[2] = 0;
    return r.make(name, x0, tol);
}

bool linear_estimate(const std::vector<view>& views, double X[3]) {
    // Normal matrix of the rows u*P3 - P1 and v*P3 - P2, each scaled to unit length.
    double M[4][4] = {};
    for (const view& w : views) {
        for (int rr = 0; rr < 2; ++rr) {
            const double s = rr == 0 ? w.u : w.v;
            double row[4];
            double len = 0;
            for (int k = 0; k < 4; ++k) {
                row[k] = s * w.P[8 + k] - w.P[4 * rr + k];
                len += row[k] * row[k];
            }
            len = std::sqrt(len);
            if (!(len > 0)) continue;
            for (double& v : row) v /= len;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) M[a][b] += row[a] * row[b];
        }
    }
    // Cyclic Jacobi: eigenvectors in V's columns.
    double V[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 60; ++sweep) {
        double off = 0;
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) off += M[a][b] * M[a][b];
        if (off < 1e-300) break;
        for (int p = 0; p < 4; ++p) {
            for (int q = p + 1; q < 4; ++q) {
                if (M[p][q] == 0) continue;
                const double theta = (M[q][q] - M[p][p]) / (2 * M[p][q]);
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double mkp = M[k][p], mkq = M[k][q];
                    M[k][p] = c * mkp - s * mkq;
                    M[k][q] = s * mkp + c * mkq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double mpk = M[p][k], mqk = M[q][k];
                    M[p][k] = c * mpk - s * mqk;
                    M[q][k] = s * mpk + c * mqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = c * vkp - s * vkq;
                    V[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (M[k][k] < M[best][best]) best = k;
    const double h = V[3][best];
    if (!(std::fabs(h) > 0)) return false;
    for (int k = 0; k < 3; ++k) X[k] = V[k][best] / h;
    return std::isfinite(X[0]) && std::isfinite(X[1]) && std::isfinite(X[2]);
}

namespace {

bool read_numbers(const std::string& path, std::vector<std::vector<std::string>>* lines) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::vector<std::string> toks;
        std::string t;
        while (in >> t) toks.push_back(t);
        if (!toks.empty()) lines->push_back(std::move(toks));
    }
    return true;
}

bool read_camera(const std::vector<std::vector<std::string>>& lines, std::size_t first,
                 double P[12]) {
    for (std::size_t r = 0; r < 3; ++r) {
        if (first + r >= lines.size() || lines[first + r].size() < 4) return false;
        for (std::size_t k = 0; k < 4; ++k) P[4 * r + k] = std::atof(lines[first + r][k].c_str());
    }
    return true;
}

}  // namespace

std::vector<problem> load_tracks(const char* data_dir, const char* sequence, int every,
                                 double tol) {
    std::vector<problem> out;
    const std::string dir = data_dir;
    if (every < 1) every = 1;
    if (std::strcmp(sequence, "dinosaur") == 0) {
        std::vector<std::vector<std::string>> cams, tracks;
        if (!read_numbers(dir + "/dinosaur/dino_cameras.txt", &cams) ||
            !read_numbers(dir + "/dinosaur/viff.xy", &tracks))
            return out;
        const std::size_t ncam = cams.size() / 3;
        std::vector<double> P(12 * ncam);
        for (std::size_t c = 0; c < ncam; ++c)
            if (!read_camera(cams, 3 * c, &P[12 * c])) return out;
        for (std::size_t t = 0; t < tracks.size(); t += static_cast<std::size_t>(every)) {
            std::vector<view> views;
            for (std::size_t c = 0; c < ncam && 2 * c + 1 < tracks[t].size(); ++c) {
                const double u = std::atof(tracks[t][2 * c].c_str());
                const double v = std::atof(tracks[t][2 * c + 1].c_str());
                if (u == -1.0 && v == -1.0) continue;
                view w;
                std::memcpy(w.P, &P[12 * c], sizeof w.P);
                w.u = u;
                w.v = v;
                views.push_back(w);
            }
            if (views.size() >= 2)
                out.push_back(from_views("dino" + std::to_string(t), views, tol));
        }
    } else if (std::strcmp(sequence, "house") == 0) {
        std::vector<std::vector<double>> cams;
        std::vector<std::vector<std::vector<std::string>>> corners;
        for (int c = 0;; ++c) {
            char name[64];
            std::snprintf(name, sizeof name, "/house/house.%03d.P", c);
            std::vector<std::vector<std::string>> lines, pts;
            if (!read_numbers(dir + name, &lines)) break;
            std::snprintf(name, sizeof name, "/house/house.%03d.corners", c);
            if (!read_numbers(dir + name, &pts)) break;
            std::vector<double> P(12);
            if (!read_camera(lines, 0, P.data())) return out;
            cams.push_back(P);
            corners.push_back(pts);
        }
        std::vector<std::vector<std::string>> matches;
        if (cams.empty() || !read_numbers(dir + "/house/house.nview-corners", &matches)) return out;
        for (std::size_t t = 0; t < matches.size(); t += static_cast<std::size_t>(every)) {
            std::vector<view> views;
            for (std::size_t c = 0; c < cams.size() && c < matches[t].size(); ++c) {
                const std::string& tok = matches[t][c];
                if (tok == "*" || tok == "-1") continue;
                const long idx = std::atol(tok.c_str());
                if (idx < 0 || static_cast<std::size_t>(idx) >= corners[c].size()) continue;
                view w;
                std::memcpy(w.P, cams[c].data(), sizeof w.P);
                w.u = std::atof(corners[c][static_cast<std::size_t>(idx)][0].c_str());
                w.v = std::atof(corners[c][static_cast<std::size_t>(idx)][1].c_str());
                views.push_back(w);
            }
            if (views.size() >= 2)
                out.push_back(from_views("house" + std::to_string(t), views, tol));
        }
    }
    return out;
}

}  // namespace qtable
