"""Ctrl-C during a long call: a child process is interrupted inside the
library and ends with KeyboardInterrupt, its output as it was."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

from conftest import bmp_24, random_pixels

CHILD = textwrap.dedent("""
    import signal, sys
    import numpy as np
    import zelvane

    # A shell that starts a job in the background has it ignore SIGINT;
    # Python keeps that, and so would never raise KeyboardInterrupt.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    how, src, dst = sys.argv[1:]
    if how == "bytes":
        data = open(src, "rb").read()
        call = lambda: zelvane.charcoal_bytes(data, threads=1)
    elif how == "pixels":
        # Reversed pixels: the band-by-band copy, not the library's own loop.
        pixels = np.zeros((6000, 8000, 3), np.uint8)[:, ::-1]
        call = lambda: zelvane.charcoal_pixels(pixels, "RGB", threads=1)
    else:
        call = lambda: zelvane.charcoal_file(src, dst, threads=1)
    completed = 0
    inside = True
    print("ready", flush=True)
    try:
        while True:
            inside = True
            call()
            inside = False
            completed += 1
    except KeyboardInterrupt:
        print("KeyboardInterrupt", "inside" if inside else "between", completed, flush=True)
        sys.exit(3)
""")


@pytest.fixture(scope="module")
def big_bmp(tmp_path_factory):
    # 48 MB: long enough a call with one thread that a signal lands inside one.
    path = tmp_path_factory.mktemp("big") / "big.bmp"
    path.write_bytes(bmp_24(random_pixels(1, 4000, 4001)))
    return path


@pytest.mark.skipif(os.name == "nt", reason="POSIX signals")
@pytest.mark.parametrize("how", ["bytes", "pixels", "file"])
def test_ctrl_c_stops_a_long_call(how, big_bmp, tmp_path):
    import zelvane

    dst = tmp_path / "out.bmp"
    dst.write_bytes(b"the old output")
    child = subprocess.Popen([sys.executable, "-c", CHILD, how, str(big_bmp), str(dst)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 3, err
    word, where, completed = out.split()
    assert (word, where) == ("KeyboardInterrupt", "inside")
    if how == "file":
        # The output is its old self or the whole new picture, never
        # anything between: a signal that comes after the call's last look
        # at the stop flag finds the new file in place, and the
        # KeyboardInterrupt still comes.
        whole = zelvane.charcoal_bytes(big_bmp.read_bytes())
        allowed = [whole] if completed != "0" else [b"the old output", whole]
        assert dst.read_bytes() in allowed
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.bmp"]
