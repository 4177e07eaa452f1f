"""The number test of vyrsdfile._types, as the C side of a reading applies it."""
import numpy as np
import pytest

from vyrsdfile import _types

CASES = {
    "0": (_types.INTEGER, 0, 0.0), "-0": (_types.INTEGER, 0, 0.0),
    " 42 ": (_types.INTEGER, 42, 42.0), "+7": (_types.INTEGER, 7, 7.0),
    "-9223372036854775808": (_types.INTEGER, -2**63, -2.0**63),
    "9223372036854775808": (_types.REAL, 0, 2.0**63),
    "0.5": (_types.REAL, 0, 0.5), "-0.5": (_types.REAL, 0, -0.5), ".5": (_types.REAL, 0, 0.5),
    "5.": (_types.REAL, 0, 5.0), "1e3": (_types.REAL, 0, 1000.0),
    "2.5E-2": (_types.REAL, 0, 0.025), "1e999": (_types.REAL, 0, float("inf")),
    "007": (_types.LEADING_ZERO, 0, 0.0), "00.5": (_types.LEADING_ZERO, 0, 0.0),
    "-01": (_types.LEADING_ZERO, 0, 0.0),
    "": (_types.TEXT, 0, 0.0), "   ": (_types.TEXT, 0, 0.0), "nan": (_types.TEXT, 0, 0.0),
    "inf": (_types.TEXT, 0, 0.0), "1_000": (_types.TEXT, 0, 0.0),
    "0x1F": (_types.TEXT, 0, 0.0), "1e": (_types.TEXT, 0, 0.0), ".": (_types.TEXT, 0, 0.0),
    "-": (_types.TEXT, 0, 0.0), "1 2": (_types.TEXT, 0, 0.0), "1\t": (_types.TEXT, 0, 0.0),
    "1,5": (_types.TEXT, 0, 0.0), "1\n2": (_types.TEXT, 0, 0.0),
}


@pytest.mark.parametrize("text", CASES, ids=[repr(t) for t in CASES])
def test_classify(text):
    assert _types.classify(text) == CASES[text]


def test_inferred_type_and_typed_column():
    kinds = np.array([_types.INTEGER, _types.INTEGER], np.int8)
    assert _types.inferred_type(kinds, 2) == "int64"
    assert _types.inferred_type(kinds, 3) == "Int64"
    assert _types.inferred_type(np.array([_types.INTEGER, _types.REAL]), 2) == "float64"
    assert _types.inferred_type(np.array([_types.LEADING_ZERO]), 1) == "text"
    assert _types.inferred_type(np.array([], np.int8), 4) == "text"
    texts = np.array(["1", "2"], dtype=object)
    kinds, integers, reals = _types.classify_values(texts)
    column = _types.typed_column(3, [0, 2], texts, kinds, integers, reals, "infer", "F")
    assert str(column.dtype) == "Int64" and column[0] == 1 and column[2] == 2
    assert _types.typed_column(3, [0, 2], texts, kinds, integers, reals, None).tolist() == \
        ["1", None, "2"]
    assert list(_types.typed_column(2, [0, 1], texts, kinds, integers, reals, "category")) == \
        ["1", "2"]
