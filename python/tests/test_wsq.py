"""The WSQ functions of the arcvane package: real streams, round trips, array layouts, refusals."""

import os
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import arcvane

CONFORMANCE = Path(os.environ.get("ARCVANE_CONFORMANCE_DIR", "")) / "wsq"
REAL_FILES = {  # name: (width, height, ppi)
    "fp-1": (804, 752, 500), "fp-8": (804, 748, 255), "fp-11": (392, 1000, 255),
    "fp-13": (1572, 1000, 500), "sample": (545, 622, 500),
}


def read_pgm(path):
    data = path.read_bytes()
    magic, width, height, maxval = data.split(maxsplit=4)[:4]
    assert magic == b"P5" and maxval == b"255"
    pixels = np.frombuffer(data[-int(width) * int(height):], dtype=np.uint8)
    return pixels.reshape(int(height), int(width))


def fingerprint(height, width, seed=3):
    """Ridges like a loop, with some noise: a picture the codec is made for."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    r = np.hypot(x - width * 0.5, y - height * 0.4)
    rng = np.random.default_rng(seed)
    picture = 128 + 90 * np.sin(r / 2.2) + rng.normal(0, 6, (height, width))
    return np.clip(picture, 0, 255).astype(np.uint8)


@pytest.mark.skipif(not CONFORMANCE.is_dir(), reason="conformance folder ../shared/conformance/wsq is absent")
@pytest.mark.parametrize("name", sorted(REAL_FILES))
def test_real_streams_decode_to_their_reference_pictures(name):
    pixels, info = arcvane.wsq_decode((CONFORMANCE / f"{name}.wsq").read_bytes())
    width, height, ppi = REAL_FILES[name]
    assert pixels.dtype == np.uint8 and pixels.shape == (height, width) and pixels.flags.c_contiguous
    assert (info["width"], info["height"], info["ppi"]) == (width, height, ppi)
    assert info["implementation"] == 0 and info["lossy"]
    assert info["nist_com"]["PPI"] == str(ppi)
    assert not any(c.startswith("NIST_COM") for c in info["comments"])
    difference = np.abs(pixels.astype(int) - read_pgm(CONFORMANCE / f"{name}.ref.pgm"))
    assert difference.max() <= 1 and np.count_nonzero(difference) <= pixels.size * 1e-4
    if name == "sample":
        assert len(info["comments"]) == 1


def test_round_trip_keeps_size_resolution_comment_and_picture():
    picture = fingerprint(300, 240)
    stream = arcvane.wsq_encode(picture, bitrate=2.25, ppi=1000, comment="scanned by station 4")
    assert isinstance(stream, bytes) and stream[:2] == b"\xff\xa0"
    pixels, info = arcvane.wsq_decode(bytearray(stream))
    assert pixels.shape == (300, 240) and info["ppi"] == 1000
    assert info["implementation"] == 52861
    assert info["comments"] == ["scanned by station 4"]
    assert info["nist_com"]["PIX_WIDTH"] == "240" and info["nist_com"]["WSQ_BITRATE"].startswith("2.25")
    assert np.abs(pixels.astype(int) - picture).mean() < 4

    # A lower bit rate makes a smaller stream; no ppi writes an unknown resolution.
    small = arcvane.wsq_encode(picture, bitrate=0.5, ppi=None)
    assert len(small) < len(stream)
    assert arcvane.wsq_decode(memoryview(small))[1]["ppi"] is None


def test_any_array_layout_encodes_like_its_contiguous_copy():
    base = fingerprint(161, 203)
    views = {
        "every other row and third column": base[::2, ::3],
        "transposed": base.T,
        "Fortran order": np.asfortranarray(base),
        "reversed": base[::-1, ::-1],
        "column of a 3-D array": np.stack([base, base // 2], axis=2)[:, :, 1],
    }
    for what, view in views.items():
        assert arcvane.wsq_encode(view) == arcvane.wsq_encode(np.ascontiguousarray(view)), what


@pytest.mark.parametrize("call, reason", [
    (lambda: arcvane.wsq_decode(b""), "start-of-image"),
    (lambda: arcvane.wsq_decode(b"\x89PNG\r\n\x1a\n" + bytes(64)), "start-of-image"),
    (lambda: arcvane.wsq_decode(arcvane.wsq_encode(fingerprint(64, 64))[:300]), "WSQ decoding failed"),
    (lambda: arcvane.wsq_encode(fingerprint(8, 8).astype(np.uint16)), "uint8"),
    (lambda: arcvane.wsq_encode(np.zeros((4, 4, 3), np.uint8)), "two-dimensional"),
    (lambda: arcvane.wsq_encode(np.zeros((0, 4), np.uint8)), "at least one pixel"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), bitrate=0), "bit rate"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), bitrate=float("nan")), "bit rate"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), comment="a\0b"), "NUL"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), ppi=0), "ppi is a whole number from 1 to 10000"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), ppi=-5), "ppi is a whole number from 1 to 10000"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), ppi=10001), "ppi is a whole number from 1 to 10000"),
    (lambda: arcvane.wsq_encode(fingerprint(16, 16), comment="x" * 70000), "comment"),
])
def test_bad_input_raises_the_codecs_reason(call, reason):
    with pytest.raises(arcvane.Error, match=reason) as raised:
        call()
    assert isinstance(raised.value, ValueError)


def test_damaged_streams_never_crash():
    stream = bytearray(arcvane.wsq_encode(fingerprint(96, 80)))
    rng = np.random.default_rng(11)
    for _ in range(200):
        damaged = bytearray(stream)
        for at in rng.integers(0, len(damaged), 4):
            damaged[at] = int(rng.integers(0, 256))
        try:
            pixels, _ = arcvane.wsq_decode(bytes(damaged[: int(rng.integers(2, len(damaged) + 1))]))
            assert pixels.dtype == np.uint8
        except arcvane.Error:
            pass


def test_threads_decode_and_encode_side_by_side():
    pictures = [fingerprint(200 + 16 * i, 180, seed=i) for i in range(8)]
    streams = [arcvane.wsq_encode(p) for p in pictures]
    expected = [arcvane.wsq_decode(s)[0] for s in streams]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(arcvane.wsq_encode, pictures)) == streams
        for pixels, reference in zip(pool.map(lambda s: arcvane.wsq_decode(s)[0], streams), expected):
            assert np.array_equal(pixels, reference)


def test_files_of_any_format_round_trip_through_read_and_write(tmp_path):
    gray = fingerprint(120, 100)
    colour = np.stack([gray, gray[::-1], 255 - gray], axis=2)
    for name, picture, ppi in [("print.png", gray, 300), ("print.wsq", gray, 1000),
                               ("colour.bmp", colour[:, ::-1], 600), ("colour.png", colour, None)]:
        path = tmp_path / name
        arcvane.write(path, picture, ppi=ppi, bitrate=2.25)
        pixels, info = arcvane.read(str(path))
        assert pixels.shape == picture.shape, name
        assert info["channels"] == (3 if picture.ndim == 3 else 1), name
        if ppi:
            assert info["ppi"] == ppi, name
        if name.endswith(".wsq"):
            assert np.abs(pixels.astype(int) - picture).mean() < 4
        else:
            assert np.array_equal(pixels, picture), name


@pytest.mark.parametrize("call, reason", [
    (lambda d: arcvane.read(d / "missing.png"), "missing.png"),
    (lambda d: (d / "bad.wsq").write_bytes(b"\xff\xa0\xff\xa8") and arcvane.read(d / "bad.wsq"), "bad.wsq"),
    (lambda d: arcvane.write(d / "x.png", np.zeros((4, 4, 2), np.uint8)), "colour array"),
    (lambda d: arcvane.write(d / "x.unknown", np.zeros((4, 4), np.uint8)), "x.unknown"),
])
def test_unreadable_and_unwritable_files_raise(tmp_path, call, reason):
    with pytest.raises(arcvane.Error, match=reason):
        call(tmp_path)


def test_what_a_file_says_travels_through_read_and_write(tmp_path, capfd):
    """Resolution (or its absence), comments and NIST_COM attributes survive WSQ -> PNG -> WSQ."""
    stream = arcvane.wsq_encode(fingerprint(96, 80), ppi=None, comment="left thumb, rescan")
    (tmp_path / "print.wsq").write_bytes(stream)
    pixels, info = arcvane.read(tmp_path / "print.wsq")
    assert info["ppi"] is None and info["comments"] == ["left thumb, rescan"] and info["lossy"]
    assert info["nist_com"]["PPI"] == "-1" and not info["damaged"] and info["warnings"] == []
    nist_com = {**info["nist_com"], "FING_CLASS": "W"}
    arcvane.write(tmp_path / "print.png", pixels, ppi=info["ppi"], comments=info["comments"],
                  nist_com=list(nist_com.items()))
    _, png = arcvane.read(tmp_path / "print.png")
    assert png["ppi"] is None and png["comments"] == ["left thumb, rescan"] and png["nist_com"]["FING_CLASS"] == "W"
    # The attributes that describe the WSQ encoding stay with WSQ.
    assert not {"PPI", "PIX_WIDTH", "COMPRESSION", "WSQ_BITRATE", "LOSSY"} & set(png["nist_com"])
    arcvane.write(tmp_path / "again.wsq", pixels, ppi=png["ppi"], comments=png["comments"],
                  nist_com=list(png["nist_com"].items()))
    _, again = arcvane.wsq_decode((tmp_path / "again.wsq").read_bytes())
    assert again["ppi"] is None and again["comments"] == ["left thumb, rescan"]
    assert again["nist_com"]["FING_CLASS"] == "W" and again["nist_com"]["PPI"] == "-1"
    # Damaged input is refused or read with a warning, never printed about.
    for cut in (len(stream) // 2, 40, 6):
        try:
            arcvane.wsq_decode(stream[:cut])
        except arcvane.Error:
            pass
    assert capfd.readouterr().err == ""


def test_comments_are_one_list_in_every_call(tmp_path):
    """wsq_decode and read give the same free-text comments; passing them back writes one NIST_COM."""
    stream = arcvane.wsq_encode(fingerprint(40, 32), ppi=500, comment="station 4")
    _, decoded = arcvane.wsq_decode(stream)
    (tmp_path / "print.wsq").write_bytes(stream)
    _, read = arcvane.read(tmp_path / "print.wsq")
    assert decoded["comments"] == read["comments"] == ["station 4"]
    assert decoded["nist_com"] == read["nist_com"] and decoded["nist_com"]["PPI"] == "500"
    again = arcvane.wsq_encode(fingerprint(40, 32), ppi=500, comment=decoded["comments"][0])
    assert again.count(b"NIST_COM") == 1


def test_write_never_replaces_a_file_unless_asked(tmp_path):
    target = tmp_path / "print.png"
    target.write_bytes(b"original")
    picture = fingerprint(16, 16)
    for path in (target, str(target)):
        with pytest.raises(FileExistsError, match="overwrite=True") as raised:
            arcvane.write(path, picture)
        assert isinstance(raised.value, arcvane.Error) and isinstance(raised.value, arcvane.ExistsError)
        assert raised.value.filename == str(target)
    assert target.read_bytes() == b"original"
    assert [p.name for p in tmp_path.iterdir()] == ["print.png"]  # no temporary left
    arcvane.write(target, picture, overwrite=True)
    assert np.array_equal(arcvane.read(target)[0], picture)
    with pytest.raises(arcvane.Error, match="ppi is a whole number"):
        arcvane.write(tmp_path / "zero.png", picture, ppi=0)


@pytest.mark.parametrize("name, ppi, comments, lost", [
    ("print.tga", 500, [], ["Targa has no room for the resolution: 500 ppi not stored"]),
    ("print.rgb", 500, ["case 17"], ["SGI RGB has no room for the resolution: 500 ppi not stored",
                                     "SGI RGB has no room for texts: 1 comment not stored"]),
    ("print.tga", None, [], []),  # nothing known, nothing to say
    ("print.png", 500, ["case 17"], []),
])
def test_write_warns_of_what_the_format_has_no_room_for(tmp_path, name, ppi, comments, lost):
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        arcvane.write(tmp_path / name, fingerprint(40, 32), ppi=ppi, comments=comments)
    assert [str(w.message).split(": ", 1)[1] for w in caught] == lost
    assert all(w.category is UserWarning for w in caught)
