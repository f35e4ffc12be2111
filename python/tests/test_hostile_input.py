"""Hostile input to the arcvane package: headers that claim huge pictures, folders, devices and pipes."""

import os
from pathlib import Path

import numpy as np
import pytest

import arcvane

SEED = Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "nist" / "seed.an2"


def claiming(stream, width, height):
    """The stream with its frame header claiming another size."""
    frame = stream.index(b"\xff\xa2")
    return stream[: frame + 6] + height.to_bytes(2, "big") + width.to_bytes(2, "big") + stream[frame + 10:]


def test_pictures_above_max_pixels_are_refused_from_the_header(tmp_path):
    assert 0 < arcvane.DEFAULT_MAX_PIXELS < 16384 * 16384
    stream = arcvane.wsq_encode(np.full((48, 64), 128, np.uint8))
    huge = claiming(stream, 16384, 16384)
    with pytest.raises(arcvane.Error, match="16384 x 16384 pixels, more than max_pixels"):
        arcvane.wsq_decode(huge)
    (tmp_path / "huge.wsq").write_bytes(huge)
    with pytest.raises(arcvane.Error, match="huge.wsq: .*more than max_pixels"):
        arcvane.read(tmp_path / "huge.wsq")
    # The limit is the caller's: the real picture is refused below its size and read at it.
    with pytest.raises(arcvane.Error, match="max_pixels"):
        arcvane.wsq_decode(stream, max_pixels=64 * 48 - 1)
    assert arcvane.wsq_decode(stream, max_pixels=64 * 48)[0].shape == (48, 64)
    arcvane.write(tmp_path / "print.png", np.zeros((48, 64), np.uint8))
    with pytest.raises(arcvane.Error, match="max_pixels"):
        arcvane.read(tmp_path / "print.png", max_pixels=100)
    images = [r["image"] for r in arcvane.nist.read(SEED, max_pixels=1)["records"]
              if r["image"] and r["image"]["compression"] != "VECTOR"]
    assert images and all("pixels" not in image and image["error"] for image in images)


@pytest.mark.parametrize("make", [
    lambda d: d,
    lambda d: Path("/dev/zero"),
    lambda d: os.mkfifo(d / "pipe.an2") or d / "pipe.an2",
], ids=["folder", "device", "pipe"])
@pytest.mark.parametrize("read", [arcvane.nist.read, arcvane.read, arcvane.nist.Transaction.read, arcvane.nist.validate],
                         ids=["nist.read", "read", "Transaction.read", "nist.validate"])
def test_anything_but_a_regular_file_raises_at_once(tmp_path, make, read):
    with pytest.raises(arcvane.Error, match="not a regular file"):
        read(make(tmp_path))
