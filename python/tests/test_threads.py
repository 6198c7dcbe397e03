"""The library's own threads, which outlive a call, as Python meets them:
calls from many Python threads at once, and a call in a forked child."""

import os
import threading

import numpy as np
import pytest

import zelvane
from conftest import model, random_pixels

# Large enough for the library's threads whatever it decides.
SHAPE = (1080, 1920)


@pytest.mark.parametrize("threads", [0, 4])
def test_many_python_threads_at_once_each_get_their_bytes(threads):
    inputs = [random_pixels(40 + t, *SHAPE) for t in range(6)]
    expected = [model(p, "RGB") for p in inputs]
    wrong = []
    start = threading.Barrier(len(inputs))

    def call(t):
        start.wait()
        for _ in range(3):
            work = inputs[t].copy()
            zelvane.charcoal_pixels(work, "RGB", threads=threads)
            if not np.array_equal(work, expected[t]):
                wrong.append(t)

    workers = [threading.Thread(target=call, args=(t,)) for t in range(len(inputs))]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert wrong == []


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_a_forked_child_calls_after_its_parent_did():
    pixels = random_pixels(7, *SHAPE)
    expected = model(pixels, "RGB")
    work = pixels.copy()
    zelvane.charcoal_pixels(work, "RGB")  # the parent's workers exist now
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            work = pixels.copy()
            zelvane.charcoal_pixels(work, "RGB")
            code = 0 if np.array_equal(work, expected) else 2
        finally:
            os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0
