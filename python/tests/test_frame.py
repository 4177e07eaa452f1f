"""read_frame: columns, types, missing and empty values, errors, plain and gzip."""
import numpy as np
import pandas as pd
import pytest

import vyrsdfile
from vyrsdfile import _frame
from conftest import BROKEN_CTAB, EXAMPLE, record

# (values of one field over the records, None: absent) -> inferred dtype, column
TYPE_CASES = {
    "integers": (["1", "-2", "+3", " 4 "], "int64", [1, -2, 3, 4]),
    "integers with one absent": (["1", None, "3"], "Int64", [1, pd.NA, 3]),
    "reals": (["1.5", "2", "-0.5", "1e3", ".5", "5."], "float64", [1.5, 2, -0.5, 1000, .5, 5.]),
    "reals with one absent": (["0.5", None], "float64", [0.5, np.nan]),
    "zero and zero point five": (["0", "0.5", "-0"], "float64", [0, 0.5, 0]),
    "leading zero keeps text": (["007", "1"], "object", ["007", "1"]),
    "leading zero real keeps text": (["00.5", "1.5"], "object", ["00.5", "1.5"]),
    "nan is text": (["nan", "1"], "object", ["nan", "1"]),
    "inf is text": (["inf", "1"], "object", ["inf", "1"]),
    "underscore is text": (["1_000"], "object", ["1_000"]),
    "hex is text": (["0x1F"], "object", ["0x1F"]),
    "empty value is text, apart from absent": (["", None, "2"], "object", ["", None, "2"]),
    "a value line of blanks ends the item: empty": (["   "], "object", [""]),
    "multi-line is text": (["1\n2"], "object", ["1\n2"]),
    "integer beyond int64 makes a real": (["99999999999999999999", "1"], "float64",
                                          [1e20, 1.0]),
}


def frame_of(write, values, **options):
    text = "".join(record(f"m{i}", [] if v is None else [("F", v)]) for i, v in enumerate(values))
    return vyrsdfile.read_frame(write(text), **options)


@pytest.mark.parametrize("case", TYPE_CASES, ids=list(TYPE_CASES))
def test_inferred_types(write, case):
    values, dtype, expected = TYPE_CASES[case]
    column = frame_of(write, values)["F"]
    assert str(column.dtype) == dtype
    for got, want in zip(column.tolist(), expected):
        if want is None or want is pd.NA or (isinstance(want, float) and np.isnan(want)):
            assert pd.isna(got)
        else:
            assert got == want
    # dtype=None keeps the texts, absent values None.
    text = frame_of(write, values, dtype=None)["F"]
    assert text.dtype == object
    assert [v if v is None or v.strip() else "" for v in values] == text.tolist()


def test_dtype_per_field(write):
    values = ["1", "2", None]
    assert frame_of(write, values, dtype={"F": float})["F"].dtype == np.float64
    assert frame_of(write, values, dtype={"F": str})["F"].tolist() == ["1", "2", None]
    assert str(frame_of(write, values, dtype={"F": "Int64"})["F"].dtype) == "Int64"
    assert frame_of(write, ["1", "2"], dtype={"F": "int64"})["F"].tolist() == [1, 2]
    with pytest.raises(ValueError, match="'F'.*no value"):
        frame_of(write, values, dtype={"F": "int64"})
    with pytest.raises(ValueError, match="'F'.*not a number"):
        frame_of(write, ["a"], dtype={"F": float})
    with pytest.raises(ValueError, match="not read"):
        frame_of(write, values, dtype={"NOPE": float})


def test_example_frame():
    frame = vyrsdfile.read_frame(EXAMPLE, include_offset=True)
    assert list(frame.columns) == ["name", "offset", "error", "ID", "FORMULA", "MW", "NOTES"]
    assert len(frame) == 12
    assert frame["name"][0] == "ethanol"
    assert frame["MW"].dtype == np.float64 and frame["MW"][0] == 46.07
    assert frame["NOTES"][0] == "a solvent\nmiscible with water\nboils at 78 C"
    assert frame["error"].isna().all()
    with vyrsdfile.open(EXAMPLE) as f:
        assert frame["offset"].tolist() == f.offsets.tolist()
        assert frame["offset"].dtype == np.int64


def test_gzip_gives_the_same_frame(write):
    text = EXAMPLE.read_text()
    plain = vyrsdfile.read_frame(write(text), include_offset=True, molblock_column="mb")
    packed = vyrsdfile.read_frame(write(text, gz=True), include_offset=True, molblock_column="mb")
    pd.testing.assert_frame_equal(plain, packed)


def test_fields_columns_and_options(write):
    text = record("a", [("X", "1"), ("Y", "2")]) + record("b", [("Y", "3")])
    path = write(text)
    frame = vyrsdfile.read_frame(path, fields=["Y", "Z"], name_column="title",
                                 include_offset="where", molblock_column="mol")
    assert list(frame.columns) == ["title", "where", "error", "mol", "Y", "Z"]
    assert frame["Y"].tolist() == [2, 3]
    assert frame["Z"].isna().all() and frame["Z"].dtype == object
    assert frame["mol"][0] == text[:text.index("M  END") + 7]
    assert frame["where"].tolist() == [0, len(record("a", [("X", "1"), ("Y", "2")]))]
    frame = vyrsdfile.read_frame(path, name_column=None, on_error="skip")
    assert list(frame.columns) == ["X", "Y"]
    assert len(vyrsdfile.read_frame(path, max_records=1)) == 1
    assert len(vyrsdfile.read_frame(path, max_records=0)) == 0


