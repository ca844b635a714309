"""What a deployed custom field changes beyond the metadata files: the object's describe gains the field, and a
deployed Profile that carries only some field permissions adds them to the Profile the org has (as a real org
does) instead of replacing it."""

import re
import xml.etree.ElementTree as ElementTree

_NS = "http://soap.sforce.com/2006/04/metadata"
_OBJECT_FILE = re.compile(r"^objects/(?P<object>[^/]+)\.object$")
_PROFILE_FILE = re.compile(r"^profiles/[^/]+\.profile$")


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _text(element, name):
    child = next((c for c in element if _local(c.tag) == name), None)
    return (child.text or "") if child is not None else ""


def before_apply(org, files):
    """Called with the files of a successful deploy before they replace the org's own."""
    for path, text in files.items():
        match = _OBJECT_FILE.match(path)
        if match:
            _add_fields(org, match.group("object"), text)
        elif _PROFILE_FILE.match(path) and path in org.metadata.files:
            files[path] = _merge_profile(org.metadata.files[path], text)


def _add_fields(org, object_name, text):
    key = next((k for k in org.sobjects if k.lower() == object_name.lower()), None)
    if key is None:
        return
    try:
        root = ElementTree.fromstring(text)
    except ElementTree.ParseError:
        return
    described = org.sobjects[key].setdefault("fields", [])
    for element in (c for c in root if _local(c.tag) == "fields"):
        name = _text(element, "fullName")
        if not name or any(f["name"] == name for f in described):
            continue
        described.append(
            {
                "name": name,
                "type": "string",
                "length": int(_text(element, "length") or 255),
                "label": _text(element, "label") or name,
                "externalId": _text(element, "externalId") == "true",
                "unique": _text(element, "unique") == "true",
                "custom": True,
            }
        )


def _merge_profile(existing, incoming):
    """The existing Profile with the incoming field permissions added or replaced, field by field."""
    try:
        old = ElementTree.fromstring(existing)
        new = ElementTree.fromstring(incoming)
    except ElementTree.ParseError:
        return incoming
    incoming_permissions = [c for c in new if _local(c.tag) == "fieldPermissions"]
    if len(incoming_permissions) != len(list(new)):
        return incoming
    fields = {_text(p, "field") for p in incoming_permissions}
    for permission in [c for c in old if _local(c.tag) == "fieldPermissions" and _text(c, "field") in fields]:
        old.remove(permission)
    for permission in incoming_permissions:
        old.append(permission)
    ElementTree.register_namespace("", _NS)
    # The org keeps its metadata files as bytes, as they came out of the deploy's zip.
    text = '<?xml version="1.0" encoding="UTF-8"?>\n' + ElementTree.tostring(old, encoding="unicode") + "\n"
    return text.encode("utf-8")
