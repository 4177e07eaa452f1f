"""An SD file opened for access by record: its offset table and field names from one scan,
then any record by its number, read by the library from a range of the file."""
import os
import threading

import numpy as np

from ._frame import read_table
from ._lib import Input, SDFileError, caught_messages, default_jobs
from ._native import ffi, lib

_NUMPY_OF_C = {"double": "f8", "float": "f4", "int": "i4"}


def _dtype_of(struct):
    """The numpy dtype of a C record, from its layout: its members under their own names,
    at their own offsets (a char array as bytes, as the record holds it)."""
    names, formats, offsets = [], [], []
    for name, field in ffi.typeof(struct).fields:
        if field.type.kind == "array":
            formats.append(f"S{field.type.length}")
        else:
            formats.append(_NUMPY_OF_C[field.type.cname])
        names.append(name)
        offsets.append(field.offset)
    return np.dtype({"names": names, "formats": formats, "offsets": offsets,
                     "itemsize": ffi.sizeof(struct)})


ATOM_DTYPE = _dtype_of("mdl_atom_structure")
BOND_DTYPE = _dtype_of("mdl_bond_structure")


def _text_dtype(dtype):
    """dtype with its char arrays as str of their length, packed."""
    return np.dtype([(name, f"U{dtype[name].itemsize}" if dtype[name].kind == "S" else dtype[name])
                     for name in dtype.names])


def _c_array(pointer, count, struct, dtype, encoding, errors):
    """The count C records at pointer as a structured array of _text_dtype(dtype): numbers
    as they stand, texts decoded."""
    if count <= 0 or pointer == ffi.NULL:
        return np.empty(0, _text_dtype(dtype))
    records = np.frombuffer(ffi.buffer(pointer, count * ffi.sizeof(struct)), dtype)
    array = np.empty(count, _text_dtype(dtype))
    for name in dtype.names:
        if dtype[name].kind == "S":
            # A C text ends at its NUL; what the slot holds after it is none of the text.
            array[name] = [text.split(b"\0", 1)[0].decode(encoding, errors)
                           for text in records[name].tolist()]
        else:
            array[name] = records[name]
    return array


class Record:
    """One record of an SD file.

    name: header line 1 as the library reads it; offset: its byte offset in the text of the
    file; fields: its data items (name to text, in file order, as the library keeps them);
    text: its bytes from its start through its delimiter line, decoded; molblock: its text
    from its start through its "M  END" line, as it stands ("" without one); error: the
    library's messages when its header or connection table cannot be read, else None;
    atoms and bonds: numpy structured arrays of the library's atom and bond records (members
    under their own names, texts as str; bond atom numbers from 1, as in the file), read on
    first use while the file is open."""

    __slots__ = ("name", "offset", "fields", "text", "molblock", "error", "_file", "_index",
                 "_ctab")

    def __init__(self, file, index, name, offset, fields, text, molblock, error):
        self.name, self.offset, self.fields = name, offset, fields
        self.text, self.molblock, self.error = text, molblock, error
        self._file, self._index, self._ctab = file, index, None

    @property
    def atoms(self):
        return self._connection_table()[0]

    @property
    def bonds(self):
        return self._connection_table()[1]

    def _connection_table(self):
        if self._ctab is None:
            self._ctab = self._file._read_connection_table(self._index)
        return self._ctab

    def __repr__(self):
        return f"<Record {self._index} {self.name.strip()!r} at offset {self.offset}>"