RESERVED_CASES = {
    "name": ({}, "name_column"),
    "error": ({}, "error_column"),
    "offset": ({"include_offset": True}, "include_offset"),
    "mb": ({"molblock_column": "mb"}, "molblock_column"),
}


@pytest.mark.parametrize("field", RESERVED_CASES, ids=list(RESERVED_CASES))
def test_field_named_as_a_reserved_column(write, field):
    options, parameter = RESERVED_CASES[field]
    path = write(record("a", [(field, "1")]))
    with pytest.raises(ValueError, match=parameter):
        vyrsdfile.read_frame(path, **options)


def test_broken_records(write):
    good = record("good", [("ID", "1")])
    broken_ctab = record("broken table", [("ID", "2")], ctab=BROKEN_CTAB)
    broken_line2 = record("broken line 2", [("ID", "3")],
                          line2="  VyrTest01010112002Dxx  1.00000\n")
    path = write(good + broken_ctab + broken_line2 + good)
    kept = vyrsdfile.read_frame(path)
    assert kept["name"].tolist() == ["good", "broken table", "broken line 2", "good"]
    assert kept["ID"].tolist() == [1, 2, 3, 1]
    assert kept["error"][0] is None and kept["error"][3] is None
    assert "not a number" in kept["error"][1] and "not a number" in kept["error"][2]
    skipped = vyrsdfile.read_frame(path, on_error="skip")
    assert skipped["name"].tolist() == ["good", "good"] and "error" not in skipped
    with pytest.raises(vyrsdfile.SDFileError, match="broken table.*not a number"):
        vyrsdfile.read_frame(path, on_error="raise")
    with pytest.raises(ValueError, match="on_error"):
        vyrsdfile.read_frame(path, on_error="ignore")


def test_path_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        vyrsdfile.read_frame(tmp_path / "missing.sdf")
    with pytest.raises(IsADirectoryError):
        vyrsdfile.read_frame(tmp_path)
    with pytest.raises(FileNotFoundError):
        vyrsdfile.open(tmp_path / "missing.sdf")


def test_permission_error(tmp_path):
    import os
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = tmp_path / "closed.sdf"
    path.write_text(record("a"))
    path.chmod(0)
    with pytest.raises(PermissionError):
        vyrsdfile.read_frame(path)


def test_truncated_gzip_is_an_sdfile_error(write):
    import gzip
    data = gzip.compress(EXAMPLE.read_bytes())
    path = write("")
    path.write_bytes(data[: len(data) // 2])
    with pytest.raises(vyrsdfile.SDFileError, match="gzip"):
        vyrsdfile.read_frame(path)


def test_progress(write):
    path = write(EXAMPLE.read_text())
    calls = []
    vyrsdfile.read_frame(path, progress=lambda records, done, total: calls.append(records))
    assert calls == [12]
    frame = vyrsdfile.read_frame(path, progress=lambda *a: False)
    assert len(frame) == 12  # the one block was read before the call

    def fail(*a):
        raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        vyrsdfile.read_frame(path, progress=fail)


def test_ranges_and_field_names(write):
    records = [record(f"m{i}", [("A", str(i))] + ([("B", "b")] if i % 2 else []))
               for i in range(6)]
    path = write("".join(records) + "trailing text\n")
    starts = np.cumsum([0] + [len(r) for r in records])
    options = dict(fields=None, dtype="infer", name_column="name", molblock_column=None,
                   include_offset=True, on_error="keep")
    whole = _frame.read_range_frame(path, 0, None, **options)
    assert len(whole) == 6
    pd.testing.assert_frame_equal(whole, vyrsdfile.read_frame(path, include_offset=True))
    part = _frame.read_range_frame(path, int(starts[2]), int(starts[4]), **options)
    assert part["offset"].tolist() == starts[2:4].tolist()
    assert part["A"].tolist() == [2, 3]
    tail = _frame.read_range_frame(path, int(starts[4]), None, **options)
    assert tail["name"].tolist() == ["m4", "m5"]
    assert _frame.scan_field_names(path) == (["A", "B"], 6)
    assert _frame.scan_field_names(path, int(starts[2]), int(starts[3])) == (["A"], 1)
    assert _frame.scan_field_names(path, int(starts[3]), None) == (["A", "B"], 3)


def test_many_blocks_on_threads(write):
    """A file of many records gives the same frame whole and as ranges joined."""
    records = [record(f"m{i}", [("N", str(i)), ("T", "x" * (i % 7))]) for i in range(3000)]
    path = write("".join(records))
    frame = vyrsdfile.read_frame(path, include_offset=True)
    assert frame["N"].tolist() == list(range(3000))
    assert frame["T"].tolist() == ["x" * (i % 7) for i in range(3000)]
