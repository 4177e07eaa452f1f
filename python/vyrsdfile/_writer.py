"""Frames back into SD files: each row's molblock as it stands, its data items through the
library's data block writer, and the delimiter line."""
import math
import os

import pandas as pd

from ._lib import SDFileError
from ._native import ffi, lib

MAX_FIELD_NAME = 80   # bytes of a field name that an item keeps
MAX_VALUE_LINE = 256  # bytes of a value line that the reader keeps
_NAME_REFUSED = ("<", ">", ",", "\n", "\r")


def _is_missing(value):
    if value is None or value is pd.NA or value is pd.NaT:
        return True
    return isinstance(value, float) and math.isnan(value)


def _text(value):
    if isinstance(value, str):
        return value
    if isinstance(value, float) and value.is_integer() is False:
        return repr(value)
    return str(value)


def _check_field_name(name):
    raw = name.encode("utf-8", "surrogateescape")
    if any(c in name for c in _NAME_REFUSED) or len(raw) > MAX_FIELD_NAME or not name:
        raise ValueError(f"field {name!r}: a field name must be 1 to {MAX_FIELD_NAME} bytes "
                         "without '<', '>', ',' or a line break, to be read back the same")
    return raw


def _check_value(row, field, text):
    """The value's bytes, or ValueError naming row and field where it would not read back
    the same."""
    if text == "":
        return b""
    lines = text.split("\n")
    for line in lines:
        raw = line.encode("utf-8", "surrogateescape")
        why = None
        if line.strip(" ") == "" or line.strip() == "":
            why = "a value line that is empty or only blanks ends the item"
        elif line[0] == "$":
            why = "a value line that begins with '$' is a delimiter line"
        elif line[0] == ">":
            why = "a value line that begins with '>' is a field header to the scans"
        elif "\r" in line:
            why = "a carriage return in a value reads as a line end"
        elif len(raw) > MAX_VALUE_LINE:
            why = f"a value line over {MAX_VALUE_LINE} bytes is cut on reading"
        if why:
            raise ValueError(f"row {row!r}, field {field!r}: {why}")
    return text.encode("utf-8", "surrogateescape")


def _molblock(row, text):
    if _is_missing(text) or not isinstance(text, str):
        raise ValueError(f"row {row!r}: no molblock")
    if not text.endswith("\n"):
        text += "\n"
    return text.encode("utf-8", "surrogateescape")


def write_sdf(dest, frame, molblock_column="molblock", name_column="name", fields=None):
    """Writes frame to the SD file dest (a path), one record per row: the molblock text as it
    stands (a line end added when it lacks one), then the row's data items through the
    library's data block writer (missing values left out), then "$$$$".

    fields: the columns written as data items, in that order; None: every column but
    molblock_column and name_column (the name stands in the molblock's first line).
    Everything is checked before the file is written: ValueError, naming the row and the
    field, for a value that would not read back the same (a value line that is empty or only
    blanks, one that begins with "$" or ">", one over 256 bytes, a carriage return) and for
    a field name with "<", ">", ",", a line break, or over 80 bytes."""
    if molblock_column not in frame.columns:
        raise ValueError(f"molblock_column {molblock_column!r} is not a column of the frame")
    if fields is None:
        fields = [c for c in frame.columns if c not in (molblock_column, name_column)]
    fields = list(fields)
    for field in fields:
        if field not in frame.columns:
            raise ValueError(f"field {field!r} is not a column of the frame")
    names = [_check_field_name(str(field)) for field in fields]
    records = []
    columns = [frame[field].tolist() for field in fields]
    for position, (row, molblock) in enumerate(zip(frame.index, frame[molblock_column])):
        items = []
        for name, column in zip(names, columns):
            value = column[position]
            if not _is_missing(value):
                items.append((name, _check_value(row, name.decode("utf-8", "surrogateescape"),
                                                 _text(value))))
        records.append((_molblock(row, molblock), items))
    path = os.fsencode(os.fspath(dest))
    stream = lib.sfopen(path, b"wb")
    if stream == ffi.NULL:
        with open(dest, "wb"):  # raises Python's error for the path
            pass
        raise SDFileError(f"{os.fspath(dest)}: cannot be written")
    try:
        for molblock, items in records:
            lib.sfputs(molblock, stream)
            if items:
                block = ffi.new("mdl_data_block *")
                array = ffi.new("mdl_data_item[]", len(items))
                keep = []
                for item, (name, value) in zip(array, items):
                    item.field_name = name
                    text = ffi.new("char[]", value)
                    keep.append(text)
                    item.value = text
                    item.value_size = len(value) + 1
                block.n_data = len(items)
                block.items = array
                lib.s_write_mdl_data_block_to_file(block, stream)
            lib.s_add_4dollar_line_to_file_fp(stream)
    finally:
        if lib.sfclose(stream) != 0:
            raise SDFileError(f"{os.fspath(dest)}: cannot be written")
