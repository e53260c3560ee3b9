"""Puts the built extension and the pure-Python part of `kelv` in a wheel (a zip archive
with the metadata pip reads), for the Python running this script.

    make_wheel.py EXTENSION VERSION OUTDIR
"""

import base64
import hashlib
import pathlib
import sys
import sysconfig
import zipfile

HERE = pathlib.Path(__file__).resolve().parent


def tags():
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{python}-{python}-{platform}"


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def main():
    extension, version, outdir = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
    tag = tags()
    dist_info = f"kelv-{version}.dist-info"
    files = {f"kelv/{path.name}": path.read_bytes() for path in sorted((HERE / "kelv").iterdir())
             if path.is_file() and path.suffix in (".py", ".pyi", ".typed")}
    files[f"kelv/{extension.name}"] = extension.read_bytes()
    files[f"{dist_info}/METADATA"] = (
        "Metadata-Version: 2.1\n"
        "Name: kelv\n"
        f"Version: {version}\n"
        "Summary: The Kelv data notation: dumps, loads and the conversions of lsp-kelv\n"
        f"Requires-Python: =={sys.version_info.major}.{sys.version_info.minor}.*\n"
    ).encode()
    files[f"{dist_info}/WHEEL"] = (
        "Wheel-Version: 1.0\n"
        "Generator: lsp-kelv make_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: {tag}\n"
    ).encode()
    record = [record_line(name, data) for name, data in files.items()]
    record.append(f"{dist_info}/RECORD,,")
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    outdir.mkdir(parents=True, exist_ok=True)
    wheel = outdir / f"kelv-{version}-{tag}.whl"
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
    print(wheel)


if __name__ == "__main__":
    main()
