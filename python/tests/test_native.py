"""The extension finds the C libraries inside the package, through its $ORIGIN run path."""
import subprocess
from pathlib import Path

from vyrsdfile import _native


def test_libraries_resolve_inside_the_package():
    extension = Path(_native.__file__)
    package = extension.parent
    listing = subprocess.run(["ldd", str(extension)], check=True, capture_output=True,
                             text=True).stdout
    resolved = {}
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] == "=>":
            resolved[parts[0]] = parts[2]
    vyr = {name: path for name, path in resolved.items() if name.startswith("libVyr")}
    assert set(vyr) == {"libVyrSdBlocks.so.0", "libVyrSdFile.so.0", "libVyrPort.so",
                        "libVyrUtil.so", "libVyrKxutil.so"}
    for name, path in vyr.items():
        assert Path(path).resolve() == (package / name).resolve(), (name, path)
    assert "not found" not in listing
