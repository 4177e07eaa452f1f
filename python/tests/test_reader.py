"""vyrsdfile.open: the records of a file by number, their texts, fields, atoms and bonds."""
import numpy as np
import pytest

import vyrsdfile
from conftest import BROKEN_CTAB, EXAMPLE, record

RGROUP_AND_LIST = ("R#\n  VyrTest01010112002D\n\n"
                   "  2  1  1  0  0  0  0  0  0  0999 V2000\n"
                   "    0.0000    0.0000    0.0000 R#  0  0  0  0  0  0  0  0  0  0  0  0\n"
                   "    1.5000    0.0000    0.0000 L   0  0  0  0  0  0  0  0  0  0  0  0\n"
                   "  1  2  1  0  0  0  0\n"
                   "  2 F    2   7   8\n"
                   "M  RGP  1   1   1\n"
                   "M  ALS   2  2 F N   O   \n"
                   "M  END\n"
                   "> <ID>\nR-1\n\n$$$$\n")


@pytest.mark.parametrize("gz", [False, True], ids=["plain", "gzip"])
def test_records_by_number(write, gz):
    text = EXAMPLE.read_text()
    with vyrsdfile.open(write(text, gz=gz)) as f:
        assert len(f) == 12
        assert f.offsets.dtype == np.int64 and f.offsets[0] == 0
        assert f.field_names == ["ID", "FORMULA", "MW", "NOTES"]
        first, last = f[0], f[-1]
        assert (first.name, first.offset) == ("ethanol", 0)
        assert first.fields == {"ID": "VX-0001", "FORMULA": "C2H6O", "MW": "46.07",
                                "NOTES": "a solvent\nmiscible with water\nboils at 78 C"}
        assert first.text == text[:f.offsets[1]]
        assert first.molblock == text[:text.index("M  END") + 7]
        assert first.error is None
        assert last.offset == f.offsets[11] and last.text.endswith("$$$$\n")
        assert [r.name for r in f] == [f[i].name for i in range(12)]
        assert [r.offset for r in f[2:5]] == f.offsets[2:5].tolist()
        assert f[-12].name == "ethanol"
        with pytest.raises(IndexError):
            f[12]
        with pytest.raises(IndexError):
            f[-13]
        atoms, bonds = first.atoms, first.bonds
    assert atoms["symbol"].tolist() == ["C  ", "C  ", "O  "]
    assert atoms["x"].tolist() == [-0.866, 0.0, 0.866]
    assert bonds[["atom1", "atom2"]].tolist() == [(1, 2), (2, 3)]
    with pytest.raises(ValueError, match="closed"):
        f[0]


def test_atom_and_bond_members_under_their_own_names(write):
    with vyrsdfile.open(write(record("m"))) as f:
        atoms, bonds = f[0].atoms, f[0].bonds
    assert atoms.dtype.names[:4] == ("x", "y", "z", "symbol")
    for member in ("mass_diff", "mdl_charge", "charge2", "stereo_parity", "hcount",
                   "valence", "map_number", "exact_change"):
        assert member in atoms.dtype.names
    assert bonds.dtype.names == ("atom1", "atom2", "type", "stereo", "topology", "rc_status")
    assert atoms["mdl_charge"].tolist() == [0, 3]
    assert atoms["charge2"].tolist() == [0.0, 1.0]
    assert atoms["x"].tolist() == [0.0, 1.5]


def test_molblock_is_the_text_as_it_stands(write):
    with vyrsdfile.open(write(RGROUP_AND_LIST)) as f:
        rec = f[0]
    assert rec.molblock == RGROUP_AND_LIST[:RGROUP_AND_LIST.index("M  END") + 7]
    assert "R#" in rec.molblock and "M  ALS" in rec.molblock and "  2 F    2" in rec.molblock
    assert rec.fields == {"ID": "R-1"}


def test_broken_record_keeps_its_fields(write):
    with vyrsdfile.open(write(record("ok") + record("bad", [("ID", "7")], ctab=BROKEN_CTAB))) as f:
        bad = f[1]
        assert bad.fields == {"ID": "7"} and bad.name == "bad"
        assert "not a number" in bad.error
        with pytest.raises(vyrsdfile.SDFileError, match="not a number"):
            bad.atoms
        assert len(f[0].atoms) == 2


def test_lone_molfile(write):
    molfile = record("lone")[:-len("$$$$\n")]
    with vyrsdfile.open(write(molfile, name="lone.mol")) as f:
        assert len(f) == 1
        assert f[0].name == "lone" and f[0].text == molfile and len(f[0].atoms) == 2


def test_decoding(write):
    text = record("caf\xe9", [("N", "\udcff")])
    with vyrsdfile.open(write(text)) as f:
        assert f[0].name == "caf\xe9" and f[0].fields["N"] == "\udcff"
    with vyrsdfile.open(write(text), encoding="latin-1") as f:
        assert f[0].name == "caf\xc3\xa9"
