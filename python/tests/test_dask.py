"""The file call mapped over many files by a Dask cluster of processes: the
outputs exact, a broken file's exception carried back whole."""

import os

import pytest

import zelvane
from conftest import bmp_24, random_pixels, require


# Dask's Tornado on Debian 12 warns of its own use of the event loop.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
@pytest.mark.skipif(os.name == "nt", reason="worker processes need the package on their path")
def test_a_cluster_of_processes(tmp_path):
    distributed = require("distributed")
    inputs = tmp_path / "in"
    outputs = tmp_path / "out"
    inputs.mkdir()
    outputs.mkdir()
    pictures = {}
    for i in range(200):
        data = bmp_24(random_pixels(i, 1 + i % 7, 1 + (i * 5) % 11))
        (inputs / f"{i:03}.bmp").write_bytes(data)
        pictures[f"{i:03}.bmp"] = data
    broken = inputs / "broken.bmp"
    broken.write_bytes(pictures["007.bmp"][:60])  # cut inside the pixels

    names = sorted(pictures) + ["broken.bmp"]
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        futures = client.map(zelvane.charcoal_file,
                             [str(inputs / n) for n in names],
                             [str(outputs / n) for n in names])
        distributed.wait(futures)
        failed = futures.pop()
        assert [f.status for f in futures] == ["finished"] * 200
        with pytest.raises(zelvane.DamagedError) as refused:
            failed.result()
        ran_on = set(client.run(os.getpid).values())

    assert len(ran_on) == 2 and os.getpid() not in ran_on
    assert refused.value.status == 216
    assert refused.value.filename == str(broken)
    assert refused.value.reason == zelvane.DamagedError(216).reason
    for name, data in pictures.items():
        assert (outputs / name).read_bytes() == zelvane.charcoal_bytes(data), name
    assert sorted(p.name for p in outputs.iterdir()) == sorted(pictures)
