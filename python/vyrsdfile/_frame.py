"""SD files into pandas frames: one C call reads the records of an input into columns
(``vyrb_read_table`` of the block library, on several threads for a whole input, the GIL
released), and numpy builds each column from them at once.

Internal entry points for readers of parts of a file (one frame per part):
``read_range_frame`` and ``scan_field_names``; ``vyrsdfile._types`` types a column."""
import os
import sys

import numpy as np
import pandas as pd

from . import _types
from ._lib import FRAME_BLOCK_SIZE, Input, SDFileError, default_jobs, split_pool
from ._native import ffi, lib

ON_ERROR = ("keep", "skip", "raise")


def scan_field_names(path, start=0, end=None):
    """(names in first-seen order, record count) of the text [start, end) of a file (end
    None: to its end), from the library's scan. A range begins and ends at record starts
    and is scanned as one block (``vyrb_scan_block`` on ``vyrb_read_range``): its records
    are those that end with their delimiter line in it. The names come from the library's
    text, in which names are joined by ",": a name that holds a comma comes out as two."""
    with Input(path) as source:
        scan = ffi.new("vyrb_scan *")
        if start == 0 and end is None:
            ok = lib.vyrb_scan_input(source.handle, 1, default_jobs(), 1, scan)
            block = ffi.NULL
        else:
            if end is None:
                end = os.path.getsize(path)
            block = lib.vyrb_read_range(source.handle, start, end)
            if block == ffi.NULL:
                raise source.error(f"the range [{start}, {end}) cannot be read")
            ok = lib.vyrb_scan_block(block, 1, scan)
        try:
            if not ok:
                raise source.error("the scan failed")
            names = []
            if scan.n_fields > 0:
                text = ffi.string(scan.field_names).decode("utf-8", "surrogateescape")
                for name in text.split(","):
                    if name not in names:
                        names.append(name)
            return names, int(scan.molecules)
        finally:
            lib.vyrb_free_scan(scan)
            lib.vyrb_free_block(block)


class _Progress:
    """The progress line on standard error, or the host's callable(records, done, total)."""

    def __init__(self, report):
        self.report = report

    def __call__(self, records, done, total):
        if callable(self.report):
            return self.report(records, done, total) is not False
        share = f" ({100 * done / total:.0f}%)" if total > 0 else ""
        sys.stderr.write(f"\rvyrsdfile: {records} records{share}")
        sys.stderr.flush()
        return True

    def finish(self):
        if self.report is True:
            sys.stderr.write("\n")


@ffi.def_extern()
def vyrsdfile_progress(records, progress, user):
    report = ffi.from_handle(user)
    try:
        return 1 if report(records, progress.stored_done, progress.stored_size) else 0
    except BaseException as exc:  # kept for the caller; the reading stops here
        report.exception = exc
        return 0


def read_table(source, start, end, fields, max_records, molblocks, progress,
               encoding, errors, jobs=None):
    """The table of a reading as numpy arrays and lists of texts (a dict), read on jobs
    threads (None: default_jobs())."""
    table = ffi.new("vyrb_table *")
    keep = []
    if fields is not None:
        keep = [ffi.new("char[]", f.encode(encoding, errors)) for f in fields]
        wanted = ffi.new("char *[]", keep)
    else:
        wanted = ffi.NULL
    report = _Progress(progress) if progress else None
    handle = ffi.new_handle(report) if report else ffi.NULL
    flags = lib.VYRB_TABLE_MOLBLOCKS if molblocks else 0
    result = lib.vyrb_read_table(source.handle, start, -1 if end is None else end,
                                 default_jobs() if jobs is None else jobs, wanted, len(keep),
                                 -1 if max_records is None else max_records, flags,
                                 lib.vyrsdfile_progress if report else ffi.NULL, handle, table)
    try:
        if report:
            report.finish()
            if getattr(report, "exception", None):
                raise report.exception
        if result < 0:
            raise source.error("cannot be read")
        return _columns_of(table, molblocks, encoding, errors)
    finally:
        lib.vyrb_free_table(table)


def _array(pointer, count, dtype):
    if count == 0:
        return np.empty(0, dtype)
    return np.frombuffer(ffi.buffer(pointer, count * np.dtype(dtype).itemsize), dtype).copy()


