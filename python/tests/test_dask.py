"""vyrsdfile.dask on a LocalCluster of two worker processes: every collection read with
read_sdf equals read_frame of each of its files, concatenated in order."""

import gzip
import os

import dask
import distributed
import numpy as np
import pandas as pd
import pytest

import vyrsdfile
import vyrsdfile.dask as vdd
from conftest import BROKEN_CTAB
from conftest import record as sd_record

DELIMITER = "$$$$"


def record(i, extra=()):
    """A record with an integer of every record, a real, a text, an integer missing in every
    third record and an identifier with leading zeros."""
    items = [("id", str(i)), ("weight", f"{10 + i * 0.25:.2f}"), ("label", f"molecule {i}")]
    if i % 3:
        items.append(("rings", str(i % 4)))
    items.append(("code", f"{i:04d}"))
    return sd_record(f"mol-{i}", items + list(extra))


def write_text(path, text, crlf=False):
    data = text.replace("\n", "\r\n") if crlf else text
    path.write_bytes(data.encode())
    return str(path)


def records_text(first, count, extra=()):
    return "".join(record(i, extra) for i in range(first, first + count))


@pytest.fixture(scope="module")
def client():
    # Every HTTP server of the cluster on this machine alone (they listen on all interfaces
    # otherwise, whatever host says).
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0") as cluster:
        with distributed.Client(cluster) as running:
            yield running


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Three plain files (the second with CR LF and a field of its own) and a gzip file."""
    root = tmp_path_factory.mktemp("collection")
    paths = [
        write_text(root / "a.sdf", records_text(0, 12)),
        write_text(root / "b.sdf", records_text(12, 9, [("only_b", "x")]), crlf=True),
        write_text(root / "c.sdf", records_text(21, 15) + "text after the last delimiter\n"),
    ]
    gz = root / "d.sdf.gz"
    gz.write_bytes(gzip.compress(records_text(36, 7).encode()))
    return paths + [str(gz)]


def expected_frame(paths, ddf, **options):
    """read_frame of each file with the collection's columns and types, concatenated."""
    meta = ddf._meta
    fields = [c for c in meta.columns if c not in ("name", "error", "molblock", "path")]
    types = {c: (None if meta[c].dtype == object else str(meta[c].dtype)) for c in fields}
    frames = []
    for path in paths:
        frame = vyrsdfile.read_frame(path, fields=fields, dtype=types, **options)
        if "path" in meta.columns:
            frame["path"] = path
        frames.append(frame)
    return pd.concat(frames, ignore_index=True)


def assert_same_rows(ddf, expected):
    got = ddf.compute()
    assert list(got.columns) == list(ddf._meta.columns)
    assert (got.dtypes == ddf._meta.dtypes).all()
    got = got.reset_index(drop=True)
    if "path" in got.columns:
        got["path"] = got["path"].astype(object)
    pd.testing.assert_frame_equal(got, expected)


@pytest.mark.parametrize("blocksize", [None, 97, 1000, "64MB"])
def test_equals_read_frame_of_each_file(client, files, blocksize):
    ddf = vdd.read_sdf(files, blocksize=blocksize)
    assert list(ddf.columns) == ["name", "error", "id", "weight", "label", "code", "rings",
                                 "only_b"]
    assert dict(ddf.dtypes.astype(str)) == {
        "name": "object", "error": "object", "id": "int64", "weight": "float64",
        "label": "object", "rings": "Int64", "code": "object", "only_b": "object"}
    assert_same_rows(ddf, expected_frame(files, ddf))
    if blocksize == 97:
        # Each plain file is cut; the gzip file is one partition.
        assert ddf.npartitions > 3 * 10
    assert len(ddf) == 43


@pytest.mark.parametrize("dtype", [None, {"id": "float64", "label": str}])
def test_dtype_text_and_dict(client, files, dtype):
    ddf = vdd.read_sdf(files, blocksize=500, dtype=dtype, molblock_column="molblock",
                       include_path_column=True)
    assert ddf.columns[-1] == "path"
    if dtype is None:
        assert (ddf.dtypes.drop("path") == object).all()
    else:
        assert ddf.dtypes["id"] == np.float64 and ddf.dtypes["rings"] == "Int64"
    assert_same_rows(ddf, expected_frame(files, ddf, molblock_column="molblock"))
    categories = ddf.compute()["path"].cat.categories
    assert list(categories) == files


