"""Salesforce-shaped record ids: 15 case-sensitive characters plus the 3-character case checksum."""

import hashlib
import itertools
import threading

_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
_CHECKSUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"


def with_checksum(id15):
    suffix = ""
    for start in range(0, 15, 5):
        bits = sum(1 << i for i, c in enumerate(id15[start : start + 5]) if c.isupper())
        suffix += _CHECKSUM[bits]
    return id15 + suffix


def _body(number, width):
    digits = ""
    for _ in range(width):
        number, digit = divmod(number, len(_ALPHABET))
        digits = _ALPHABET[digit] + digits
    return digits


def stable_id(prefix, key):
    """The same id for the same key on every run, so fixtures and answers agree."""
    number = int.from_bytes(hashlib.sha256(key.encode()).digest()[:8], "big")
    return with_checksum(prefix + "0" * 3 + _body(number, 9))


class IdSource:
    """Fresh ids for records and async jobs; shared by request threads, hence the lock."""

    def __init__(self, pod="1"):
        self._pod = pod
        self._counter = itertools.count(1)
        self._lock = threading.Lock()

    def next(self, prefix):
        with self._lock:
            number = next(self._counter)
        return with_checksum(prefix + self._pod + "00" + _body(number, 9))
