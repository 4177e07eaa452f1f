"""write_sdf: frames written back read the same; what would not is refused."""
import numpy as np
import pandas as pd
import pytest

import vyrsdfile
from conftest import EXAMPLE, record


def test_round_trip(tmp_path):
    frame = vyrsdfile.read_frame(EXAMPLE, dtype=None, molblock_column="molblock",
                                 on_error="skip")
    out = tmp_path / "out.sdf"
    vyrsdfile.write_sdf(out, frame)
    again = vyrsdfile.read_frame(out, dtype=None, molblock_column="molblock", on_error="skip")
    pd.testing.assert_frame_equal(frame, again)
    # The molblocks stand as they were; missing values are left out.
    text = out.read_text()
    assert text.count("$$$$\n") == 12
    assert text.count("<NOTES>") == frame["NOTES"].notna().sum()


def test_numbers_and_fields(tmp_path):
    frame = pd.DataFrame({"molblock": [record("a")[:-5], record("b")[:-5]],
                          "name": ["a", "b"], "N": [1, 2], "R": [0.5, np.nan],
                          "T": ["x", None], "E": ["", "y"]})
    out = tmp_path / "n.sdf"
    vyrsdfile.write_sdf(out, frame)
    back = vyrsdfile.read_frame(out)
    assert back["N"].tolist() == [1, 2]
    assert back["R"][0] == 0.5 and np.isnan(back["R"][1])
    assert back["T"].tolist() == ["x", None]
    assert back["E"].tolist() == ["", "y"]
    vyrsdfile.write_sdf(out, frame, fields=["T"])
    assert vyrsdfile.read_frame(out).columns.tolist() == ["name", "error", "T"]


REFUSED_VALUES = {
    "empty line inside": "a\n\nb",
    "blank line": "a\n   ",
    "dollar line": "$$$$",
    "dollar on a later line": "a\n$x",
    "field header line": "> <X>",
    "line over 256 bytes": "x" * 257,
    "carriage return": "a\r",
    "only blanks": "  ",
}
REFUSED_NAMES = {"lt": "a<b", "gt": "a>b", "comma": "a,b", "line break": "a\nb",
                 "over 80 bytes": "n" * 81}


@pytest.mark.parametrize("case", REFUSED_VALUES, ids=list(REFUSED_VALUES))
def test_refused_values(tmp_path, case):
    frame = pd.DataFrame({"molblock": [record("a")[:-5]] * 2, "V": ["ok", REFUSED_VALUES[case]]},
                         index=["r0", "r1"])
    out = tmp_path / "v.sdf"
    with pytest.raises(ValueError, match="row 'r1', field 'V'"):
        vyrsdfile.write_sdf(out, frame)
    assert not out.exists()


@pytest.mark.parametrize("case", REFUSED_NAMES, ids=list(REFUSED_NAMES))
def test_refused_field_names(tmp_path, case):
    frame = pd.DataFrame({"molblock": [record("a")[:-5]], REFUSED_NAMES[case]: ["v"]})
    with pytest.raises(ValueError, match="field"):
        vyrsdfile.write_sdf(tmp_path / "f.sdf", frame)


def test_longest_accepted(tmp_path):
    name, value = "n" * 80, "v" * 256
    frame = pd.DataFrame({"molblock": [record("a")[:-5]], name: [value]})
    out = tmp_path / "l.sdf"
    vyrsdfile.write_sdf(out, frame)
    assert vyrsdfile.read_frame(out, dtype=None)[name].tolist() == [value]
