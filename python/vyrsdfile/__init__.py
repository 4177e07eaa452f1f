"""vyrsdfile: SD files and V2000 molfiles into pandas, through the VyrSdFile library.

    import vyrsdfile
    frame = vyrsdfile.read_frame("compounds.sdf.gz")
    with vyrsdfile.open("compounds.sdf") as f:
        record = f[0]
        record.name, record.fields, record.atoms
    vyrsdfile.write_sdf("out.sdf", frame)
"""
from ._frame import read_frame
from ._lib import SDFileError
from ._reader import Record, SDFile, open
from ._writer import write_sdf

__all__ = ["open", "read_frame", "write_sdf", "SDFile", "Record", "SDFileError"]
__version__ = "0.1.0"
