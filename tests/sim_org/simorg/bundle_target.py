"""Product-bundle records as a record transfer meets them in a target org.

Describes carry the field properties the transfer reads (our external-ID field, fields the API computes or
numbers itself, references the API accepts on create only); relationship members follow every write, so a
reference whose record is gone reads as null while its Id field keeps the Id; saves of bundle records are
refused when a reference points at a record the org does not have, and such a cross-reference error fails
the whole batch, as the catalogue's batch validation does; deleting a record takes the constraint-model tags
that address it along; the grouped tag count answers as an aggregate query does.

`plant(org, settings)` gives an org one of two roles (serve.py --config {"src": {"bundleTransfer": {...}}}):
    {"role": "source" | "target", "fleets": {"Fleet": 250}}
The source holds the bundle Kit whole; the target holds Kit with its faults planted (see `planted_target`).
Each fleet is a bundle of that many child products, each child one component of the bundle's group Crew,
present in the source only.
"""

import copy
import re

from simorg import ids, revenue_objects, soql
from simorg.org import RestError

EXTERNAL_ID_FIELD = "TideloomExternalId__c"

BUNDLE_OBJECTS = [
    "ProductClassification",
    "Product2",
    "ProductComponentGroup",
    "ProductRelatedComponent",
    "ProductSellingModelOption",
    "PricebookEntry",
]
REFERENCE_DATA_OBJECTS = ["ProductRelationshipType", "ProductSellingModel", "Pricebook2"]

# Fields the API fills itself: read-only on create and update.
_COMPUTED_FIELDS = {
    "ProductRelatedComponent": [{"name": "Name", "type": "string", "autoNumber": True}],
    "ProductSellingModelOption": [{"name": "Name", "type": "string", "autoNumber": True}],
    "PricebookEntry": [{"name": "ProductCode", "type": "string", "calculated": True}],
    "Product2": [{"name": "LastModifiedDate", "type": "datetime"}],
}
# References the API takes on create only: moving a child to another parent means a new record.
_CREATE_ONLY_REFERENCES = {
    ("ProductRelatedComponent", "ParentProductId"),
    ("ProductSellingModelOption", "Product2Id"),
    ("PricebookEntry", "Product2Id"),
    ("PricebookEntry", "Pricebook2Id"),
}

CROSS_REFERENCE_CODE = "INVALID_CROSS_REFERENCE_KEY"
CROSS_REFERENCE_MESSAGE = "invalid cross reference id"


def describe(name):
    """The short-form describe of a bundle or reference-data object, with the properties the transfer reads."""
    described = revenue_objects.describe(name)
    for field in described["fields"]:
        if (name, field["name"]) in _CREATE_ONLY_REFERENCES:
            field["updateable"] = False
    for computed in _COMPUTED_FIELDS.get(name, []):
        described["fields"].append({**computed, "createable": False, "updateable": False})
    if name in BUNDLE_OBJECTS:
        described["fields"].append(
            {"name": EXTERNAL_ID_FIELD, "type": "string", "length": 255, "externalId": True, "custom": True}
        )
    return described


# Content ------------------------------------------------------------------------------------------


def _id(prefix, key):
    return ids.stable_id(prefix, key)


def _reference_data(side, selling_models):
    return {
        "Pricebook2": [{"Id": _id("01s", f"{side}:Standard"), "Name": "Standard Price Book", "IsStandard": True}],
        "ProductSellingModel": [{"Id": _id("0jP", f"{side}:{name}"), "Name": name} for name in selling_models],
        "ProductRelationshipType": [{"Id": _id("0yo", f"{side}:Bundle Component"), "Name": "Bundle Component"}],
    }


