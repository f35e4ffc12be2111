"""Arcvane's fingerprint image codecs for Python.

>>> import arcvane
>>> pixels, info = arcvane.wsq_decode(open("print.wsq", "rb").read())
>>> stream = arcvane.wsq_encode(pixels, bitrate=0.75, ppi=info["ppi"])
>>> pixels, info = arcvane.read("scan.png")
>>> arcvane.write("scan.wsq", pixels, ppi=500, bitrate=2.25)
>>> transaction = arcvane.nist.read("case.an2")
>>> [r["image"]["pixels"].shape for r in transaction["records"] if r["image"]]
"""

from ._arcvane import DEFAULT_MAX_PIXELS, Error, ExistsError, __version__, nist, read, write, wsq_decode, wsq_encode

Error.__module__ = __name__
ExistsError.__module__ = __name__

__all__ = ["DEFAULT_MAX_PIXELS", "Error", "ExistsError", "__version__", "nist", "read", "write", "wsq_decode", "wsq_encode"]
