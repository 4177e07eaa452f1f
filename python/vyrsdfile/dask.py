"""SD-file collections as Dask DataFrames: many files, each of any size, read in parallel
by the library on the workers of a Dask cluster (or Dask's local scheduler).

    import vyrsdfile.dask
    frame = vyrsdfile.dask.read_sdf("library/*.sdf", blocksize="64MB")
    frame.groupby("Supplier").size().compute()
    vyrsdfile.dask.to_sdf(frame[frame["MW"] < 300], "light/part-*.sdf")

A plain file is cut into byte ranges of about blocksize bytes. A record starts at the start
of the file or right after a line whose first character is "$" (LF or CR LF), and belongs to
the range that holds its first byte; each worker finds its range's first record start from
one line back and reads through the end of the last record that starts in its range, so no
record is lost or read twice wherever a boundary falls. A gzip file, and a file without any
delimiter line (a single molfile, whose one-molecule rule needs the whole text), is one
partition. Every path must be readable under the same name on every worker (shared storage).
"""
import errno
import glob
import os

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd
from dask.utils import parse_bytes

from . import _frame
from ._record_starts import byte_ranges, holds_delimiter_line, next_record_start, record_range

# The records of the first SAMPLE_BYTES of the first file type the columns of dtype="infer",
# as in dask.dataframe.read_csv; a partition read whole (gzip) gives its first
# SAMPLE_RECORDS records.
SAMPLE_BYTES = 256_000
SAMPLE_RECORDS = 1000
GZIP_MAGIC = b"\x1f\x8b"
# The library's scan of the first pass reads a byte range as one block, which stays below
# 2 GiB with the record that runs past the range's end: ranges of at most 1 GiB leave a
# record of 1 GiB its room.
MAX_BLOCKSIZE = 1 << 30


def _expand_paths(urlpath):
    """The files named by a path, a glob or a list of them, globs sorted, as absolute paths:
    the workers do not share the client's working directory."""
    items = [urlpath] if isinstance(urlpath, (str, bytes, os.PathLike)) else list(urlpath)
    paths = []
    for item in items:
        item = os.fsdecode(os.fspath(item))
        if glob.has_magic(item) and not os.path.exists(item):
            found = sorted(glob.glob(item))
            if not found:
                raise FileNotFoundError(errno.ENOENT, "no file matches the pattern", item)
            paths += [os.path.abspath(path) for path in found]
        else:
            paths.append(os.path.abspath(item))
    if not paths:
        raise ValueError("urlpath names no file")
    return paths


def _pieces(path, blocksize):
    """The byte ranges of a file to read, [(path, a, b)]; b None for a file read whole (gzip,
    or one range)."""
    with open(path, "rb") as f:
        gzip = f.read(2) == GZIP_MAGIC
        size = os.fstat(f.fileno()).st_size
    ranges = byte_ranges(size, None if gzip else blocksize)
    if len(ranges) == 1:
        return [(path, 0, None)]
    return [(path, a, b) for a, b in ranges]


def _survey(path, a, b, scan):
    """What a worker finds of its byte range: (start, end, names, records) of the records that
    start in [a, b) (end None: to the end of the file; names and records from the library's
    scan when asked), or None when no record starts there."""
    if b is None:
        start, end = 0, None
    else:
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            start, end = record_range(f.fileno(), size, a, b)
            if start == end:
                return None
            if end >= size:
                if start == 0:
                    # Read whole: a file without delimiter lines is one molecule.
                    end = None
                elif not holds_delimiter_line(f.fileno(), start, size):
                    return None  # the text after the last delimiter line: no record
    names, records = _frame.scan_field_names(path, start, end) if scan else (None, None)
    return start, end, names, records


def _survey_each(pieces, scan):
    """_survey of each of the pieces, in one task."""
    return [_survey(path, a, b, scan) for path, a, b in pieces]


def _survey_tasks(pieces, blocksize):
    """The pieces in the tasks of the first pass: a piece of less than half of blocksize (the
    last of a file) goes with the piece before it, so that every task has about a block of
    text to scan and the workers, handed them in any order, finish together."""
    tasks = []
    for piece in pieces:
        path, a, b = piece
        if tasks and b is not None and b - a < blocksize / 2 and tasks[-1][-1][0] == path:
            tasks[-1].append(piece)
        else:
            tasks.append([piece])
    return tasks


