"""The number test of the data values and the typing of a column from it.

A value is a number when the library's field readers read it as one: optional blanks, an
optional sign, digits with an optional fraction and exponent, optional blanks; no "nan",
"inf", "1_000" or hex. A value whose digits begin with a zero before another digit ("007",
"00.5") is an identifier and keeps its column text; "0", "0.5" and "-0.5" are numbers.
The C side classifies every value of a reading (``vyrb_table``); ``classify`` and
``classify_values`` give the same for texts at hand, so that a frame read elsewhere (a
partition) can be typed alike with ``typed_column``.
"""
import numpy as np
import pandas as pd

from ._native import ffi, lib

TEXT = lib.VYRB_VALUE_TEXT
INTEGER = lib.VYRB_VALUE_INTEGER
REAL = lib.VYRB_VALUE_REAL
LEADING_ZERO = lib.VYRB_VALUE_LEADING_ZERO

_TEXT_TYPES = (None, str, object, "str", "object", "string[python]")
_INT64 = (int, np.int64, "int64", "int")
_FLOAT64 = (float, np.float64, "float64", "float")


def classify(value, encoding="utf-8", errors="surrogateescape"):
    """(kind, integer, real) of one value: kind TEXT, INTEGER, REAL or LEADING_ZERO; the
    integer of an INTEGER, and the real of an INTEGER or a REAL (0 otherwise)."""
    integer = ffi.new("int64_t *")
    real = ffi.new("double *")
    kind = lib.vyrb_classify_value(value.encode(encoding, errors), integer, real)
    return kind, integer[0], real[0]


def classify_values(values, encoding="utf-8", errors="surrogateescape"):
    """The kinds (int8), integers (int64) and reals (float64) of a sequence of texts."""
    n = len(values)
    kinds = np.empty(n, np.int8)
    integers = np.zeros(n, np.int64)
    reals = np.zeros(n, np.float64)
    for i, value in enumerate(values):
        kinds[i], integers[i], reals[i] = classify(value, encoding, errors)
    return kinds, integers, reals


def inferred_type(kinds, n_rows):
    """The type that dtype="infer" gives a column whose present values have these kinds
    (n_rows rows in all): "int64" when every value is an integer and none is missing,
    "Int64" when some are missing, "float64" when all are numbers and one is a real, else
    "text" (also for a column without any value)."""
    kinds = np.asarray(kinds)
    if len(kinds) == 0 or np.any((kinds == TEXT) | (kinds == LEADING_ZERO)):
        return "text"
    if np.all(kinds == INTEGER):
        return "int64" if len(kinds) == n_rows else "Int64"
    return "float64"


def _numbers_only(field, rows, kinds, wanted, row_labels):
    bad = np.flatnonzero(~np.isin(kinds, wanted))
    if len(bad):
        row = rows[bad[0]]
        label = row_labels[row] if row_labels is not None else row
        raise ValueError(f"field {field!r}, row {label}: the value is not "
                         f"{'an integer' if tuple(wanted) == (INTEGER,) else 'a number'}")


def typed_column(n_rows, rows, texts, kinds, integers, reals, dtype="infer", field="",
                 row_labels=None):
    """The column of a field over n_rows rows: the values texts (an object array) of the
    rows rows, with their kinds, integers and reals. dtype: "infer", a text type (None,
    str, object), int64, "Int64", float64, or any dtype pandas' astype takes (applied to the
    text). A value that the asked numeric type cannot hold raises ValueError naming field
    and row (row_labels[row] when given). Missing rows are None, NaN or NA."""
    rows = np.asarray(rows, np.int64)
    if isinstance(dtype, str) and dtype == "infer":
        dtype = inferred_type(kinds, n_rows)
        if dtype == "text":
            dtype = None
    if dtype in _TEXT_TYPES or (isinstance(dtype, str) and dtype == "text"):
        column = np.full(n_rows, None, dtype=object)
        column[rows] = texts
        return column
    if dtype in _INT64 or dtype == "Int64":
        _numbers_only(field, rows, kinds, (INTEGER,), row_labels)
        values = np.zeros(n_rows, np.int64)
        values[rows] = integers
        if dtype == "Int64":
            mask = np.ones(n_rows, bool)
            mask[rows] = False
            return pd.arrays.IntegerArray(values, mask)
        if len(rows) != n_rows:
            missing = np.setdiff1d(np.arange(n_rows), rows)[0]
            label = row_labels[missing] if row_labels is not None else missing
            raise ValueError(f"field {field!r}, row {label}: no value for an int64 column "
                             "(\"Int64\" allows missing values)")
        return values
    if dtype in _FLOAT64:
        _numbers_only(field, rows, kinds, (INTEGER, REAL), row_labels)
        values = np.full(n_rows, np.nan)
        values[rows] = reals
        return values
    column = np.full(n_rows, None, dtype=object)
    column[rows] = texts
    return pd.Series(column).astype(dtype).array