def _columns_of(table, molblocks, encoding, errors):
    n, items = table.records, table.items
    return {
        "records": n,
        "offsets": _array(table.offsets, n, np.int64),
        "lengths": _array(table.lengths, n, np.int64),
        "molblock_lengths": _array(table.molblock_lengths, n, np.int64),
        "failed": _array(table.failed, n, np.int32).astype(bool),
        "names": split_pool(table.names, table.names_size, n, encoding, errors),
        "messages": split_pool(table.messages, table.messages_size, n, encoding, errors),
        "field_names": split_pool(table.field_names, table.field_names_size, table.fields,
                                  encoding, errors),
        "item_records": _array(table.item_records, items, np.int64),
        "item_fields": _array(table.item_fields, items, np.int32),
        "values": split_pool(table.values, table.values_size, items, encoding, errors),
        "item_kinds": _array(table.item_kinds, items, np.int8),
        "item_integers": _array(table.item_integers, items, np.int64),
        "item_reals": _array(table.item_reals, items, np.float64),
        "molblocks": (split_pool(table.molblocks, table.molblocks_size, n, encoding, errors)
                      if molblocks else None),
    }


def _reserved_columns(name_column, molblock_column, offset_column, error_column):
    """The columns that are not fields, each with the parameter that names it."""
    reserved = {}
    for column, parameter in ((name_column, "name_column"), (offset_column, "include_offset"),
                              (error_column, "error_column"),
                              (molblock_column, "molblock_column")):
        if column is not None:
            if column in reserved:
                raise ValueError(f"{parameter} and {reserved[column]} both name the column "
                                 f"{column!r}")
            reserved[column] = parameter
    return reserved


def _field_types(dtype, names):
    if isinstance(dtype, dict):
        unknown = [name for name in dtype if name not in names]
        if unknown:
            raise ValueError(f"dtype names fields that are not read: {unknown}")
        return {name: dtype.get(name, "infer") for name in names}
    if dtype is None or (isinstance(dtype, str) and dtype == "infer"):
        return {name: dtype for name in names}
    raise ValueError(f"dtype must be None, \"infer\" or a dict of field to type, not {dtype!r}")


def frame_of_table(columns, fields, dtype, name_column, molblock_column, offset_column,
                   error_column, on_error):
    """The frame of a table: the reserved columns, then a column per field."""
    n = columns["records"]
    names = list(fields) if fields is not None else columns["field_names"]
    reserved = _reserved_columns(name_column, molblock_column, offset_column, error_column)
    for name in names:
        if name in reserved:
            raise ValueError(f"the field {name!r} has the name of a column that is not a field: "
                             f"rename that column with {reserved[name]}")
    types = _field_types(dtype, names)
    failed = columns["failed"]
    if on_error == "raise" and failed.any():
        row = int(np.flatnonzero(failed)[0])
        raise SDFileError(f"record {row} at offset {columns['offsets'][row]} "
                          f"({columns['names'][row].strip()!r}) cannot be read",
                          columns["messages"][row])
    keep = ~failed if on_error == "skip" else np.ones(n, bool)
    data = {}
    if name_column is not None:
        data[name_column] = np.array(columns["names"], dtype=object)
    if offset_column is not None:
        data[offset_column] = columns["offsets"]
    if error_column is not None:
        errors = np.full(n, None, dtype=object)
        messages = np.array(columns["messages"], dtype=object)
        errors[failed] = messages[failed] if n else errors[failed]
        data[error_column] = errors
    if molblock_column is not None:
        data[molblock_column] = np.array(columns["molblocks"], dtype=object)
    table_fields = columns["field_names"]
    position = {name: k for k, name in enumerate(table_fields)}
    order = np.argsort(columns["item_fields"], kind="stable")
    bounds = np.searchsorted(columns["item_fields"][order], np.arange(len(table_fields) + 1))
    values = np.empty(len(columns["values"]), dtype=object)
    values[:] = columns["values"]
    for name in names:
        k = position.get(name)
        picked = order[bounds[k]:bounds[k + 1]] if k is not None else np.empty(0, np.int64)
        rows = columns["item_records"][picked]
        data[name] = _types.typed_column(n, rows, values[picked], columns["item_kinds"][picked],
                                         columns["item_integers"][picked],
                                         columns["item_reals"][picked], types[name], name,
                                         columns["offsets"])
    frame = pd.DataFrame(data, index=pd.RangeIndex(n), columns=list(data))
    if not keep.all():
        frame = frame[keep].reset_index(drop=True)
    return frame