def _union(lists):
    names = {}
    for found in lists:
        names.update(dict.fromkeys(found))
    return list(names)


def _sample(part):
    """The range and the record limit that read a sample from the start of a part: the
    records that start in the SAMPLE_BYTES of its file from there (past the part's end, as
    blocksize may be small), or the first SAMPLE_RECORDS records of a file read whole."""
    path, start, end = part[:3]
    if start == 0 and end is None:
        return (path, 0, None, 0, None), SAMPLE_RECORDS
    with open(path, "rb") as f:
        size = os.fstat(f.fileno()).st_size
        sample_end = next_record_start(f.fileno(), size, start + SAMPLE_BYTES)
    return (path, start, sample_end, 0, None), None


def _text_or(frame_dtype):
    return None if frame_dtype == object else str(frame_dtype)


class _PartitionReader:
    """Reads one partition on a worker and gives it the collection's columns and types."""

    def __init__(self, columns, types, name_column, molblock_column, error_column, path_column,
                 paths, index):
        # A task is one thread: the cluster's workers and their threads are the parallelism.
        self.options = dict(fields=columns, dtype=types, name_column=name_column,
                            molblock_column=molblock_column, include_offset=False,
                            on_error="keep", error_column=error_column, jobs=1)
        self.path_column = path_column
        self.paths = list(dict.fromkeys(paths))  # the categories of the path column
        self.index = index

    def __call__(self, part, max_records=None):
        path, start, end, first_row, records = part
        try:
            frame = _frame.read_range_frame(path, start, end, max_records=max_records,
                                            **self.options)
        except ValueError as exc:
            raise ValueError(f"{path}: {exc}") from exc
        if self.path_column is not None:
            frame[self.path_column] = pd.Categorical.from_codes(
                np.full(len(frame), self.paths.index(path)), categories=self.paths)
        if self.index and records is not None:
            if len(frame) != records:
                raise RuntimeError(f"{path}: {len(frame)} records read in [{start}, {end}) where "
                                   f"the scan counted {records}")
            frame.index = pd.RangeIndex(first_row, first_row + len(frame))
        return frame