@pytest.mark.parametrize("crlf", [False, True], ids=["lf", "cr_lf"])
def test_boundary_on_every_byte_around_a_delimiter(client, tmp_path, crlf):
    path = write_text(tmp_path / "small.sdf", records_text(0, 4), crlf)
    with open(path, "rb") as f:
        text = f.read()
    first = text.index(DELIMITER.encode())
    line_end = text.index(b"\n", first) + 1
    # The first boundary falls on every byte from two before the delimiter line to two after
    # it, and the later ones on the bytes of the other records.
    for blocksize in range(first - 2, line_end + 3):
        ddf = vdd.read_sdf(path, blocksize=blocksize, index=True)
        assert_same_rows(ddf, expected_frame([path], ddf))
        assert ddf.compute().index.tolist() == [0, 1, 2, 3], blocksize


@pytest.mark.parametrize("scheduler", ["threads", "sync"])
def test_without_a_cluster(files, scheduler):
    with dask.config.set(scheduler=scheduler):
        ddf = vdd.read_sdf(files, blocksize=300, index=True)
        assert_same_rows(ddf, expected_frame(files, ddf))


def test_index_numbers_the_records_of_the_collection(client, files):
    ddf = vdd.read_sdf(files, blocksize=700, index=True)
    assert ddf.known_divisions
    frame = ddf.compute()
    assert frame.index.tolist() == list(range(43))
    assert ddf.divisions[0] == 0 and ddf.divisions[-1] == 42
    assert ddf.loc[20].compute()["id"].tolist() == [20]
    assert ddf.loc[36].compute()["id"].tolist() == [36]  # the first record of the gzip file
    assert_same_rows(ddf, expected_frame(files, ddf))


def test_many_small_files(client, tmp_path):
    paths = [write_text(tmp_path / f"part-{k:02d}.sdf", records_text(k * 3, k % 4))
             for k in range(40)]
    ddf = vdd.read_sdf(str(tmp_path / "part-*.sdf"), include_path_column="file")
    assert ddf.npartitions == 40
    frame = ddf.compute()
    assert frame["id"].tolist() == [k * 3 + j for k in range(40) for j in range(k % 4)]
    assert frame["file"].astype(object).tolist() == [p for k, p in enumerate(paths)
                                                     for _ in range(k % 4)]


def test_relative_paths_name_the_client_s_files(client, tmp_path, monkeypatch):
    write_text(tmp_path / "here.sdf", records_text(0, 5))
    monkeypatch.chdir(tmp_path)  # the workers started elsewhere
    for urlpath in ("here.sdf", "h*.sdf", ["here.sdf"]):
        frame = vdd.read_sdf(urlpath, blocksize=300, include_path_column=True).compute()
        assert frame["id"].tolist() == list(range(5))
        assert set(frame["path"]) == {str(tmp_path / "here.sdf")}


def test_file_without_delimiters_is_one_partition(client, tmp_path):
    lone = sd_record("alone", [("id", "7")])[: -len(DELIMITER + "\n")]
    path = write_text(tmp_path / "lone.mol", lone)
    other = write_text(tmp_path / "other.sdf", records_text(0, 3))
    ddf = vdd.read_sdf([path, other], blocksize=20)
    whole = vyrsdfile.read_frame(path)
    assert len(whole) == 1
    frame = ddf.compute()
    assert frame["name"].tolist() == ["alone", "mol-0", "mol-1", "mol-2"]
    assert frame["id"].tolist() == [7, 0, 1, 2]
    assert_same_rows(ddf, expected_frame([path, other], ddf))


@pytest.mark.parametrize("field, item, replacement, value, message", [
    ("id", ">  <id>\n4\n", ">  <id>\nfour\n", "four", "'id'"),
    ("id", ">  <id>\n4\n", ">  <id>\n4.5\n", "4.5", "'id'"),
    ("weight", ">  <weight>\n11.00\n", ">  <weight>\nheavy\n", "heavy", "'weight'"),
    # Missing where the sample had every value: the message tells the type that allows it.
    ("id", ">  <id>\n4\n\n", "", None, "'id'.*Int64"),
], ids=["text_in_integers", "real_in_integers", "text_in_reals", "missing_integer"])
def test_coercion_error_names_field_and_file(client, tmp_path, field, item, replacement, value,
                                             message):
    first = write_text(tmp_path / "first.sdf", records_text(0, 3))
    later = records_text(3, 2)
    assert item in later
    second = write_text(tmp_path / "second.sdf", later.replace(item, replacement))
    ddf = vdd.read_sdf([first, second])
    assert ddf.dtypes["id"] == np.int64 and ddf.dtypes["weight"] == np.float64
    with pytest.raises(ValueError, match=r"second\.sdf.*" + message):
        ddf.compute()
    # Read as text, the value is there as it stands.
    texts = vdd.read_sdf([first, second], dtype={field: None}).compute()[field].tolist()
    assert texts[3:] == [vyrsdfile.read_frame(second, dtype=None)[field][0], value]
    if value is None:
        ints = vdd.read_sdf([first, second], dtype={field: "Int64"}).compute()[field]
        assert ints.isna().tolist() == [False] * 4 + [True]


