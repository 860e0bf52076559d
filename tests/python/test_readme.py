"""The README's Python example runs as written."""
import os
import re

import pytest

README = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")


def test_readme_example_runs(capsys):
    text = open(README).read()
    blocks = re.findall(r"<!-- run as written by tests/python/test_readme.py -->\n```python\n"
                        r"(.*?)```", text, re.S)
    assert len(blocks) == 1
    exec(compile(blocks[0], "README.md", "exec"), {})
    assert "fewviews" in capsys.readouterr().out
