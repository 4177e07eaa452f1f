"""What the modules of the package share: the native library, its message sink, inputs
opened with the errors that Python gives for paths, and the texts of the C side."""
import os

from ._native import ffi, lib

# Every message of the library passes through this sink: each reading catches the
# messages of its own thread, and what no reading catches goes to standard error.
lib.textport_set_sink(ffi.addressof(lib, "vyrb_message_sink"), ffi.NULL)


class SDFileError(Exception):
    """A failure of the library: the file cannot be read, or a record cannot be read.
    ``messages`` holds the library's messages, when it sent any."""

    def __init__(self, text, messages=""):
        super().__init__(text if not messages else f"{text}: {messages.strip()}")
        self.messages = messages


def fspath(path):
    """The path as bytes for the C side, after Python's own checks of it, so that a missing
    file, a directory or a file without permission raise FileNotFoundError,
    IsADirectoryError and PermissionError."""
    path = os.fspath(path)
    with open(path, "rb"):
        pass
    return os.fsencode(path)


class Input:
    """An open input of the block library; a context manager that closes it."""

    def __init__(self, path, block_size=0):
        self.path = os.fspath(path)
        error = ffi.new("const char **")
        settings = ffi.new("vyrb_settings *", {"block_size": block_size})
        handle = lib.vyrb_open_path(fspath(path), settings, error)
        if handle == ffi.NULL:
            reason = ffi.string(error[0]).decode("utf-8", "replace") if error[0] else ""
            raise SDFileError(f"{self.path}: cannot be opened: {reason}")
        self.handle = handle

    def error(self, what):
        reason = ffi.string(lib.vyrb_error(self.handle)).decode("utf-8", "replace")
        return SDFileError(f"{self.path}: {what}: {reason}")

    def close(self):
        if self.handle is not None:
            lib.vyrb_close(self.handle)
            self.handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def split_pool(pointer, size, count, encoding="utf-8", errors="surrogateescape"):
    """The count texts of a pool (each followed by a NUL byte), decoded at once."""
    if count == 0:
        return []
    texts = bytes(ffi.buffer(pointer, size)).decode(encoding, errors).split("\0")
    texts.pop()  # after the last NUL
    if len(texts) != count:
        raise SDFileError(f"the library handed {len(texts)} texts where {count} were due")
    return texts


def caught_messages():
    """What the calling thread caught since lib.vyrb_catch_messages(), as text."""
    text = lib.vyrb_caught_messages()
    if text == ffi.NULL:
        raise MemoryError()
    try:
        return ffi.string(text).decode("utf-8", "surrogateescape")
    finally:
        lib.free(text)


# Blocks of a whole reading: small enough that a file of some hundred MB gives each
# worker several, large enough that a block's setting up does not count.
FRAME_BLOCK_SIZE = 4 << 20


def default_jobs():
    """Worker threads for a whole reading: one per core, at most eight."""
    return max(1, min(8, os.cpu_count() or 1))
