"""arcvane.nist.read: records, fields and images of ANSI/NIST-ITL transactions, and damaged files."""

import os
from pathlib import Path

import numpy as np
import pytest

import arcvane

SEED = Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "nist" / "seed.an2"
CONFORMANCE = Path(os.environ.get("ARCVANE_CONFORMANCE_DIR", "")) / "an2"


def test_every_image_kind_of_the_seed_transaction_decodes():
    transaction = arcvane.nist.read(SEED)
    assert transaction["error"] is None
    records = transaction["records"]
    assert records[0]["type"] == 1 and records[0]["idc"] is None
    assert [r["index"] for r in records] == list(range(len(records)))
    images = [r["image"] for r in records if r["image"] and r["image"]["compression"] != "VECTOR"]
    assert images
    for image in images:
        assert "error" not in image, image["error"]
        pixels = image["pixels"]
        assert pixels.dtype == np.uint8
        assert pixels.shape[:2] == (image["height"], image["width"])
    tags = [tag for tag, _ in records[0]["fields"]]
    assert tags[0] == "1.001"


def test_damaged_transaction_keeps_what_precedes_the_damage(tmp_path):
    data = SEED.read_bytes()
    cut = tmp_path / "cut.an2"
    cut.write_bytes(data[: len(data) * 2 // 3])
    transaction = arcvane.nist.read(cut, decode_images=False)
    assert transaction["error"] and "record" in transaction["error"]
    assert transaction["records"][0]["type"] == 1
    with pytest.raises(arcvane.Error):
        arcvane.nist.read(tmp_path / "missing.an2")


def test_bytes_that_are_not_a_transaction_raise(tmp_path):
    junk = tmp_path / "junk.an2"
    for content in (b"junk", b"", SEED.read_bytes()[:20]):
        junk.write_bytes(content)
        with pytest.raises(arcvane.Error, match="junk.an2: ") as raised:
            arcvane.nist.read(junk)
        assert isinstance(raised.value, ValueError) and "(at byte " in str(raised.value)  # the parser's message


@pytest.mark.skipif(not CONFORMANCE.is_dir(), reason="conformance folder ../shared/conformance/an2 is absent")
def test_wsq_records_equal_the_wsq_decoder():
    transaction = arcvane.nist.read(CONFORMANCE / "type-14-amp-nqm-utf8.an2")
    wsq_records = [r for r in transaction["records"] if r["image"] and r["image"]["compression"] == "WSQ20"]
    assert len(wsq_records) == 3
    for record in wsq_records:
        tag, stream = record["fields"][-1]
        assert tag == "14.999" and isinstance(stream, bytes)
        pixels, _ = arcvane.wsq_decode(stream)
        assert np.array_equal(pixels, record["image"]["pixels"])