def _check_options(on_error, include_offset):
    if on_error not in ON_ERROR:
        raise ValueError(f"on_error must be one of {ON_ERROR}, not {on_error!r}")
    if include_offset is True:
        return "offset"
    if include_offset is False or include_offset is None:
        return None
    if isinstance(include_offset, str):
        return include_offset
    raise ValueError("include_offset must be True, False or the name of the offset column")


def read_range_frame(path, start, end, *, fields, dtype, name_column, molblock_column,
                     include_offset, on_error, error_column="error", max_records=None,
                     progress=False, encoding="utf-8", errors="surrogateescape", jobs=None):
    """The frame of the records whose text lies in [start, end) of a file, read_frame's
    rows and columns for them; start and end are record starts (end None: to the end of
    the file) and the offsets are offsets in the file. start 0 with end None reads the
    whole input, plain or gzip, on several threads; any other range is a plain file's and
    is cut into blocks as a whole reading is, of which the records that end with their
    delimiter line count. Either is read on jobs threads (None: default_jobs()). The
    columns are the fields asked for (None: those met in the range, in first-seen order)."""
    offset_column = _check_options(on_error, include_offset)
    keep_errors = error_column if on_error == "keep" else None
    if fields is not None:
        fields = list(fields)
    with Input(path, FRAME_BLOCK_SIZE) as source:
        if end is None and start != 0:
            end = os.path.getsize(source.path)
        columns = read_table(source, start, end, fields, max_records, molblock_column is not None,
                             progress, encoding, errors, jobs)
    return frame_of_table(columns, fields, dtype, name_column, molblock_column, offset_column,
                          keep_errors, on_error)


def read_frame(path, fields=None, dtype="infer", name_column="name", molblock_column=None,
               include_offset=False, on_error="keep", max_records=None, progress=False, *,
               error_column="error", encoding="utf-8", errors="surrogateescape"):
    """Reads an SD file (plain or gzip, any size) into a pandas DataFrame, one row per record
    in file order.

    fields: the data fields to read, a column each in that order; None: every field the
        scan of the file lists, in first-seen order.
    dtype: None keeps every field as text; "infer" makes a column numeric when every
        present value is a number (int64 when all are integers and none is missing, the
        nullable Int64 when some are missing, float64 with a real among them); a value
        with a leading zero ("007") keeps its column text. A dict gives types per field
        (others are inferred): int64, "Int64", float64, str, or what pandas' astype takes.
        An absent field is missing (None, NaN or NA), apart from an empty value "".
    name_column: the column of the record names (header line 1), None for none.
    molblock_column: the name of a column of molblocks (each record's text through its
        "M  END" line, as it stands), None for none.
    include_offset: True adds the column "offset" (the record's byte offset in the text of
        the file, decompressed for a .gz); a str names it.
    on_error: "keep" keeps the row of a record whose header or connection table cannot be
        read, with its name and fields, and the library's messages in the column
        error_column (None in the other rows); "skip" leaves such records out; "raise"
        raises SDFileError for the first.
    max_records: read at most this many records from the start.
    progress: True shows a progress line on standard error; a callable(records, done,
        total) is called after each block instead and stops the reading with False.

    A field whose name is that of another column raises ValueError naming the parameter
    that renames that column. Paths raise FileNotFoundError, IsADirectoryError and
    PermissionError; every other failure SDFileError."""
    if max_records is not None and max_records < 0:
        raise ValueError("max_records must be at least 0")
    return read_range_frame(path, 0, None, fields=fields, dtype=dtype, name_column=name_column,
                            molblock_column=molblock_column, include_offset=include_offset,
                            on_error=on_error, error_column=error_column,
                            max_records=max_records, progress=progress, encoding=encoding,
                            errors=errors)
