"""Small SD texts made in the tests, written plain or as gzip."""
import gzip
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
EXAMPLE = REPO / "examples" / "example.sdf"
BAD_FIXTURES = sorted((REPO / "tests" / "data" / "bad").glob("*.sdf"))

CTAB = ("  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.5000    0.0000    0.0000 O   0  3  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0  0  0  0\n"
        "M  END\n")
BROKEN_CTAB = ("  x  1  0  0  0  0  0  0  0  0999 V2000\n"
               "M  END\n")


def record(name, fields=(), ctab=CTAB, line2="  VyrTest01010112002D\n"):
    """A record: header, connection table, data items (name, value) and "$$$$"."""
    text = f"{name}\n{line2}\n{ctab}"
    for field, value in fields:
        text += f">  <{field}>\n{value}\n\n"
    return text + "$$$$\n"


@pytest.fixture
def write(tmp_path):
    """write(text, gz=False, name=...) -> the path of a new file holding text."""
    def make(text, gz=False, name="t.sdf"):
        path = tmp_path / (name + (".gz" if gz else ""))
        data = text.encode("utf-8", "surrogateescape")
        path.write_bytes(gzip.compress(data) if gz else data)
        return path
    return make