def read_sdf(urlpath, fields=None, blocksize="64MB", dtype="infer", name_column="name",
             molblock_column=None, include_path_column=False, index=False, *,
             error_column="error"):
    """Reads SD files (plain or gzip, each of any size) into a dask.dataframe.DataFrame: one
    row per record, the files in order (globs sorted), each file's records in file order.

    urlpath: a path, a glob or a list of them, readable under that name on every worker
        (relative ones are made absolute on the client; the path column holds them so).
    fields: the data fields to read, a column each; None: the union of the field names of
        every file, in first-seen order, from a first pass of the library's scan on the
        workers.
    blocksize: the bytes of a partition of a plain file ("64MB", an int, at most 1 GiB; None:
        a partition per file, of any size). A gzip file, and a file without any delimiter
        line, is one partition.
    dtype: None keeps every field as text; "infer" types each column as read_frame does from
        the records of the first 256 kB of the first file; a dict gives types per field (the
        others inferred). Every partition is read with these types, and a value that does not
        fit raises ValueError naming the field and the file ("Int64" for integers with
        missing values).
    name_column, molblock_column: as in read_frame; on_error is "keep": a record whose header
        or connection table cannot be read keeps its row, with the library's messages in the
        column error_column (None in the other rows).
    include_path_column: True adds a column "path" (categorical) with the file of each row;
        a str names it.
    index: True counts the records of every partition first (in parallel), so that the
        divisions are known and the index is the record number within the collection;
        False gives each partition the index 0, 1, ... of its own rows.
    """
    paths = _expand_paths(urlpath)
    if isinstance(blocksize, str):
        blocksize = parse_bytes(blocksize)
    if blocksize is not None and not 1 <= blocksize <= MAX_BLOCKSIZE:
        raise ValueError("blocksize must be from one byte to 1 GiB (a range is read as one "
                         "block, below 2 GiB), or None for a partition per file")
    path_column = "path" if include_path_column is True else (include_path_column or None)
    if fields is not None:
        fields = list(fields)

    # The first pass on the workers: where the records of each byte range begin, and with
    # the library's scan the field names and the records of each.
    scan = fields is None or index
    pieces = [piece for path in paths for piece in _pieces(path, blocksize)]
    tasks = _survey_tasks(pieces, blocksize)
    surveys = [found for task in dask.compute(*[
        dask.delayed(_survey_each, pure=True)(task, scan)
        if scan or task[0][2] is not None else [(0, None, None, None)]
        for task in tasks]) for found in task]
    parts = [(path,) + found for (path, _, _), found in zip(pieces, surveys) if found]
    if index:
        parts = [part for part in parts if part[4] > 0] or parts[:1]
    if not parts:
        parts = [(paths[0], 0, None, [], 0)]
    columns = fields if fields is not None else _union(part[3] for part in parts)
    if path_column in columns:
        raise ValueError(f"the field {path_column!r} has the name of the path column: "
                         "rename that column with include_path_column")

    first_row, numbered = 0, []
    for path, start, end, _, records in parts:
        numbered.append((path, start, end, first_row, records))
        first_row += records or 0

    # The types, from a sample of the first records read on the client.
    sampled = numbered[0]
    if dtype is None:
        types = {name: None for name in columns}
    elif isinstance(dtype, str) and dtype == "infer" or isinstance(dtype, dict):
        given = dtype if isinstance(dtype, dict) else {}
        unknown = [name for name in given if name not in columns]
        if unknown:
            raise ValueError(f"dtype names fields that are not read: {unknown}")
        inferring = _PartitionReader(columns, "infer", name_column, molblock_column,
                                     error_column, None, paths, False)
        for sampled in numbered:
            inferred = inferring(*_sample(sampled))
            if len(inferred):
                break
        types = {name: given[name] if name in given else _text_or(inferred[name].dtype)
                 for name in columns}
    else:
        raise ValueError(f"dtype must be None, \"infer\" or a dict of field to type, not {dtype!r}")
    reader = _PartitionReader(columns, types, name_column, molblock_column, error_column,
                              path_column, paths, index)
    meta = reader(*_sample(sampled)).iloc[:0]
    if index:
        meta.index = pd.RangeIndex(0)
        divisions = [part[3] for part in numbered] + [max(first_row - 1, 0)]
        if first_row == 0:
            divisions = None
    else:
        divisions = None
    return dd.from_map(reader, numbered, meta=meta, divisions=divisions, label="read-sdf",
                       enforce_metadata=False)


def _write_partition(frame, path, molblock_column, name_column, error_column):
    """Writes one partition to path through a file beside it, so that a failed partition
    leaves no half-written file under the name."""
    from . import write_sdf

    fields = [c for c in frame.columns if c not in (molblock_column, name_column, error_column)]
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    partial = f"{path}.partial"
    try:
        write_sdf(partial, frame, molblock_column=molblock_column, name_column=name_column,
                  fields=fields)
        os.replace(partial, path)
    except ValueError as exc:
        raise ValueError(f"{path}: {exc}") from exc
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    return path


def to_sdf(ddf, urlpath, molblock_column="molblock", name_column="name", *,
           error_column="error"):
    """Writes a dask.dataframe.DataFrame as SD files, one per partition, through
    vyrsdfile.write_sdf: each record the molblock as it stands, then the data items of the
    other columns (missing values left out). read_sdf's error column (error_column) holds the
    library's messages of the reading, no data item, and is not written. urlpath holds one "*",
    replaced by the partition's number, zero-padded so that the names sort in order
    ("out-*.sdf": out-0.sdf ... or out-00.sdf ...). Returns the paths written, in order."""
    urlpath = os.fspath(urlpath)
    if urlpath.count("*") != 1:
        raise ValueError("urlpath must hold one \"*\", which each partition's number replaces")
    width = len(str(max(ddf.npartitions - 1, 0)))
    paths = [urlpath.replace("*", str(k).zfill(width)) for k in range(ddf.npartitions)]
    writes = [dask.delayed(_write_partition)(part, path, molblock_column, name_column,
                                             error_column)
              for part, path in zip(ddf.to_delayed(), paths)]
    return list(dask.compute(*writes))
