"""The Python examples of the README and of docs/python.md run as written."""
import os
import re

import pytest

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


def examples(page):
    """The ```python blocks of a page that an HTML comment names this test as running."""
    text = open(os.path.join(ROOT, page)).read()
    return re.findall(r"<!-- run as written by tests/python/test_readme.py -->\n```python\n"
                      r"(.*?)```", text, re.S)


def test_readme_example_runs(capsys):
    blocks = examples("README.md")
    assert len(blocks) == 1
    exec(compile(blocks[0], "README.md", "exec"), {})
    out = capsys.readouterr().out
    assert "'certified' 'certified'" in out and "fewviews" in out


def test_docs_python_example_runs(capsys):
    blocks = examples(os.path.join("docs", "python.md"))
    assert len(blocks) == 1
    exec(compile(blocks[0], "docs/python.md", "exec"), {})
    out = capsys.readouterr().out
    assert "[ True  True  True False]" in out
    assert "maximum" in out and "quellan:obsView" in out