def test_to_sdf_round_trip(client, files, tmp_path):
    # A record whose connection table does not read keeps its row and comes back alike; the
    # error column is no data item.
    broken = write_text(tmp_path / "broken.sdf", sd_record("broken", [("id", "x")], BROKEN_CTAB))
    ddf = vdd.read_sdf(files + [broken], blocksize=900, molblock_column="molblock", dtype=None)
    assert ddf["error"].compute().notna().tolist() == [False] * 43 + [True]
    out = tmp_path / "out"  # made by to_sdf
    written = vdd.to_sdf(ddf, str(out / "part-*.sdf"))
    width = len(str(ddf.npartitions - 1))
    assert ddf.npartitions >= 10 and width == 2
    assert written == [str(out / f"part-{k:02d}.sdf") for k in range(ddf.npartitions)]
    assert sorted(os.listdir(out)) == [os.path.basename(p) for p in written]
    again = vdd.read_sdf(str(out / "part-*.sdf"), molblock_column="molblock", dtype=None)
    pd.testing.assert_frame_equal(again.compute().reset_index(drop=True),
                                  ddf.compute().reset_index(drop=True))
    # A value that would not read back: refused, naming the file, and no file is left.
    bad = ddf.assign(label=ddf["label"].where(ddf["id"] != "40", "$ not a value"))
    with pytest.raises(ValueError, match=r"again-\d+\.sdf.*label"):
        vdd.to_sdf(bad, str(out / "again-*.sdf"))
    holds_40 = [(part["id"] == "40").any() for part in dask.compute(*ddf.to_delayed())]
    assert not (out / f"again-{holds_40.index(True):02d}.sdf").exists()
    assert not [p for p in os.listdir(out) if p.endswith(".partial")]


def test_paths_and_parameters(client, files, tmp_path):
    with pytest.raises(FileNotFoundError):
        vdd.read_sdf(str(tmp_path / "none-*.sdf"))
    with pytest.raises(FileNotFoundError):
        vdd.read_sdf(str(tmp_path / "absent.sdf"))
    with pytest.raises(IsADirectoryError):
        vdd.read_sdf(str(tmp_path))
    with pytest.raises(ValueError, match="include_path_column"):
        vdd.read_sdf(files, include_path_column="label")
    for blocksize in (0, "2GiB"):
        with pytest.raises(ValueError, match="blocksize"):
            vdd.read_sdf(files, blocksize=blocksize)
    with pytest.raises(ValueError, match="\\*"):
        vdd.to_sdf(vdd.read_sdf(files), str(tmp_path / "out.sdf"))
    ddf = vdd.read_sdf(files, fields=["label", "id"], name_column=None)
    assert list(ddf.columns) == ["error", "label", "id"]
    assert ddf.compute()["id"].tolist() == list(range(43))
    # A field named like the error column, and a file given twice.
    clash = write_text(tmp_path / "clash.sdf", records_text(0, 2, [("error", "none")]))
    with pytest.raises(ValueError, match="error_column"):
        vdd.read_sdf([clash, files[0]])
    ddf = vdd.read_sdf([clash, files[0], clash], error_column="messages",
                       include_path_column=True)
    frame = ddf.compute()
    assert frame["error"].tolist() == ["none"] * 2 + [None] * 12 + ["none"] * 2
    assert frame["messages"].isna().all()
    assert list(frame["path"].cat.categories) == [clash, files[0]]
    assert frame["path"].astype(object).tolist() == [clash] * 2 + [files[0]] * 12 + [clash] * 2


def test_first_pass_tasks_hold_about_a_block():
    # A file's last piece, when shorter than half a block, is surveyed in the task of the
    # piece before it; whole files and other files' pieces keep tasks of their own.
    pieces = [("a", 0, 100), ("a", 100, 200), ("a", 200, 249), ("b", 0, 100), ("b", 100, 150),
              ("c", 0, None), ("d", 0, 40)]
    assert vdd._survey_tasks(pieces, 100) == [
        [("a", 0, 100)], [("a", 100, 200), ("a", 200, 249)], [("b", 0, 100)],
        [("b", 100, 150)], [("c", 0, None)], [("d", 0, 40)]]
    assert vdd._survey_tasks([("c", 0, None)], None) == [[("c", 0, None)]]
