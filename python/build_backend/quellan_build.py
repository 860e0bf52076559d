"""The build of the Python package quellan (PEP 517), with nothing from a package index.

`pip install --no-build-isolation .` calls build_wheel: the project's CMake builds the
extension alone (QUELLAN_PYTHON_ONLY) for the interpreter that runs pip, in a temporary folder,
and the wheel is written from python/quellan and that module. Nothing is written into the
source tree. The wheel's bytes depend only on the sources and the module: fixed timestamps,
sorted names.
"""

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tomllib
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EPOCH = (1980, 1, 1, 0, 0, 0)


def _project():
    with open(os.path.join(TOP, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]


def _tag():
    v = f"cp{sys.version_info.major}{sys.version_info.minor}"
    plat = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{v}-{v}-{plat}"


def _metadata(p):
    lines = ["Metadata-Version: 2.1", f"Name: {p['name']}", f"Version: {p['version']}",
             f"Summary: {p['description']}", f"License: {p['license']['text']}",
             f"Requires-Python: {p['requires-python']}"]
    lines += [f"Requires-Dist: {d}" for d in p.get("dependencies", [])]
    for extra, deps in p.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f"Requires-Dist: {d}; extra == \"{extra}\"" for d in deps]
    return "\n".join(lines) + "\n"


def _build_module(tmp):
    build = os.path.join(tmp, "cmake")
    out = os.path.join(tmp, "module")
    jobs = os.environ.get("QUELLAN_JOBS") or str(min(os.cpu_count() or 2, 8))
    subprocess.run(["cmake", "-S", TOP, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUELLAN_PYTHON_ONLY=ON", f"-DQUELLAN_PYTHON={sys.executable}",
                    f"-DQUELLAN_PYTHON_OUT={out}"], check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", build, "--target", "_quellan", "-j", jobs], check=True,
                   stdout=sys.stderr)
    mods = [f for f in os.listdir(out) if f.startswith("_quellan") and f.endswith(".so")]
    if len(mods) != 1:
        raise RuntimeError(f"the build made no single extension module in {out}: {mods}")
    return os.path.join(out, mods[0])


def _add(zf, record, name, data):
    info = zipfile.ZipInfo(name, EPOCH)
    info.external_attr = 0o644 << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    zf.writestr(info, data)
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    record.append(f"{name},sha256={digest},{len(data)}")


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    p = _project()
    tmp = tempfile.mkdtemp(prefix="quellan-wheel-")
    try:
        module = _build_module(tmp)
        dist = f"{p['name']}-{p['version']}.dist-info"
        name = f"{p['name']}-{p['version']}-{_tag()}.whl"
        files = {}
        src = os.path.join(TOP, "python", "quellan")
        for f in sorted(os.listdir(src)):
            if f.endswith(".py"):
                with open(os.path.join(src, f), "rb") as h:
                    files[f"quellan/{f}"] = h.read()
        with open(module, "rb") as h:
            files[f"quellan/{os.path.basename(module)}"] = h.read()
        files[f"{dist}/METADATA"] = _metadata(p).encode()
        files[f"{dist}/WHEEL"] = ("Wheel-Version: 1.0\nGenerator: quellan_build\n"
                                  f"Root-Is-Purelib: false\nTag: {_tag()}\n").encode()
        scripts = p.get("scripts", {})
        if scripts:
            files[f"{dist}/entry_points.txt"] = ("[console_scripts]\n" + "".join(
                f"{k} = {v}\n" for k, v in sorted(scripts.items()))).encode()
        with open(os.path.join(TOP, "LICENSE"), "rb") as h:
            files[f"{dist}/LICENSE"] = h.read()
        record = []
        path = os.path.join(wheel_directory, name)
        with zipfile.ZipFile(path, "w") as zf:
            for k in sorted(files):
                _add(zf, record, k, files[k])
            record.append(f"{dist}/RECORD,,")
            info = zipfile.ZipInfo(f"{dist}/RECORD", EPOCH)
            info.external_attr = 0o644 << 16
            zf.writestr(info, "\n".join(record) + "\n")
        return name
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
