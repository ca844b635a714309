"""One org's metadata as a tree of Metadata API (mdapi) format files: listing, retrieve by manifest, deploy."""

import os
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass

from simorg import ids

NAMESPACE = "http://soap.sforce.com/2006/04/metadata"
ElementTree.register_namespace("", NAMESPACE)


@dataclass(frozen=True)
class FileType:
    name: str
    folder: str
    suffix: str  # file suffix without the dot; empty for bundles (a folder per component)
    meta_xml: bool  # whether each file has a companion "-meta.xml"
    key_prefix: str


# Types stored one file (or one bundle folder) per component.
FILE_TYPES = [
    FileType("ApexClass", "classes", "cls", True, "01p"),
    FileType("ApexTrigger", "triggers", "trigger", True, "01q"),
    FileType("ApexPage", "pages", "page", True, "066"),
    FileType("ApexComponent", "components", "component", True, "099"),
    FileType("CustomObject", "objects", "object", False, "01I"),
    FileType("Layout", "layouts", "layout", False, "00h"),
    FileType("Flow", "flows", "flow", False, "301"),
    FileType("PermissionSet", "permissionsets", "permissionset", False, "0PS"),
    FileType("PermissionSetGroup", "permissionsetgroups", "permissionsetgroup", False, "0PG"),
    FileType("Profile", "profiles", "profile", False, "00e"),
    FileType("CustomTab", "tabs", "tab", False, "01r"),
    FileType("CustomMetadata", "customMetadata", "md", False, "m00"),
    FileType("FlexiPage", "flexipages", "flexipage", False, "0M0"),
    FileType("StaticResource", "staticresources", "resource", True, "081"),
    FileType("LightningComponentBundle", "lwc", "", False, "0Rb"),
    FileType("AuraDefinitionBundle", "aura", "", False, "0Ab"),
]


@dataclass(frozen=True)
class ChildType:
    name: str
    element: str  # the element of the parent object file that holds each child
    key_prefix: str


# Types that live inside objects/<Object>.object, named <Object>.<child>.
CHILD_TYPES = [
    ChildType("CustomField", "fields", "00N"),
    ChildType("ValidationRule", "validationRules", "03d"),
    ChildType("RecordType", "recordTypes", "012"),
    ChildType("ListView", "listViews", "00B"),
    ChildType("WebLink", "webLinks", "00b"),
    ChildType("CompactLayout", "compactLayouts", "0AH"),
    ChildType("FieldSet", "fieldSets", "0Is"),
    ChildType("BusinessProcess", "businessProcesses", "019"),
]

FILE_TYPE_BY_NAME = {t.name: t for t in FILE_TYPES}
CHILD_TYPE_BY_NAME = {t.name: t for t in CHILD_TYPES}
CHILD_TYPE_BY_ELEMENT = {t.element: t for t in CHILD_TYPES}
OBJECT_FOLDER = "objects"


def _tag(name):
    return f"{{{NAMESPACE}}}{name}"


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _child_full_name(element):
    node = element.find(_tag("fullName"))
    return node.text.strip() if node is not None and node.text else None


def _serialize(root):
    return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ElementTree.tostring(root, encoding="utf-8") + b"\n"


@dataclass
class Component:
    type: str
    full_name: str
    file_name: str  # path inside the tree, e.g. classes/Foo.cls