def _kit(side, selling_models):
    """The bundle Kit in one org: classification GEAR, products Kit (based on GEAR), Wheel, Frame and Bell, the
    group Parts, a component per child (Bell outside the group, sold One Time), the selling model options and
    the standard price of Kit."""
    content = _reference_data(side, selling_models)
    rid = {
        "gear": _id("11B", f"{side}:GEAR"),
        "Kit": _id("01t", f"{side}:Kit"),
        "Wheel": _id("01t", f"{side}:Wheel"),
        "Frame": _id("01t", f"{side}:Frame"),
        "Bell": _id("01t", f"{side}:Bell"),
        "parts": _id("0Pg", f"{side}:Parts"),
    }
    model = {row["Name"]: row["Id"] for row in content["ProductSellingModel"]}
    content["ProductClassification"] = [{"Id": rid["gear"], "Code": "GEAR", "Name": "Gear"}]
    content["Product2"] = [
        {"Id": rid["Kit"], "Name": "Kit", "Type": "Bundle", "Description": "Touring kit", "BasedOnId": rid["gear"]},
        {"Id": rid["Wheel"], "Name": "Wheel", "Description": "Spoked"},
        {"Id": rid["Frame"], "Name": "Frame", "Description": "Steel"},
        {"Id": rid["Bell"], "Name": "Bell", "Description": "Brass"},
    ]
    content["ProductComponentGroup"] = [{"Id": rid["parts"], "Name": "Parts", "ParentProductId": rid["Kit"]}]
    relationship_type = content["ProductRelationshipType"][0]["Id"]
    content["ProductRelatedComponent"] = [
        {"Id": _id("0Pc", f"{side}:Kit:{child}"), "ParentProductId": rid["Kit"], "ChildProductId": rid[child],
         "ProductComponentGroupId": group, "ProductRelationshipTypeId": relationship_type, "Quantity": quantity}
        for child, group, quantity in [("Wheel", rid["parts"], 2), ("Frame", rid["parts"], 1), ("Bell", None, 1)]
    ]
    # Bell is sold One Time on its own, so a compared document of Kit carries a child selling model and the
    # transfer reads ChildSellingModelId of every component in the target.
    content["ProductRelatedComponent"][2]["ChildSellingModelId"] = model["One Time"]
    content["ProductSellingModelOption"] = [
        {"Id": _id("0iO", f"{side}:Kit:{name}"), "Product2Id": rid["Kit"], "ProductSellingModelId": model_id}
        for name, model_id in model.items()
    ]
    content["PricebookEntry"] = [
        {"Id": _id("01u", f"{side}:Kit:Standard"), "Product2Id": rid["Kit"],
         "Pricebook2Id": content["Pricebook2"][0]["Id"], "ProductSellingModelId": model["One Time"],
         "UnitPrice": "100"},
    ]
    content["ExpressionSetConstraintObj"] = []
    return content


def planted_source():
    """Kit as the source holds it: sold One Time and Term Monthly."""
    return _kit("source", ["One Time", "Term Monthly"])


def planted_target():
    """Kit as the target holds it, with one fault of each kind the health check reports:

    - the component Wheel of Kit points through ChildSellingModelId, which the transfer does not write, at a
      selling model the target no longer has, and one constraint-model tag addresses it (fixable);
    - the product Frame is based on a classification the target no longer has (a parent: not fixable), so the
      component Frame, which the target lacks, is held back behind it;
    - Kit's standard price is there twice (duplicate);
    - the selling model Term Monthly is missing (missing catalogue);
    the component Bell and the option One Time are missing and would be created.
    """
    content = _kit("target", ["One Time"])
    by_name = {row["Name"]: row for row in content["Product2"]}
    by_name["Frame"]["BasedOnId"] = _id("11B", "target:gone classification")
    wheel = next(c for c in content["ProductRelatedComponent"] if c["ChildProductId"] == by_name["Wheel"]["Id"])
    wheel["ChildSellingModelId"] = _id("0jP", "target:gone selling model")
    content["ProductRelatedComponent"] = [
        c for c in content["ProductRelatedComponent"] if c["ChildProductId"] == by_name["Wheel"]["Id"]
    ]
    content["ProductSellingModelOption"] = []
    price = content["PricebookEntry"][0]
    content["PricebookEntry"].append({**price, "Id": _id("01u", "target:Kit:Standard again"), "UnitPrice": "90"})
    content["ExpressionSetConstraintObj"] = [
        {"Id": _id("0cS", "target:tag Wheel"), "ReferenceObjectId": wheel["Id"], "ConstraintModelTag": "Wheel",
         "ConstraintModelTagType": "ProductComponent"},
    ]
    return content


