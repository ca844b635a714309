"""The state of one simulated org: identity, records, Tooling rows, describes, metadata and deploy settings."""

import copy
import json
import os
import threading
from dataclasses import dataclass, field

from simorg import ids, soql
from simorg.metadata_tree import MetadataTree

# Objects every org answers for, even when a fixture lists no rows of them.
TOOLING_OBJECTS = ["EntityDefinition", "CustomField", "FieldDefinition", "MetadataComponentDependency", "TabDefinition"]
# Setup objects that a real org also answers through the ordinary data API (lower-cased names).
_SETUP_OBJECTS_IN_DATA_API = {"entitydefinition", "fielddefinition", "tabdefinition"}

_KEY_PREFIXES = {
    "Account": "001",
    "Contact": "003",
    "Product2": "01t",
    "User": "005",
    "Organization": "00D",
    "Profile": "00e",
    "PermissionSet": "0PS",
    "UserLicense": "100",
}


class RestError(Exception):
    """An answer of the REST API that is not a success: HTTP status, error code, message."""

    def __init__(self, status, code, message, fields=None):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message
        self.fields = fields


@dataclass
class DeploySettings:
    """What the next deploys answer: which components fail and which tests fail."""

    # [{"type": "ApexClass", "fullName": "Foo", "problem": "...", "lineNumber": 1, "columnNumber": 1}]
    component_failures: list = field(default_factory=list)
    # [{"name": "FooTest", "methodName": "testIt", "message": "...", "stackTrace": "..."}]
    test_failures: list = field(default_factory=list)
    # How many status checks answer "in progress" before the deploy is done.
    polls_before_done: int = 1
    # How many status checks, before those, answer "done" while the job is still InProgress: the CLI
    # stops waiting at such an answer and hands the job back in flight (exit code 69), as it does when
    # its wait runs out, so a later `project deploy report` has to finish it.
    in_flight_answers: int = 0


