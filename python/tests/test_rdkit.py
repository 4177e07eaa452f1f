"""read_frame beside RDKit's PandasTools.LoadSDF on the repository's SD files.

The expected differences, each accounted for below:
- RDKit drops the records it rejects (a bad connection table, a V3000 record, an atom
  number out of range, ...); read_frame keeps every record that the library counts, so
  RDKit's rows are a subsequence of read_frame's.
- The library keeps 80 bytes of a name line and of a field name and 256 bytes of a data
  line; RDKit keeps them whole.
- A field name is taken from the first 256 columns of its header line by the library.
- RDKit strips the blanks at the end of a name line; the library keeps them.
- A value holds no NUL byte in the library (a C string ends there); RDKit keeps the bytes
  after it.
- The library does not take a last line without its line end, at the end of the file;
  RDKit does (truncated-in-value.sdf).
"""
import pytest

import vyrsdfile
from conftest import BAD_FIXTURES, EXAMPLE

PandasTools = pytest.importorskip("rdkit.Chem.PandasTools")
RDLogger = pytest.importorskip("rdkit.RDLogger")

NAME_KEPT = 80
FIELD_NAME_KEPT = 80
VALUE_LINE_KEPT = 256
RDKIT_NAME = "__rdkit_name"


def as_the_library_keeps(name, fields, ends_unended):
    """RDKit's name and fields, cut where the library cuts them."""
    kept = {}
    for field, value in fields.items():
        value = str(value).split("\0")[0]
        lines = value.split("\n")
        if ends_unended and field == list(fields)[-1]:
            lines.pop()
        value = "\n".join(line[:VALUE_LINE_KEPT] for line in lines)
        kept[field[:FIELD_NAME_KEPT]] = value
    return name.encode()[:NAME_KEPT].decode("utf-8", "ignore").rstrip(), kept


def rdkit_rows(path):
    RDLogger.DisableLog("rdApp.*")
    frame = PandasTools.LoadSDF(str(path), idName=RDKIT_NAME, molColName=None, removeHs=False)
    last_line = path.read_bytes().rsplit(b"\n", 1)[-1]
    ends_unended = last_line != b"" and not last_line.startswith(b"$")
    rows = []
    for _, row in frame.iterrows():
        fields = {k: v for k, v in row.items() if k != RDKIT_NAME and isinstance(v, str)}
        rows.append(as_the_library_keeps(row[RDKIT_NAME], fields, ends_unended))
    return rows


def library_rows(path):
    frame = vyrsdfile.read_frame(path, dtype=None)
    fields = [c for c in frame.columns if c not in ("name", "error")]
    return [(row["name"].rstrip(), {f: row[f] for f in fields if row[f] is not None})
            for _, row in frame.iterrows()]


@pytest.mark.parametrize("path", [EXAMPLE] + BAD_FIXTURES, ids=lambda p: p.name)
def test_beside_rdkit(path):
    ours = library_rows(path)
    theirs = rdkit_rows(path)
    # Every record RDKit reads is one of ours, in the same order, with the same fields.
    position = 0
    for name, fields in theirs:
        while position < len(ours) and ours[position] != (name, fields):
            position += 1
        assert position < len(ours), f"RDKit's record {name!r} {fields} is not read alike"
        position += 1


def test_rdkit_reads_every_record_of_the_example():
    assert len(rdkit_rows(EXAMPLE)) == len(library_rows(EXAMPLE)) == 12