def fleet_source(bundle, children):
    """A bundle of `children` products "{bundle} Part 001"…, each one component of the group Crew."""
    bundle_id = _id("01t", f"fleet:{bundle}")
    group_id = _id("0Pg", f"fleet:{bundle}:Crew")
    products = [{"Id": bundle_id, "Name": bundle, "Type": "Bundle", "Description": f"{bundle} bundle"}]
    components = []
    for index in range(1, children + 1):
        name = f"{bundle} Part {index:03d}"
        product_id = _id("01t", f"fleet:{name}")
        products.append({"Id": product_id, "Name": name, "Description": f"part {index}"})
        components.append({"Id": _id("0Pc", f"fleet:{name}"), "ParentProductId": bundle_id,
                           "ChildProductId": product_id, "ProductComponentGroupId": group_id, "Quantity": 1})
    return {
        "Product2": products,
        "ProductComponentGroup": [{"Id": group_id, "Name": "Crew", "ParentProductId": bundle_id}],
        "ProductRelatedComponent": components,
    }


def plant(org, settings):
    """Gives `org` the bundle objects with this module's describes and the content of its role."""
    role = settings.get("role", "target")
    content = planted_source() if role == "source" else planted_target()
    if role == "source":
        for bundle, children in (settings.get("fleets") or {}).items():
            for name, rows in fleet_source(bundle, children).items():
                content.setdefault(name, []).extend(rows)
    revenue_objects.add_revenue_cloud(org, content, api_version=org.api_version)
    with org.lock:
        for name in BUNDLE_OBJECTS + REFERENCE_DATA_OBJECTS:
            org.sobjects[name] = describe(name)


# Writes -------------------------------------------------------------------------------------------


def _find_record(org, record_id):
    short = (record_id or "")[:15]
    for name, rows in org.records.items():
        for row in rows:
            if (row.get("Id") or "")[:15] == short:
                return name, row
    return None, None


def _member(values, name):
    return next((v for k, v in values.items() if k.lower() == name.lower()), None)


def _dangling_field(org, sobject, values):
    """The first reference field of the record as it would be saved whose Id names no record of the org."""
    for owner, lookup, _relationship, _target in revenue_objects.RELATIONSHIPS:
        if owner.lower() != (sobject or "").lower():
            continue
        value = _member(values, lookup)
        if isinstance(value, str) and value.strip() and _find_record(org, value.strip())[1] is None:
            return lookup
    return None


def _refusal(record_id, fields):
    return {
        "id": record_id,
        "success": False,
        "errors": [{"statusCode": CROSS_REFERENCE_CODE, "message": CROSS_REFERENCE_MESSAGE, "fields": fields}],
    }