class MetadataTree:
    """The files of one org, keyed by their path relative to the tree root (forward slashes)."""

    def __init__(self, files=None, properties=None):
        self.files = dict(files or {})
        # Per-component extras a fixture gives: {"Type": {"FullName": {"id": ..., "namespacePrefix": ...}}}.
        self.properties = properties or {}

    @classmethod
    def load(cls, root, properties=None):
        files = {}
        if os.path.isdir(root):
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as handle:
                        files[os.path.relpath(path, root).replace(os.sep, "/")] = handle.read()
        return cls(files, properties)

    def property_of(self, type_name, full_name):
        return self.properties.get(type_name, {}).get(full_name, {})

    def component_id(self, type_name, full_name):
        given = self.property_of(type_name, full_name).get("id")
        if given:
            return given
        prefix = (FILE_TYPE_BY_NAME.get(type_name) or CHILD_TYPE_BY_NAME.get(type_name)).key_prefix
        return ids.stable_id(prefix, f"{type_name}:{full_name}")

    def components(self, type_name):
        """Every component of a type, sorted by full name; an unknown type has none."""
        if type_name in FILE_TYPE_BY_NAME:
            found = self._file_components(FILE_TYPE_BY_NAME[type_name])
        elif type_name in CHILD_TYPE_BY_NAME:
            found = self._child_components(CHILD_TYPE_BY_NAME[type_name])
        else:
            found = []
        return sorted(found, key=lambda c: c.full_name)

    def _file_components(self, file_type):
        found = {}
        for path in self.files:
            parts = path.split("/")
            if parts[0] != file_type.folder or len(parts) < 2:
                continue
            if not file_type.suffix:
                found[parts[1]] = Component(file_type.name, parts[1], f"{parts[0]}/{parts[1]}")
            elif len(parts) == 2 and path.endswith("." + file_type.suffix):
                full_name = parts[1][: -len(file_type.suffix) - 1]
                found[full_name] = Component(file_type.name, full_name, path)
        return list(found.values())

    def _object_roots(self):
        for component in self._file_components(FILE_TYPE_BY_NAME["CustomObject"]):
            yield component, ElementTree.fromstring(self.files[component.file_name])

    def _child_components(self, child_type):
        found = []
        for parent, root in self._object_roots():
            for element in root.findall(_tag(child_type.element)):
                name = _child_full_name(element)
                if name:
                    found.append(Component(child_type.name, f"{parent.full_name}.{name}", parent.file_name))
        return found

    def files_of(self, component):
        """The files that make up a file-stored component."""
        if not FILE_TYPE_BY_NAME[component.type].suffix:
            return [p for p in self.files if p.startswith(component.file_name + "/")]
        companion = component.file_name + "-meta.xml"
        return [component.file_name] + ([companion] if companion in self.files else [])

    def select(self, manifest_types):
        """Resolves manifest members (with `*`) to components; also names the members not found."""
        chosen, missing = [], []
        for type_name, members in manifest_types.items():
            available = {c.full_name: c for c in self.components(type_name)}
            for member in members:
                if member == "*":
                    chosen.extend(available.values())
                elif member in available:
                    chosen.append(available[member])
                else:
                    missing.append((type_name, member))
        return chosen, missing

    def extract(self, components):
        """The files that hold `components`; an object file is cut down to the children asked for."""
        out = {}
        whole_objects = {c.full_name for c in components if c.type == "CustomObject"}
        children = {}
        for component in components:
            if component.type in CHILD_TYPE_BY_NAME:
                parent, _, child = component.full_name.partition(".")
                if parent not in whole_objects:
                    children.setdefault(component.file_name, set()).add((component.type, child))
            else:
                for path in self.files_of(component):
                    out[path] = self.files[path]
        for path, wanted in children.items():
            root = ElementTree.fromstring(self.files[path])
            for element in list(root):
                child_type = CHILD_TYPE_BY_ELEMENT.get(_local(element.tag))
                if not child_type or (child_type.name, _child_full_name(element)) not in wanted:
                    root.remove(element)
            out[path] = _serialize(root)
        return out

    def apply(self, files):
        """Writes deployed files into the tree; object files merge child by child."""
        for path, content in files.items():
            if path.startswith(OBJECT_FOLDER + "/") and path.endswith(".object") and path in self.files:
                self.files[path] = _merge_object(self.files[path], content)
            else:
                self.files[path] = content

    def delete(self, component):
        if component.type in CHILD_TYPE_BY_NAME:
            child_type = CHILD_TYPE_BY_NAME[component.type]
            root = ElementTree.fromstring(self.files[component.file_name])
            child = component.full_name.partition(".")[2]
            for element in root.findall(_tag(child_type.element)):
                if _child_full_name(element) == child:
                    root.remove(element)
            self.files[component.file_name] = _serialize(root)
        else:
            for path in self.files_of(component):
                del self.files[path]


def _merge_object(existing, incoming):
    root = ElementTree.fromstring(existing)
    for element in ElementTree.fromstring(incoming):
        name = _child_full_name(element) if _local(element.tag) in CHILD_TYPE_BY_ELEMENT else None
        for old in root.findall(element.tag):
            if name is None or _child_full_name(old) == name:
                root.remove(old)
        root.append(element)
    return _serialize(root)


def manifest_types(package_xml):
    """{type: [members]} of a package.xml text."""
    root = ElementTree.fromstring(package_xml)
    types = {}
    for node in root.findall(_tag("types")):
        name = node.findtext(_tag("name"), "").strip()
        types.setdefault(name, []).extend(m.text.strip() for m in node.findall(_tag("members")) if m.text)
    return types


def package_xml(components, version):
    by_type = {}
    for component in components:
        by_type.setdefault(component.type, []).append(component.full_name)
    body = "".join(
        "    <types>\n"
        + "".join(f"        <members>{_escape(m)}</members>\n" for m in sorted(members))
        + f"        <name>{type_name}</name>\n    </types>\n"
        for type_name, members in sorted(by_type.items())
    )
    return (
        f'<?xml version="1.0" encoding="UTF-8"?>\n<Package xmlns="{NAMESPACE}">\n{body}'
        f"    <version>{version}</version>\n</Package>\n"
    ).encode()


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