@dataclass
class Org:
    alias: str
    username: str
    org_id: str
    user_id: str
    api_version: str
    access_token: str
    # The full name of the Profile component assigned to the org's user, if any.
    user_profile: str = None
    organization_type: str = "Developer Edition"
    is_sandbox: bool = False
    records: dict = field(default_factory=dict)  # sobject name -> list of records
    tooling: dict = field(default_factory=dict)  # tooling object name -> list of rows
    sobjects: dict = field(default_factory=dict)  # sobject name -> {"label": ..., "fields": [...]}
    metadata: MetadataTree = field(default_factory=MetadataTree)
    deploy: DeploySettings = field(default_factory=DeploySettings)
    expired: bool = False
    # Queries whose text holds one of these texts answer with the error given:
    # [{"contains": text, "code": errorCode, "message": text}].
    query_failures: list = field(default_factory=list)
    # Requests whose path holds `contains` answer with the error given once `afterReplies` of them
    # were answered: [{"contains", "afterReplies", "status", "code", "message", "seen"}].
    reply_failures: list = field(default_factory=list)
    # How blob field reads whose path holds `contains` are framed:
    # [{"contains", "contentType", "framing": "length" | "chunked" | "close", "gzip"}].
    blob_reply_shapes: list = field(default_factory=list)
    # Everything sent to the org that changes it, in order: deploys and record writes, as JSON-ready dicts.
    journal: list = field(default_factory=list)
    jobs: dict = field(default_factory=dict)  # async job id -> job state
    id_source: ids.IdSource = field(default_factory=ids.IdSource)
    # Request threads share the org; one lock guards every read and write of the state above.
    lock: threading.RLock = field(default_factory=threading.RLock)

    @classmethod
    def from_fixture(cls, alias, folder, access_token):
        def read_json(name, default):
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                return default
            with open(path, encoding="utf-8") as handle:
                return json.load(handle)

        settings = read_json("org.json", {})
        org = cls(
            alias=alias,
            username=settings["username"],
            org_id=settings["orgId"],
            user_id=settings["userId"],
            user_profile=settings.get("userProfile"),
            api_version=settings.get("apiVersion", "62.0"),
            access_token=access_token,
            organization_type=settings.get("organizationType", "Developer Edition"),
            is_sandbox=settings.get("isSandbox", False),
            records=read_json("records.json", {}),
            tooling=read_json("tooling.json", {}),
            sobjects=read_json("sobjects.json", {}),
            metadata=MetadataTree.load(os.path.join(folder, "metadata"), read_json("metadata.json", {})),
        )
        for name in TOOLING_OBJECTS:
            org.tooling.setdefault(name, [])
        org.records.setdefault("Organization", []).insert(0, org._organization_record())
        org.records.setdefault("User", []).insert(0, org._user_record())
        org.records.setdefault("Profile", [])[:0] = org._profile_records()
        # Permission containers and licences follow the metadata unless the fixture lists its own.
        org.records.setdefault("UserLicense", [{"Name": "Salesforce"}])
        org.records.setdefault("PermissionSetLicense", [])
        org.records.setdefault("PermissionSet", org._permission_set_records())
        for name, rows in org.records.items():
            for row in rows:
                row.setdefault("Id", org.id_source.next(_KEY_PREFIXES.get(name, "a00")))
        return org

    def _organization_record(self):
        return {
            "Id": self.org_id,
            "Name": f"{self.alias} org",
            "OrganizationType": self.organization_type,
            "IsSandbox": self.is_sandbox,
            "NamespacePrefix": None,
            "InstanceName": "SIM1",
            "TrialExpirationDate": None,
        }

    def _user_record(self):
        profile_id = self.metadata.component_id("Profile", self.user_profile) if self.user_profile else None
        return {"Id": self.user_id, "Username": self.username, "Name": "Simulated User", "ProfileId": profile_id}

    def _profile_records(self):
        """A Profile record for each Profile component, with the id its metadata listing shows.

        As in a real org, the record's Name is the profile's label (metadata.json "name"), which may differ
        from the component's full name ("System Administrator" for Admin).
        """
        records = []
        for component in self.metadata.components("Profile"):
            name = self.metadata.property_of("Profile", component.full_name).get("name", component.full_name)
            records.append({"Id": self.metadata.component_id("Profile", component.full_name), "Name": name})
        return records

    def _permission_set_records(self):
        """The PermissionSet rows of a real org: one per PermissionSet component, with the id its
        metadata listing shows, and one owned by each Profile, pointing at the Profile by its id
        and carrying the Profile's user licence."""
        records = []
        for component in self.metadata.components("PermissionSet"):
            properties = self.metadata.property_of("PermissionSet", component.full_name)
            prefix = properties.get("namespacePrefix")
            records.append(
                {
                    "Id": self.metadata.component_id("PermissionSet", component.full_name),
                    "Name": component.full_name.split("__", 1)[1] if prefix else component.full_name,
                    "Label": properties.get("label", component.full_name),
                    "NamespacePrefix": prefix,
                    "IsOwnedByProfile": False,
                    "ProfileId": None,
                    "Profile": None,
                    "Type": "Regular",
                    "License": None,
                }
            )
        for component in self.metadata.components("Profile"):
            profile_id = self.metadata.component_id("Profile", component.full_name)
            name = self.metadata.property_of("Profile", component.full_name).get("name", component.full_name)
            records.append(
                {
                    "Id": ids.stable_id("0PS", f"ProfilePermissionSet:{component.full_name}"),
                    "Name": "X" + profile_id[:15],
                    "Label": None,
                    "NamespacePrefix": None,
                    "IsOwnedByProfile": True,
                    "ProfileId": profile_id,
                    "Profile": {"attributes": {"type": "Profile"}, "Id": profile_id, "Name": name},
                    "Type": "Profile",
                    "License": {"attributes": {"type": "UserLicense"}, "Name": "Salesforce"},
                }
            )
        return records

    # Replies -----------------------------------------------------------------------------------

    def reply_failure(self, path):
        """The error this request to `path` answers with, if a reply failure holds for it."""
        with self.lock:
            for failure in self.reply_failures:
                if failure["contains"] in path:
                    failure["seen"] += 1
                    if failure["seen"] > failure["afterReplies"]:
                        return failure
        return None

    def blob_reply_shape(self, path):
        with self.lock:
            return next((shape for shape in self.blob_reply_shapes if shape["contains"] in path), {})

    # Queries -----------------------------------------------------------------------------------

    def query(self, text, tooling):
        """The REST answer of a SOQL query, and the parsed query (for the column description)."""
        with self.lock:
            for failure in self.query_failures:
                if failure["contains"] in text:
                    raise soql.SoqlError(failure.get("code", "MALFORMED_QUERY"), failure["message"])
        query = soql.parse(text)
        store = self.tooling if tooling else self.records
        with self.lock:
            name = _find_key(store, query.sobject)
            if name is None and not tooling:
                name = _find_key(self.sobjects, query.sobject)
            if name is None and not tooling and query.sobject.lower() in _SETUP_OBJECTS_IN_DATA_API:
                # A real org answers these setup objects through the ordinary data API too.
                store = self.tooling
                name = _find_key(store, query.sobject)
            if name is None:
                raise soql.SoqlError(
                    "INVALID_TYPE",
                    f"sObject type '{query.sobject}' is not supported. If you are attempting to use a custom "
                    "object, be sure to append the '__c' after the entity name. Please reference your WSDL or "
                    "the describe call for the appropriate names.",
                )
            self._check_fields(name, query)
            rows = soql.run(query, store.get(name, []))
            if query.count_only:
                return {"totalSize": len(rows), "done": True, "records": []}, query, name
            records = [self._project(name, row, query.fields) for row in rows]
        return {"totalSize": len(records), "done": True, "records": records}, query, name

    def _check_fields(self, name, query):
        fields = self.sobjects.get(name, {}).get("fields", [])
        known = {f["name"].lower() for f in fields}
        if not known:
            return
        # A relationship is selected by its own name, as in `TYPEOF License …` or `Profile.Name`.
        known |= {f["relationshipName"].lower() for f in fields if f.get("relationshipName")}
        selected = [f for f in query.fields if isinstance(f, str)]
        selected += [f.relationship for f in query.fields if isinstance(f, soql.TypeOf)]
        paths = selected + [c.path for c in query.where] + [p for p, _ in query.order_by]
        for path in paths:
            head = path.split(".")[0]
            if "." not in path and head.lower() not in known:
                raise soql.SoqlError(
                    "INVALID_FIELD",
                    f"No such column '{head}' on entity '{name}'. If you are attempting to use a custom field, "
                    "be sure to append the '__c' after the custom field name. Please reference your WSDL or the "
                    "describe call for the appropriate names.",
                )

    def _attributes(self, name, row):
        attributes = {"type": name}
        if row.get("Id"):
            attributes["url"] = f"/services/data/v{self.api_version}/sobjects/{name}/{row['Id']}"
        return attributes

    def _project(self, name, row, paths):
        out = {"attributes": self._attributes(name, row)}
        for path in paths:
            if isinstance(path, soql.TypeOf):
                _place_type_of(out, row, path, self)
            else:
                _place(out, row, path.split("."), self)
        return out

    # Describes ---------------------------------------------------------------------------------

    def describe(self, name):
        with self.lock:
            key = _find_key(self.sobjects, name)
            if key is None:
                raise RestError(404, "NOT_FOUND", "The requested resource does not exist")
            return describe_answer(key, self.sobjects[key], self.api_version)

    # Record writes -----------------------------------------------------------------------------

    def _object_rows(self, name):
        key = _find_key(self.records, name) or _find_key(self.sobjects, name)
        if key is None:
            raise RestError(404, "NOT_FOUND", "The requested resource does not exist")
        return key, self.records.setdefault(key, [])

    def _check_record_fields(self, name, values):
        known = {f["name"].lower() for f in self.sobjects.get(name, {}).get("fields", [])}
        unknown = [k for k in values if k != "attributes" and known and k.lower() not in known]
        if unknown:
            raise RestError(
                400, "INVALID_FIELD", f"No such column '{unknown[0]}' on sobject of type {name}", [unknown[0]]
            )

    def create(self, name, values):
        with self.lock:
            key, rows = self._object_rows(name)
            self._check_record_fields(key, values)
            row = {k: v for k, v in values.items() if k != "attributes"}
            row["Id"] = self.id_source.next(_KEY_PREFIXES.get(key, "a00"))
            rows.append(row)
            self.journal.append({"kind": "create", "sobject": key, "record": copy.deepcopy(row)})
            return row["Id"]

    def update(self, name, record_id, values):
        with self.lock:
            key, rows = self._object_rows(name)
            self._check_record_fields(key, values)
            row = next((r for r in rows if r.get("Id") in (record_id, record_id[:15])), None)
            if row is None:
                raise RestError(404, "NOT_FOUND", "Provided external ID field does not exist or is not accessible")
            row.update({k: v for k, v in values.items() if k not in ("attributes", "Id")})
            self.journal.append({"kind": "update", "sobject": key, "id": row["Id"], "values": copy.deepcopy(values)})

    def find(self, name, record_id):
        with self.lock:
            key, rows = self._object_rows(name)
            row = next((r for r in rows if r.get("Id") in (record_id, record_id[:15])), None)
            if row is None:
                raise RestError(404, "NOT_FOUND", "The requested resource does not exist")
            return key, copy.deepcopy(row)

    def delete(self, record_id):
        with self.lock:
            for key, rows in self.records.items():
                for row in rows:
                    if row.get("Id") in (record_id, record_id[:15]):
                        rows.remove(row)
                        self.journal.append({"kind": "delete", "sobject": key, "id": row["Id"]})
                        return
            raise RestError(404, "INVALID_CROSS_REFERENCE_KEY", "invalid cross reference id")

    def type_of(self, record_id):
        with self.lock:
            for key, rows in self.records.items():
                if any(r.get("Id") in (record_id, record_id[:15]) for r in rows):
                    return key
        return None