def save_batch(org, records, create, save_one):
    """The outcomes of one composite save; `save_one(record)` saves a record the ordinary way.

    A batch without bundle records is saved as it stands. Otherwise every record is checked as it would be
    stored (for an update: the row merged with the new values) before it is saved; when one points at a
    record the org does not have, nothing of the batch stays and every record answers the cross-reference
    error.
    """
    with org.lock:
        typed = []
        for record in records:
            record_id = None if create else (record.get("Id") or record.get("id"))
            sobject = (record.get("attributes") or {}).get("type")
            if not sobject and record_id:
                sobject = org.type_of(record_id)
            typed.append((record, record_id, sobject))
        if not any((sobject or "") in BUNDLE_OBJECTS for _, _, sobject in typed):
            return [save_one(record) for record in records]
        records_before = copy.deepcopy(org.records)
        journal_length = len(org.journal)
        outcomes, refused = [], False
        for record, record_id, sobject in typed:
            stored = {}
            if record_id:
                stored = dict(_find_record(org, record_id)[1] or {})
            stored.update({k: v for k, v in record.items() if k not in ("attributes", "id")})
            field = _dangling_field(org, sobject, stored)
            if field is not None:
                refused = True
                outcomes.append(_refusal(record_id, [field]))
                continue
            if record_id:
                record = {**{k: v for k, v in record.items() if k != "id"}, "Id": record_id}
            outcomes.append(save_one(record))
        if refused and len(records) > 1:
            org.records.clear()
            org.records.update(records_before)
            del org.journal[journal_length:]
            outcomes = [_refusal(record_id, []) for _, record_id, _ in typed]
        revenue_objects.link(org)
        return outcomes


def delete_batch(org, record_ids, delete_one):
    """The outcomes of one composite delete; the tags that address a deleted record go with it."""
    with org.lock:
        outcomes = [delete_one(record_id) for record_id in record_ids]
        deleted = {o["id"][:15] for o in outcomes if o.get("success") and o.get("id")}
        tags = org.records.get("ExpressionSetConstraintObj")
        if deleted and tags:
            tags[:] = [t for t in tags if (t.get("ReferenceObjectId") or "")[:15] not in deleted]
        revenue_objects.link(org)
        return outcomes


# The grouped tag count ----------------------------------------------------------------------------

_GROUPED_COUNT = re.compile(
    r"^\s*SELECT\s+(?P<group>\w+)\s*,\s*COUNT\(\s*(?P<counted>\w+)\s*\)\s*(?P<alias>\w+)?\s+"
    r"FROM\s+(?P<object>\w+)(?P<where>\s+WHERE\s+.*?)?\s+GROUP\s+BY\s+(?P<by>\w+)\s*$",
    re.IGNORECASE | re.DOTALL,
)


def grouped_count(org, text):
    """The answer of `SELECT f, COUNT(g) alias FROM o [WHERE …] GROUP BY f`, or None for any other query."""
    match = _GROUPED_COUNT.match(text or "")
    if match is None or match["group"].lower() != match["by"].lower():
        return None
    query = soql.parse(f"SELECT Id FROM {match['object']}{match['where'] or ''}")
    with org.lock:
        name = next((k for k in org.records if k.lower() == query.sobject.lower()), None)
        if name is None:
            raise soql.SoqlError("INVALID_TYPE", f"sObject type '{query.sobject}' is not supported.")
        counts = {}
        for row in soql.run(query, org.records[name]):
            key = soql.lookup(row, match["group"])
            if soql.lookup(row, match["counted"]) is not None:
                counts[key] = counts.get(key, 0) + 1
            else:
                counts.setdefault(key, 0)
    alias = match["alias"] or "expr0"
    records = [
        {"attributes": {"type": "AggregateResult"}, match["group"]: key, alias: count} for key, count in counts.items()
    ]
    return {"totalSize": len(records), "done": True, "records": records}


def grouped_count_columns(text):
    """The column description of a grouped count (`columns=true`), which the CLI asks for before the rows."""
    match = _GROUPED_COUNT.match(text or "")

    def column(name, number):
        return {
            "aggregate": True,
            "apexType": "Integer" if number else "Id",
            "booleanType": False,
            "columnName": name,
            "custom": False,
            "displayName": name,
            "foreignKeyName": None,
            "insertable": False,
            "joinColumns": [],
            "numberType": number,
            "textType": False,
            "updatable": False,
        }

    return {
        "columnMetadata": [column(match["group"], False), column(match["alias"] or "expr0", True)],
        "entityName": "AggregateResult",
        "groupBy": True,
        "idSelected": False,
        "keyPrefix": None,
    }