class SDFile:
    """An SD file (or molfile), plain or gzip, of any size, opened by vyrsdfile.open.

    len(f) records; f.offsets (int64, one per record); f.field_names (first-seen order);
    f[i] (negative i from the end), f[a:b] a list; iteration in file order; close()."""

    def __init__(self, path, encoding="utf-8", errors="surrogateescape"):
        self.path = os.fspath(path)
        self.encoding, self.errors = encoding, errors
        self._lock = threading.Lock()
        self._input = Input(path)
        try:
            self._scan()
        except BaseException:
            self._input.close()
            raise

    def _scan(self):
        scan = ffi.new("vyrb_scan *")
        try:
            if not lib.vyrb_scan_input(self._input.handle, 1, default_jobs(), 1, scan):
                raise self._input.error("the scan failed")
            n = scan.molecules
            table = np.frombuffer(ffi.buffer(scan.offsets, (n + 1) * 8), np.int64).copy()
            self.offsets = table[:n]
            self._ends = table[1:]
            self._lone = scan.delimiters == 0 and n == 1
            names = []
            if scan.n_fields > 0:
                text = ffi.string(scan.field_names).decode(self.encoding, self.errors)
                for name in text.split(","):
                    if name not in names:
                        names.append(name)
            self.field_names = names
        finally:
            lib.vyrb_free_scan(scan)

    def __len__(self):
        return len(self.offsets)

    def __iter__(self):
        for index in range(len(self)):
            yield self[index]

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        index = int(index)
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError(f"record {index} of {len(self)}")
        return self._read_record(index)

    def _source(self):
        if self._input.handle is None:
            raise ValueError("I/O operation on a closed SD file")
        return self._input

    def _range(self, index):
        start, end = int(self.offsets[index]), int(self._ends[index])
        return start, end

    def _bytes(self, start, end):
        block = lib.vyrb_read_range(self._source().handle, start, end)
        if block == ffi.NULL:
            raise self._input.error(f"the record at offset {start} cannot be read")
        try:
            buffer = ffi.new("char[]", max(end - start, 1))
            lib.fseek(block.file, 0, 0)
            got = lib.fread(buffer, 1, end - start, block.file)
            return ffi.buffer(buffer, got)[:]
        finally:
            lib.vyrb_free_block(block)

    def _read_record(self, index):
        start, end = self._range(index)
        with self._lock:
            source = self._source()
            # A lone molfile has no delimiter line: it is read as the whole input.
            columns = read_table(source, 0 if self._lone else start, None if self._lone else end,
                                 None, None, False, False, self.encoding, self.errors)
            raw = self._bytes(start, end)
        if columns["records"] != 1:
            raise SDFileError(f"{self.path}: the record at offset {start} cannot be read")
        fields = {}
        names = columns["field_names"]
        for field, value in zip(columns["item_fields"], columns["values"]):
            fields[names[field]] = value
        molblock_length = int(columns["molblock_lengths"][0])
        error = columns["messages"][0] if columns["failed"][0] else None
        return Record(self, index, columns["names"][0], start, fields,
                      raw.decode(self.encoding, self.errors),
                      raw[:molblock_length].decode(self.encoding, self.errors), error)

    def _read_connection_table(self, index):
        start, end = self._range(index)
        with self._lock:
            block = lib.vyrb_read_range(self._source().handle, start, end)
            if block == ffi.NULL:
                raise self._input.error(f"the record at offset {start} cannot be read")
            header = ffi.new("mdl_header_struc *")
            ctab = ffi.new("mdl_ctab_struc *")
            lib.mdl_init_ctab_struc(ctab)
            try:
                lib.vyrb_catch_messages()
                ok = (lib.read_mdl_header_block(block.stream, header) and
                      lib.read_mdl_ctab_block(block.stream, ctab))
                messages = caught_messages()
                if not ok:
                    raise SDFileError(f"{self.path}: the record at offset {start} cannot be "
                                      "read", messages or "the record cannot be read")
                texts = (self.encoding, self.errors)
                return (_c_array(ctab.atoms, ctab.n_atoms, "mdl_atom_structure", ATOM_DTYPE,
                                 *texts),
                        _c_array(ctab.bonds, ctab.n_bonds, "mdl_bond_structure", BOND_DTYPE,
                                 *texts))
            finally:
                lib.free_mdl_mol(ctab, ffi.NULL)
                lib.vyrb_free_block(block)

    def close(self):
        """Closes the file; records already read stay, their atoms and bonds if read."""
        with self._lock:
            self._input.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return f"<SDFile {self.path!r}, {len(self)} records>"


def open(path, encoding="utf-8", errors="surrogateescape"):  # noqa: A001 (the package's name)
    """Opens an SD file (plain or gzip, any size) for access by record: an SDFile, a context
    manager. The texts of the file are decoded with encoding and errors."""
    return SDFile(path, encoding, errors)
