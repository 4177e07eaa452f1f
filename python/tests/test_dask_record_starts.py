"""The byte-range split of vyrsdfile.dask: a boundary on every byte of small
files, each read with chunks shorter than their lines, so that every record
lands in exactly one range."""

import os

import pytest

from vyrsdfile import _record_starts as rs

TEXTS = {
    "lf": b"A\n\n\nM  END\n$$$$\nB\nx\n$$$$\n",
    "cr_lf": b"A\r\n\r\n\r\nM  END\r\n$$$$\r\nB\r\nx\r\n$$$$\r\n",
    "delimiter_first": b"$$$$\nA\n$$$$\n",
    "delimiter_last_without_lf": b"A\n$$$$\nB\n$$$$",
    "text_after_last_delimiter": b"A\n$$$$\ntrailing\ntext\n",
    "dollars_inside_a_line": b"A $$$$\nB\n$$$$ \n C $$$$\n$$$$\n",
    "dollar_after_cr_only": b"A\r$$$$\r\nB\n$$$$\n",
    "adjacent_delimiters": b"$$$$\n$$$$\r\n$\n$$$$\n",
    "long_lines": b"X" * 40 + b"\n" + b"$" * 30 + b"\n" + b"Y" * 35 + b"\r\n$$$$\r\n",
    "no_delimiter": b"A\n\n\nM  END\n",
    "one_byte": b"$",
    "empty": b"",
}
CHUNKS = [2, 3, 7, rs.CHUNK]


def reference_starts(text):
    """Record starts by the rule, line by line: 0 and the end of every line
    whose first byte is "$", below the end of the text."""
    starts, pos = [0], 0
    while pos < len(text):
        lf = text.find(b"\n", pos)
        end = len(text) if lf < 0 else lf + 1
        if text[pos : pos + 1] == b"$":
            starts.append(end)
        pos = end
    return [s for s in starts if s < len(text)]


@pytest.fixture(params=sorted(TEXTS), scope="module")
def sd_file(request, tmp_path_factory):
    text = TEXTS[request.param]
    path = tmp_path_factory.mktemp("starts") / (request.param + ".sdf")
    path.write_bytes(text)
    fd = os.open(path, os.O_RDONLY)
    yield fd, text
    os.close(fd)


def test_reference_rule_itself():
    assert reference_starts(TEXTS["lf"]) == [0, 16]
    assert reference_starts(TEXTS["cr_lf"]) == [0, 21]
    assert reference_starts(TEXTS["dollars_inside_a_line"]) == [0, 15]
    assert reference_starts(TEXTS["dollar_after_cr_only"]) == [0]
    assert reference_starts(TEXTS["adjacent_delimiters"]) == [0, 5, 11, 13]
    assert reference_starts(TEXTS["delimiter_last_without_lf"]) == [0, 7]
    assert reference_starts(TEXTS["empty"]) == []


@pytest.mark.parametrize("chunk", CHUNKS)
def test_next_record_start_from_every_byte(sd_file, chunk):
    fd, text = sd_file
    starts = reference_starts(text)
    for x in range(len(text) + 1):
        expected = min([s for s in starts if s >= x], default=len(text))
        assert rs.next_record_start(fd, len(text), x, chunk=chunk) == expected, x
        for limit in range(x, len(text) + 1):
            bounded = rs.next_record_start(fd, len(text), x, limit, chunk=chunk)
            assert bounded == min(expected, limit), (x, limit)


@pytest.mark.parametrize("chunk", CHUNKS)
def test_every_record_in_exactly_one_range(sd_file, chunk):
    fd, text = sd_file
    size = len(text)
    starts = reference_starts(text)
    # One boundary on every byte, then every block size.
    cuts = [[(0, x), (x, size)] for x in range(size + 1)]
    cuts += [rs.byte_ranges(size, k) for k in range(1, size + 2)]
    for pieces in cuts:
        assert pieces[0][0] == 0 and pieces[-1][1] == size
        assert all(p[1] == q[0] for p, q in zip(pieces, pieces[1:]))
        found = []
        stop_before = 0
        for a, b in pieces:
            first, stop = rs.record_range(fd, size, a, b, chunk=chunk)
            mine = [s for s in starts if first <= s < stop]
            if first == stop:
                assert not [s for s in starts if a <= s < b], (pieces, a)
                continue
            # A range begins where the one before ended, at a record of its
            # own, and runs through whole records.
            assert first == stop_before and a <= first < b, (pieces, a)
            assert mine and mine[0] == first and all(a <= s < b for s in mine), (pieces, a)
            assert stop == size or stop in starts, (pieces, a)
            stop_before = stop
            found += mine
        assert found == starts, pieces
        assert stop_before == (size if starts else 0), pieces


def test_holds_delimiter_line_from_every_line_start(sd_file):
    fd, text = sd_file
    lines = [0] + [i + 1 for i, c in enumerate(text) if c == ord("\n") and i + 1 < len(text)]
    dollar_lines = [line for line in lines if text[line : line + 1] == b"$"]
    for start in lines:
        for end in range(start, len(text) + 1):
            expected = any(start <= line < end for line in dollar_lines)
            assert rs.holds_delimiter_line(fd, start, end, chunk=2) == expected, (start, end)


def test_byte_ranges():
    assert rs.byte_ranges(10, None) == [(0, 10)]
    assert rs.byte_ranges(10, 10) == [(0, 10)]
    assert rs.byte_ranges(10, 4) == [(0, 4), (4, 8), (8, 10)]
    assert rs.byte_ranges(0, 4) == [(0, 0)]