def _find_key(table, name):
    return next((k for k in table if k.lower() == name.lower()), None)


def _place(out, row, parts, org):
    """Copies one selected (maybe dotted) field from `row` into `out`, building nested records as needed."""
    key = next((k for k in row if k.lower() == parts[0].lower()), parts[0])
    value = row.get(key)
    if len(parts) == 1:
        out[key] = copy.deepcopy(value)
        return
    if not isinstance(value, dict):
        out[key] = None
        return
    nested = out.get(key)
    if not isinstance(nested, dict):
        nested_type = value.get("attributes", {}).get("type", key)
        nested = out[key] = {"attributes": org._attributes(nested_type, value)}
    _place(nested, value, parts[1:], org)


def _place_type_of(out, row, type_of, org):
    """A polymorphic relationship: the fields its WHEN clause names for the record's type, or null."""
    key = next((k for k in row if k.lower() == type_of.relationship.lower()), type_of.relationship)
    value = row.get(key)
    if not isinstance(value, dict):
        out[key] = None
        return
    type_name = value.get("attributes", {}).get("type", key)
    nested = out[key] = {"attributes": org._attributes(type_name, value)}
    for field_name in type_of.fields_for(type_name):
        _place(nested, value, field_name.split("."), org)


_FIELD_DEFAULTS = {
    "label": None,
    "type": "string",
    "length": 0,
    "createable": True,
    "updateable": True,
    "nillable": True,
    "calculated": False,
    "unique": False,
    "externalId": False,
    "custom": False,
    "autoNumber": False,
    "defaultedOnCreate": False,
    "referenceTo": [],
    "relationshipName": None,
}


def describe_answer(name, spec, api_version):
    """A describe answer with every field filled out from the fixture's short form."""
    fields = []
    for given in spec.get("fields", []):
        described = {"name": given["name"], **_FIELD_DEFAULTS}
        described.update(given)
        if described["label"] is None:
            described["label"] = given["name"]
        if "custom" not in given:
            described["custom"] = given["name"].endswith("__c")
        fields.append(described)
    base = f"/services/data/v{api_version}/sobjects/{name}"
    return {
        "name": name,
        "label": spec.get("label", name),
        "labelPlural": spec.get("labelPlural", spec.get("label", name)),
        "custom": name.endswith("__c"),
        "keyPrefix": spec.get("keyPrefix", _KEY_PREFIXES.get(name)),
        "createable": True,
        "updateable": True,
        "deletable": True,
        "queryable": True,
        "fields": fields,
        "urls": {"sobject": base, "describe": f"{base}/describe", "rowTemplate": f"{base}/{{ID}}"},
    }
