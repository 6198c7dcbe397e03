"""Ctrl-C during a long call: a child process is interrupted inside the
library and ends with KeyboardInterrupt, its output as it was."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import bmp_24, random_pixels

CHILD = textwrap.dedent("""
    import os, signal, sys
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
    try:
        # The threads this process has between calls; each call adds a
        # worker of its own while it runs, which is how the parent knows one
        # is under way.
        print(len(os.listdir("/proc/self/task")), flush=True)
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


def interrupt_during_a_call(child, threads_between_calls):
    """Sends SIGINT to the child while a call of the library is under way in
    it, whatever the machine's load. Sent at a moment that only looked right
    (after a line the child printed, or on seeing a worker thread) the signal
    may land before the call or after it once the child has been scheduled
    out; so the child is stopped, its threads are counted while nothing in
    it can move, and the signal is sent before it goes on, or not at all and
    it is tried again."""
    tasks = "/proc/%d/task" % child.pid
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        os.kill(child.pid, signal.SIGSTOP)
        # WNOWAIT: an exit is left for Popen to collect and report.
        state = os.waitid(os.P_PID, child.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT)
        if state.si_code != os.CLD_STOPPED:
            return
        under_way = len(os.listdir(tasks)) > threads_between_calls
        if under_way:
            os.kill(child.pid, signal.SIGINT)
        os.kill(child.pid, signal.SIGCONT)
        if under_way:
            return
        time.sleep(0.001)
    pytest.fail("no call was seen under way in the child in 60 s")


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"),
                    reason="POSIX signals, and /proc to see a call's worker thread")
@pytest.mark.parametrize("how", ["bytes", "pixels", "file"])
def test_ctrl_c_stops_a_long_call(how, big_bmp, tmp_path):
    import zelvane

    dst = tmp_path / "out.bmp"
    dst.write_bytes(b"the old output")
    child = subprocess.Popen([sys.executable, "-c", CHILD, how, str(big_bmp), str(dst)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout is not None and child.stderr is not None
        threads = child.stdout.readline()
        assert threads.strip().isdigit(), child.stderr.read()
        interrupt_during_a_call(child, int(threads))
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
