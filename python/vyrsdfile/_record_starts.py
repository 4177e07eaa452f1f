"""Where records start in a plain SD file, found from any byte offset.

A record starts at the start of the file or right after a line whose first
character is "$" (the delimiter line, ended by LF or CR LF: the LF ends it
either way). ``next_record_start(f, x)`` is the first record start at or after
``x``; a reader of the byte range [a, b) reads the records that start in it,
[next_record_start(a), next_record_start(b)), so two neighbouring ranges agree
on their common boundary by construction: no record is lost or read twice,
wherever the boundary falls in or around a delimiter line.

Only the line in which byte x - 1 lies is read backwards, and forwards only up
to the delimiter line that ends the record, in chunks, so a line longer than
any chunk is found exactly too.
"""

import os

CHUNK = 1 << 16


def _line_start(fd, pos, chunk):
    """The start of the line that holds byte pos."""
    hi = pos
    while hi > 0:
        lo = max(0, hi - chunk)
        data = os.pread(fd, hi - lo, lo)
        i = data.rfind(b"\n")
        if i >= 0:
            return lo + i + 1
        hi = lo
    return 0


def _line_end(fd, pos, size, chunk):
    """The end of the line that holds byte pos: after its LF, or size."""
    while pos < size:
        data = os.pread(fd, min(chunk, size - pos), pos)
        if not data:
            break  # the file was cut short under the reading
        i = data.find(b"\n")
        if i >= 0:
            return pos + i + 1
        pos += len(data)
    return size


def _delimiter_line(fd, pos, limit, chunk):
    """The start of the first line that begins with "$" in [pos, limit), pos
    being a line start, or None."""
    if pos >= limit:
        return None
    if os.pread(fd, 1, pos) == b"$":
        return pos
    # A "$" after an LF; each chunk overlaps the one before by the LF.
    while pos + 1 < limit:
        data = os.pread(fd, min(chunk, limit - pos), pos)
        if len(data) < 2:
            return None
        i = data.find(b"\n$")
        if i >= 0:
            return pos + i + 1
        pos += len(data) - 1
    return None


def next_record_start(fd, size, x, limit=None, chunk=CHUNK):
    """The first record start at or after x in the file of size bytes open as
    fd; limit (default size) when there is none before limit. A record start
    at size is none: no text follows."""
    limit = size if limit is None else min(limit, size)
    if x <= 0:
        return min(0, limit)
    if x >= limit:
        return limit
    # The line in which byte x - 1 lies, or which it ends.
    line = _line_start(fd, x - 1, chunk)
    if os.pread(fd, 1, line) != b"$":
        line = _delimiter_line(fd, _line_end(fd, line, size, chunk), limit, chunk)
        if line is None:
            return limit
    return min(_line_end(fd, line, size, chunk), limit)


def holds_delimiter_line(fd, start, end, chunk=CHUNK):
    """Whether a line that begins with "$" starts in [start, end), start being a line start:
    whether a record ends there."""
    return _delimiter_line(fd, start, end, chunk) is not None


def record_range(fd, size, start, end, chunk=CHUNK):
    """The records whose first byte lies in [start, end): (first, stop) with
    first == stop when there are none."""
    first = next_record_start(fd, size, start, end, chunk)
    if first >= min(end, size):
        return first, first
    return first, next_record_start(fd, size, end, None, chunk)


def byte_ranges(size, blocksize):
    """[a, b) pieces of about blocksize bytes covering size bytes; one piece
    for a blocksize of None or 0."""
    if not blocksize or size <= blocksize:
        return [(0, size)]
    return [(a, min(a + blocksize, size)) for a in range(0, size, blocksize)]
