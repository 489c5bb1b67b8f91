"""docs/embedding.md shows only code that the tests build or run: every code block marked
`<!-- from PATH -->` is an excerpt of that file, line for line, and every example file the page
links exists."""

import os
import re
import textwrap
from pathlib import Path

import pytest

SOURCE = Path(os.environ["QX_SOURCE_DIR"])
PAGE = SOURCE / "docs" / "embedding.md"
BLOCK = re.compile(r"<!-- from (\S+) -->\n```\w*\n(.*?)```", re.S)


def excerpts():
    return BLOCK.findall(PAGE.read_text())


def is_excerpt(block, text):
    """Whether the block's lines appear in text as consecutive lines, with the same indentation
    relative to each other."""
    want = textwrap.dedent(block).rstrip("\n").split("\n")
    lines = text.split("\n")
    return any(textwrap.dedent("\n".join(lines[i:i + len(want)])).split("\n") == want
               for i in range(len(lines) - len(want) + 1))


def test_the_page_has_excerpts_of_each_kind():
    files = {path for path, _ in excerpts()}
    assert {"tests/install/consumer/consumer.cpp", "tests/install/consumer/render.cpp",
            "tests/install/consumer/CMakeLists.txt", "examples/embedding/eval_points.py",
            "examples/embedding/render_map.py", "examples/embedding/dask_zarr.py"} <= files


@pytest.mark.parametrize("path, block", excerpts())
def test_each_block_is_an_excerpt_of_its_file(path, block):
    assert is_excerpt(block, (SOURCE / path).read_text()), f"not in {path}:\n{block}"


def test_the_excerpt_check_refuses_changed_lines():
    text = "a\n  b\n  c\nd\n"
    assert is_excerpt("  b\n  c\n", text) and is_excerpt("b\nc\n", text)
    assert not is_excerpt("b\nd\n", text) and not is_excerpt("  b\nc\n", text)


def test_linked_files_exist():
    for link in re.findall(r"\]\(\.\./([^)#]+)\)", PAGE.read_text()):
        assert (SOURCE / link).exists(), link
