"""What the Python package's tests are given by the build tree (tests/python/CMakeLists.txt);
each test that needs a missing one is skipped, so pytest also runs by hand from a clone:
  QUELLAN_SCENE_DUMP  the C++ library's scene, as a program (scene_dump)
  QUELLAN_TABLE       a folder with the table of problems and the library's answers
  QUELLAN_OCTAVE      the Octave toolbox folder (quellan_triangulate over quellan_scene.mex)
  QUELLAN_DATA        the real sequences (dinosaur/, house/)
"""
import os

import pytest


def _given(name):
    v = os.environ.get(name, "")
    if not v:
        pytest.skip(f"{name} is not set")
    return v


@pytest.fixture
def scene_dump():
    return _given("QUELLAN_SCENE_DUMP")


@pytest.fixture
def table():
    return _given("QUELLAN_TABLE")


@pytest.fixture
def octave():
    return _given("QUELLAN_OCTAVE")


@pytest.fixture
def data():
    return _given("QUELLAN_DATA")
