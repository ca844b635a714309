"""Record REST resources beyond plain fields: base64 (blob) fields such as the constraint model of an
ExpressionSetDefinitionVersion, written as base64 text in a PATCH and read back as raw bytes, and the
limits of the composite sObject collections."""

import base64
import binascii

from simorg.org import RestError

# (object, field) in lower case: the blob fields the orgs know.
_BLOB_FIELDS = {("expressionsetdefinitionversion", "constraintmodel")}

# At most this many records or ids per composite sObject collection request.
COMPOSITE_LIMIT = 200


def is_blob_field(sobject, field):
    return ((sobject or "").lower(), (field or "").lower()) in _BLOB_FIELDS


def decode_blob_values(sobject, values):
    """The record values with every blob field's base64 text decoded, as the org stores them."""
    decoded = dict(values)
    for name, value in values.items():
        if not is_blob_field(sobject, name) or value is None:
            continue
        try:
            decoded[name] = base64.b64decode(value, validate=True).decode("utf-8")
        except (binascii.Error, ValueError, TypeError, UnicodeDecodeError):
            raise RestError(
                400,
                "JSON_PARSER_ERROR",
                f"Cannot deserialize instance of base64 from VALUE_STRING value for field {name}",
                [name],
            ) from None
    return decoded


def blob_body(value):
    """A blob field's content as the REST API sends it: the raw bytes, no JSON around them (a test
    may store bytes that are not UTF-8)."""
    return value if isinstance(value, bytes) else (value or "").encode("utf-8")


def check_composite_size(count):
    if count > COMPOSITE_LIMIT:
        raise RestError(
            400,
            "EXCEEDED_ID_LIMIT",
            f"record limit reached. cannot submit more than {COMPOSITE_LIMIT} records into this call",
        )
